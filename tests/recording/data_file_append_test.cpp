// The appending data file on real files in a temporary folder: recognition by the header,
// whatever was left by a cut run, refusal of other files, and names that follow the clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "recording/data_file.h"
#include "recording/data_file_kind.h"
#include "recording/output_name.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

const std::string kHeader(DataFileHeader());
const std::string kLine =
    "14/03/2008\t09:41:27\t2,500\t0,000\t4,998\t1,237\t3,750\t0,012\t5,000\r\n";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A local moment, whatever the machine's time zone.
system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local));
}

// The texts of a reading, taken from its moment as a real clock would.
ClockReading ReadingAt(system_clock::time_point time) {
    const std::time_t seconds = system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char timeText[16];
    char dateText[16];
    std::strftime(timeText, sizeof timeText, "%H:%M:%S", &local);
    std::strftime(dateText, sizeof dateText, "%d/%m/%Y", &local);
    return {time, timeText, dateText};
}

// A clock that must not be read: the tick brings its own reading.
class UnreadClock : public ClockTexts {
  public:
    std::string TimeText() override {
        ADD_FAILURE() << "clock read again";
        return "00:00:00";
    }
    std::string DateText() override {
        ADD_FAILURE() << "clock read again";
        return "01/01/1970";
    }
};

class AppendTest : public ::testing::Test {
  protected:
    AppendTest() {
        std::string pattern = (fs::temp_directory_path() / "morvane-append-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        state.SampleValue = {2.5, 0.0, 4.998, 1.237, 3.75, 0.012, 5.0};
        state.MeasuredSinceStart.fill(true);
    }
    ~AppendTest() override { fs::remove_all(dir); }

    std::optional<AppendRefusal> Start(const std::string& name,
                                       system_clock::time_point now = system_clock::now()) {
        return recorder.StartAppending((dir / name).string(), now,
                                       [this](const std::string& note) { notes.push_back(note); });
    }

    fs::path dir;
    AcquisitionState state;
    UnreadClock clock;
    NumberTexts texts{","};
    DataRecorder recorder{state, clock, texts};
    std::vector<std::string> notes;
};

TEST(DataFileKind, TheHeaderDecides) {
    struct Case {
        std::string start;
        DataFileKind kind;
    };
    std::string otherVersion = kHeader;
    otherVersion.replace(otherVersion.find("Enregistrement"), 14, "Autre version");
    const Case cases[] = {
        {"", DataFileKind::Empty},
        {"M", DataFileKind::TornHeader},
        {kHeader.substr(0, 40), DataFileKind::TornHeader},
        {kHeader.substr(0, kHeader.size() - 1), DataFileKind::TornHeader},
        {kHeader, DataFileKind::DataFile},
        {kHeader + kLine + "14/03/2008\t09:4", DataFileKind::DataFile},
        {otherVersion, DataFileKind::DataFile},
        {"hello\n", DataFileKind::Foreign},
        {"Morvane 7 canaux\n", DataFileKind::Foreign},
        {"Morvane 7 canaux\r\nx\r\ny\r\n\r\nTensions en mV\r\n\r\n", DataFileKind::Foreign},
        {std::string("\0\0\0\0", 4), DataFileKind::Damaged},
        {kHeader.substr(0, 40) + std::string(300, '\0'), DataFileKind::Damaged},
        {kHeader.substr(0, 40) + std::string("\0x", 2), DataFileKind::Foreign},
        {std::string("hello\0\0", 7), DataFileKind::Foreign},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataFileKindOf(c.start), c.kind) << c.start;
}

TEST(DataFileKind, TheDataStartsRightAfterTheHeaderOfAnyVersion) {
    std::string otherVersion = kHeader;
    otherVersion.replace(otherVersion.find("Enregistrement"), 14, "Une version plus longue");
    for (const std::string& header : {kHeader, otherVersion}) {
        const HeaderScan scan = ScanDataFileHeader(header + kLine);
        EXPECT_EQ(scan.kind, DataFileKind::DataFile);
        EXPECT_EQ(scan.dataStart, header.size());
    }
}

// A power cut while the file was being created can leave NUL bytes where the header was to be:
// the file is ours, so the recording goes on beside it, keeping every byte of it, and a later
// start goes on in that same continuation.
TEST_F(AppendTest, ADamagedFileOfOursIsKeptAndContinuedBesideIt) {
    const std::string damaged[] = {std::string(4096, '\0'),
                                   kHeader.substr(0, 30) + std::string(2000, '\0')};
    int second = 0;
    for (const std::string& content : damaged) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        WriteFile(dir / "mesures.txt", content);
        for (int start = 0; start < 2; ++start) {
            notes.clear();
            ASSERT_EQ(Start("mesures.txt"), std::nullopt);
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0].find("mesures-suite1.txt"), std::string::npos) << notes[0];
            ASSERT_EQ(recorder.WriteRecordLine(ReadingAt(LocalTime(2008, 3, 14, 10, 0, second++))),
                      std::nullopt);
            recorder.StopRecording();
        }
        EXPECT_EQ(ReadFile(dir / "mesures.txt"), content);
        const std::string continued = ReadFile(dir / "mesures-suite1.txt");
        EXPECT_EQ(continued.rfind(kHeader, 0), 0u);
        EXPECT_EQ(std::count(continued.begin(), continued.end(), '\n'), 10);
    }
}

// What a run cut short (a power cut, a kill) can leave, and what the next start makes of it:
// only bytes are added, and the next line always starts on a line of its own.
TEST_F(AppendTest, WhatAnEarlierRunLeftIsKeptAndCompleted) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // nullopt: no file
        std::string after;
        bool noted;
    };
    const Case cases[] = {
        {"no file", std::nullopt, kHeader, false},
        {"empty file", "", kHeader, false},
        {"torn header", kHeader.substr(0, 30), kHeader, true},
        {"whole lines", kHeader + kLine, kHeader + kLine, false},
        {"torn line", kHeader + kLine + "14/03/2008\t09:4",
         kHeader + kLine + "14/03/2008\t09:4#ligne interrompue\r\n", true},
        {"line cut in its last value",
         kHeader + kLine + "14/03/2008\t09:41:28\t1,000\t2,000\t3,000\t4,000\t1,000\t2,000\t4,6",
         kHeader + kLine +
             "14/03/2008\t09:41:28\t1,000\t2,000\t3,000\t4,000\t1,000\t2,000\t4,6#ligne "
             "interrompue\r\n",
         true},
        {"line without its LF", kHeader + kLine + "14/03/2008\t09:41:28\t1,000\r",
         kHeader + kLine + "14/03/2008\t09:41:28\t1,000\r\n", true},
    };
    int second = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.what) + ".txt";
        if (c.before)
            WriteFile(dir / name, *c.before);
        notes.clear();
        ASSERT_EQ(Start(name), std::nullopt) << c.what;
        EXPECT_EQ(ReadFile(dir / name), c.after) << c.what;
        EXPECT_EQ(notes.size(), c.noted ? 1u : 0u) << c.what;
        // A new second each time: a line is only written when the time text changes.
        const ClockReading at = ReadingAt(LocalTime(2008, 3, 14, 10, 0, second++));
        ASSERT_EQ(recorder.WriteRecordLine(at), std::nullopt);
        recorder.StopRecording();
        EXPECT_EQ(ReadFile(dir / name), c.after + at.DateText + "\t" + at.TimeText +
                                            "\t2,500\t0,000\t4,998\t1,237\t3,750\t0,012\t5,000\r\n")
            << c.what;
    }
}

TEST_F(AppendTest, AFileOfAnotherKindIsRefusedAndLeftAsItWas) {
    for (const std::string content : {"hello\n", "Morvane 7 canaux\n"}) {
        WriteFile(dir / "autre.txt", content);
        const auto refusal = Start("autre.txt");
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->notADataFile);
        EXPECT_NE(refusal->message.find("n'est pas un fichier de données"), std::string::npos);
        EXPECT_FALSE(state.Recording);
        EXPECT_EQ(ReadFile(dir / "autre.txt"), content);
    }
    fs::create_directory(dir / "dossier");
    EXPECT_TRUE(Start("dossier"));
    EXPECT_FALSE(state.Recording);
}

TEST_F(AppendTest, EachLineGoesToTheFileItsTicksTimeNames) {
    const auto first = LocalTime(2026, 12, 31, 23, 59, 59);
    ASSERT_EQ(Start("banc1-%Y-%m-%d.txt", first), std::nullopt);
    ASSERT_EQ(recorder.WriteRecordLine(ReadingAt(first)), std::nullopt);
    ASSERT_EQ(recorder.WriteRecordLine(ReadingAt(first + std::chrono::seconds(1))), std::nullopt);
    ASSERT_EQ(recorder.WriteRecordLine(ReadingAt(first + std::chrono::seconds(2))), std::nullopt);
    recorder.StopRecording();

    const std::string lastDay = ReadFile(dir / "banc1-2026-12-31.txt");
    const std::string newYear = ReadFile(dir / "banc1-2027-01-01.txt");
    ASSERT_EQ(lastDay.rfind(kHeader, 0), 0u);
    ASSERT_EQ(newYear.rfind(kHeader, 0), 0u);
    EXPECT_NE(lastDay.find("31/12/2026\t23:59:59\t"), std::string::npos);
    EXPECT_EQ(std::count(lastDay.begin(), lastDay.end(), '\n'), 9);
    EXPECT_NE(newYear.find("01/01/2027\t00:00:00\t"), std::string::npos);
    EXPECT_NE(newYear.find("01/01/2027\t00:00:01\t"), std::string::npos);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("banc1-2027-01-01.txt"), std::string::npos);
}

// The recorder's log hears each recovery after a full disk, with the lines the outage cost.
TEST_F(AppendTest, EachRecoveryIsToldWithTheLinesLost) {
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    int second = 0;
    for (int outage = 0; outage < 2; ++outage) {
        UniqueFd file = std::exchange(state.RecordFile, UniqueFd(::open("/dev/full", O_WRONLY)));
        for (int lost = 0; lost < 2 + outage; ++lost) {
            recorder.WriteRecordLine(ReadingAt(LocalTime(2008, 3, 14, 10, 0, second++)));
            recorder.WaitForWrites();
        }
        state.RecordFile = std::move(file);
        notes.clear();
        recorder.WriteRecordLine(ReadingAt(LocalTime(2008, 3, 14, 10, 0, second++)));
        EXPECT_EQ(recorder.WaitForWrites(), std::nullopt);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("rétablie"), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find(std::to_string(2 + outage) + " lignes perdues"), std::string::npos)
            << notes[0];
    }
    recorder.StopRecording();
}

// Tomorrow's file cannot be made at midnight (here a folder holds its name, as a full disk
// would refuse it): the lines stay in today's file, said once, and the new file is tried again
// at every tick, so that it takes the lines as soon as it can.
TEST_F(AppendTest, ANewFileThatFailsAtTheBoundaryIsTriedAgainAtTheNextTick) {
    const auto first = LocalTime(2026, 12, 31, 23, 59, 59);
    fs::create_directory(dir / "banc1-2027-01-01.txt");
    ASSERT_EQ(Start("banc1-%Y-%m-%d.txt", first), std::nullopt);
    for (int s = 0; s < 3; ++s)
        ASSERT_EQ(recorder.WriteRecordLine(ReadingAt(first + std::chrono::seconds(s))),
                  std::nullopt);
    ASSERT_EQ(recorder.WaitForWrites(), std::nullopt);
    fs::remove(dir / "banc1-2027-01-01.txt");
    ASSERT_EQ(recorder.WriteRecordLine(ReadingAt(first + std::chrono::seconds(3))), std::nullopt);
    recorder.StopRecording();
    const std::string lastDay = ReadFile(dir / "banc1-2026-12-31.txt");
    EXPECT_EQ(std::count(lastDay.begin(), lastDay.end(), '\n'), 11);
    const std::string newYear = ReadFile(dir / "banc1-2027-01-01.txt");
    ASSERT_EQ(newYear.rfind(kHeader, 0), 0u);
    EXPECT_NE(newYear.find("01/01/2027\t00:00:02\t"), std::string::npos) << newYear;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[1].find("nouveau fichier"), std::string::npos) << notes[1];
}

// Tomorrow's name taken by another program's file: the lines stay in today's file, said once.
TEST_F(AppendTest, ANewNameThatCannotServeKeepsTheLinesInTheFileInUse) {
    const auto first = LocalTime(2026, 12, 31, 23, 59, 59);
    WriteFile(dir / "banc1-2027-01-01.txt", "hello\n");
    ASSERT_EQ(Start("banc1-%Y-%m-%d.txt", first), std::nullopt);
    for (int s = 0; s < 3; ++s)
        ASSERT_EQ(recorder.WriteRecordLine(ReadingAt(first + std::chrono::seconds(s))),
                  std::nullopt);
    recorder.StopRecording();
    EXPECT_EQ(ReadFile(dir / "banc1-2027-01-01.txt"), "hello\n");
    const std::string lastDay = ReadFile(dir / "banc1-2026-12-31.txt");
    EXPECT_EQ(std::count(lastDay.begin(), lastDay.end(), '\n'), 11);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("banc1-2026-12-31.txt"), std::string::npos) << notes[0];
}

TEST(OutputName, FieldsOnlyInTheNameAndNeverASlash) {
    struct Case {
        const char* pattern;
        bool accepted;
    };
    for (const Case& c : {
             Case{"/var/lib/morvane/banc1.txt", true},
             Case{"/var/lib/morvane/banc1-%Y-%m-%d.txt", true},
             Case{"banc1-%F_%H%M.txt", true},
             Case{"/var/lib/%Y/banc1.txt", false},
             Case{"banc1-%D.txt", false},
             Case{"%p", true},
         }) {
        EXPECT_EQ(!OutputPatternProblem(c.pattern), c.accepted) << c.pattern;
    }
    EXPECT_EQ(ExpandOutputName("banc1-%Y-%m-%d.txt", LocalTime(2026, 3, 4, 5, 6, 7)),
              "banc1-2026-03-04.txt");
    EXPECT_EQ(ExpandOutputName("mesures.txt", LocalTime(2026, 3, 4, 5, 6, 7)), "mesures.txt");
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// The recorder says "ajouté à la suite" only for a file that held a recording before: not for
// the file it has just created, nor for one found empty or with its header cut short.
TEST_F(AppendTest, OnlyAFileWithAHeaderIsContinued) {
    const struct {
        const char* name;
        std::optional<std::string> before;  // nothing: no file
        bool continues;
    } cases[] = {
        {"absent.txt", std::nullopt, false},
        {"vide.txt", std::string(), false},
        {"entete-coupee.txt", kHeader.substr(0, 30), false},
        {"entete.txt", kHeader, true},
        {"lignes.txt", kHeader + kLine, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            WriteFile(dir / c.name, *c.before);
        ASSERT_EQ(Start(c.name), std::nullopt);
        EXPECT_EQ(recorder.ContinuesAFile(), c.continues);
        recorder.StopRecording();
    }
}

}  // namespace
}  // namespace morvane
