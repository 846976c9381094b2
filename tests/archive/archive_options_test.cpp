// morvane-archive's options: what it takes and what it refuses (exit status 2).
#include "archive/archive_options.h"

#include <gtest/gtest.h>

namespace morvane::archive {
namespace {

TEST(ArchiveOptions, TakesTheBrokerTheDatabaseAndTheJournal) {
    const auto loaded = LoadArchiveOptions({"--mqtt", "broker.example:1884", "--topic", "site",
                                            "--db", "host=/run/postgresql dbname=archive",
                                            "--journal=/var/lib/a", "--journal-max-mo", "10"});
    ASSERT_TRUE(loaded.options) << loaded.error;
    EXPECT_EQ(loaded.options->broker.Host, "broker.example");
    EXPECT_EQ(loaded.options->broker.Port, 1884);
    EXPECT_EQ(loaded.options->database, "host=/run/postgresql dbname=archive");
    EXPECT_EQ(loaded.options->journal, "/var/lib/a");
    EXPECT_EQ(loaded.options->journalMaxBytes, 10u << 20);
}

TEST(ArchiveOptions, TakesAnImport) {
    const auto loaded =
        LoadArchiveOptions({"--import", "mesures.txt", "--bench", "banc-1", "--db", "dbname=a"});
    ASSERT_TRUE(loaded.options) << loaded.error;
    EXPECT_EQ(loaded.options->importFile, "mesures.txt");
    EXPECT_FALSE(loaded.options->importZone);
    const auto zoned = LoadArchiveOptions(
        {"--import", "f", "--bench", "b", "--db", "dbname=a", "--tz", "UTC+01:00"});
    ASSERT_TRUE(zoned.options) << zoned.error;
    ASSERT_TRUE(zoned.options->importZone);
    EXPECT_EQ(zoned.options->importZone->offset, 3600);
}

// --tz names a zone of the system's own database or a fixed offset, nothing else: never a path.
TEST(ArchiveOptions, TheImportsZoneIsAKnownZoneOrAFixedOffset) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> offset;  // for a fixed offset
        const char* name;                    // for a zone; nullptr: refused
    };
    const Case cases[] = {
        {"UTC", 0, ""},
        {"UTC+01:00", 3600, ""},
        {"UTC-5", -18000, ""},
        {"+0530", 19800, ""},
        {"GMT+2", 7200, ""},
        {"Europe/Paris", std::nullopt, "Europe/Paris"},
        {"UTC+25", {}, nullptr},
        {"UTC+01:60", {}, nullptr},
        {"Mars/Olympus", {}, nullptr},
        {"../../etc/passwd", {}, nullptr},
        {"/etc/localtime", {}, nullptr},
        {"", {}, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto zone = ParseFileZone(c.text, error);
        if (c.name == nullptr) {
            EXPECT_FALSE(zone) << c.text;
            EXPECT_NE(error.find("décalage fixe"), std::string::npos) << c.text;
            continue;
        }
        ASSERT_TRUE(zone) << c.text << " : " << error;
        EXPECT_EQ(zone->name, c.name) << c.text;
        if (c.offset) {
            EXPECT_EQ(zone->offset, *c.offset) << c.text;
        }
    }
}

TEST(ArchiveOptions, RefusesWhatCannotWork) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--mqtt", "h", "--topic", "s"}, "--db manque"},
        {{"--topic", "s", "--db", "dbname=a"}, "--mqtt manque"},
        {{"--mqtt", "h", "--db", "dbname=a"}, "--topic manque"},
        {{"--mqtt", "h", "--topic", "s", "--db", "dbname=a password=x"}, "mot de passe"},
        {{"--mqtt", "h", "--topic", "s", "--db", "postgresql://u:x@h/a"}, "mot de passe"},
        {{"--import", "f", "--db", "dbname=a"}, "--bench"},
        {{"--mqtt", "h", "--topic", "s", "--db", "dbname=a", "--bench", "b"}, "--bench"},
        {{"--mqtt", "h", "--topic", "s", "--db", "dbname=a", "--journal-max-mo", "0"},
         "journal-max-mo"},
        {{"--mqtt", "h", "--topic", "s", "--db", "dbname=a", "--frobnicate", "1"}, "inconnue"},
        {{"--db"}, "attend une valeur"},
        {{"--mqtt", "h", "--topic", "s", "--db", "dbname=a", "--tz", "UTC"}, "--tz ne sert"},
        {{"--import", "f", "--bench", "b", "--db", "dbname=a", "--tz", "Lune"}, "--tz"},
    };
    for (const Case& c : cases) {
        const auto loaded = LoadArchiveOptions(c.args);
        EXPECT_FALSE(loaded.options) << c.says;
        EXPECT_NE(loaded.error.find(c.says), std::string::npos) << loaded.error;
    }
}

TEST(ArchiveOptions, TheJournalGoesToTheServiceStateFolder) {
    EXPECT_EQ(DefaultJournalFolder("/var/lib/morvane-archive", nullptr, "/root"),
              "/var/lib/morvane-archive/journal");
    EXPECT_EQ(DefaultJournalFolder(nullptr, "/home/a/.state", "/home/a"),
              "/home/a/.state/morvane-archive");
    EXPECT_EQ(DefaultJournalFolder(nullptr, nullptr, "/home/a"),
              "/home/a/.local/state/morvane-archive");
}

}  // namespace
}  // namespace morvane::archive

namespace morvane::archive {
namespace {

TEST(ArchiveOptions, ThePackagedExampleConfigurationIsTaken) {
    const auto loaded = LoadArchiveOptions(
        {"--config", MORVANE_SOURCE_DIR "/packaging/morvane-archive.conf.example"});
    ASSERT_TRUE(loaded.options) << loaded.error;
    EXPECT_EQ(loaded.options->broker.Topic, "labo");
    EXPECT_EQ(loaded.options->database, "host=db.site dbname=morvane user=archive");
}

}  // namespace
}  // namespace morvane::archive
