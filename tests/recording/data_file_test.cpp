// The data file on real files in a temporary folder: format, backups, refusals, failing writes.
#include "recording/data_file.h"

#include "common/system_reason.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

const std::string kHeader =
    "Morvane 7 canaux\r\n"
    "Enregistrement de la carte d'acquisition 7 voies 10 bits\r\n"
    "https://morvane.example.org\r\n"
    "\r\n"
    "Tensions en volts\r\n"
    "\r\n"
    "Date       \tHeure      \tCanal0\tCanal1\tCanal2\tCanal3\tCanal4\tCanal5\tCanal6\r\n"
    "\r\n";

const ChannelValues kExampleValues{2.5, 0.0, 4.998, 1.237, 3.75, 0.012, 5.0};

std::string ExampleLine(const std::string& time) {
    return "14/03/2008\t" + time + "\t2,500\t0,000\t4,998\t1,237\t3,750\t0,012\t5,000\r\n";
}

std::string TimeOfDay(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

class FixedClock : public ClockTexts {
  public:
    std::string time = "09:41:27";
    int timeReads = 0;
    std::string TimeText() override {
        ++timeReads;
        return time;
    }
    std::string date = "14/03/2008";
    std::string DateText() override { return date; }
};

// A new second at every read, as when every tick falls in a later second.
class CountingClock : public ClockTexts {
  public:
    int next = 0;
    std::string TimeText() override { return TimeOfDay(next++); }
    std::string DateText() override { return "14/03/2008"; }
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// tmpfs when there is one, where syncing costs nothing: the tests that use it are about
// whole lines, not about the disk's speed.
fs::path FastTempParent() {
    const fs::path shm = "/dev/shm";
    return fs::is_directory(shm) ? shm : fs::temp_directory_path();
}

class TempDir {
  public:
    explicit TempDir(const fs::path& parent = fs::temp_directory_path()) {
        std::string pattern = (parent / "morvane-rec-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The lines of a file after its header, each with its CR LF.
std::vector<std::string> LinesAfterHeader(const std::string& content) {
    std::vector<std::string> lines;
    for (std::size_t at = kHeader.size(); at < content.size();) {
        const auto end = content.find("\r\n", at);
        const auto next = end == std::string::npos ? content.size() : end + 2;
        lines.push_back(content.substr(at, next - at));
        at = next;
    }
    return lines;
}

class DataFileTest : public ::testing::Test {
  protected:
    DataFileTest() {
        state.SampleValue = kExampleValues;
        state.MeasuredSinceStart.fill(true);
    }

    fs::path PathOf(const std::string& name) const { return dir.path() / name; }
    std::optional<std::string> Start(const std::string& name) {
        return recorder.StartRecording(PathOf(name).string());
    }
    std::optional<std::string> TickAt(const std::string& time) {
        clock.time = time;
        // The line is on the disk, and its outcome told, before the test looks.
        const auto report = recorder.WriteRecordLine();
        const auto late = recorder.WaitForWrites();
        return report ? report : late;
    }

    TempDir dir;
    AcquisitionState state;
    FixedClock clock;
    NumberTexts texts;
    DataRecorder recorder{state, clock, texts};
};

TEST_F(DataFileTest, WritesTheHeaderAndOneLinePerSecondByteForByte) {
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    EXPECT_TRUE(state.Recording);
    EXPECT_EQ(ReadFile(PathOf("mesures.txt")), kHeader);

    EXPECT_EQ(TickAt("09:41:27"), std::nullopt);
    EXPECT_EQ(TickAt("09:41:28"), std::nullopt);

    EXPECT_EQ(ReadFile(PathOf("mesures.txt")),
              kHeader +
                  "14/03/2008\t09:41:27\t2,500\t0,000\t4,998\t1,237\t3,750\t0,012\t5,000\r\n" +
                  ExampleLine("09:41:28"));
}

TEST_F(DataFileTest, ColumnTitlesLineIs72Characters) {
    const std::string_view header = DataFileHeader();
    const auto titles = header.find("Date ");
    EXPECT_EQ(header.find("\r\n", titles) - titles, 72u);
}

TEST_F(DataFileTest, NegativeValueKeepsItsSign) {
    state.SampleValue[4] = -1.25;
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    TickAt("09:41:27");
    EXPECT_EQ(LinesAfterHeader(ReadFile(PathOf("mesures.txt"))),
              std::vector<std::string>{
                  "14/03/2008\t09:41:27\t2,500\t0,000\t4,998\t1,237\t-1,250\t0,012\t5,000\r\n"});
}

// Where the spreadsheet reads another mark than the one the window shows (fr_CH: "2,500" on the
// window, "2.500" in the file), the file has the spreadsheet's.
TEST_F(DataFileTest, ValuesTakeTheFilesMarkWhereItDiffers) {
    texts.fileSeparator = ".";
    state.SampleValue[4] = -1.25;
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    TickAt("09:41:27");
    EXPECT_EQ(LinesAfterHeader(ReadFile(PathOf("mesures.txt"))),
              std::vector<std::string>{
                  "14/03/2008\t09:41:27\t2.500\t0.000\t4.998\t1.237\t-1.250\t0.012\t5.000\r\n"});
    EXPECT_EQ(texts.Volts(2.5), "2,500");
}

// A channel that has not answered since the port was opened has no value: its field is empty, so
// that no reader takes the initial fill for a measurement. The line keeps its nine fields.
TEST_F(DataFileTest, AChannelNeverMeasuredIsAnEmptyField) {
    state.MeasuredSinceStart = {false, true, false, true, true, true, false};
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    TickAt("09:41:27");
    EXPECT_EQ(
        LinesAfterHeader(ReadFile(PathOf("mesures.txt"))),
        std::vector<std::string>{"14/03/2008\t09:41:27\t\t0,000\t\t1,237\t3,750\t0,012\t\r\n"});
}

// The same time of day on another date is another tick: a period of a day writes every line.
TEST_F(DataFileTest, TheSameTimeOnAnotherDateWritesALine) {
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    TickAt("09:41:27");
    clock.date = "15/03/2008";
    TickAt("09:41:27");
    EXPECT_EQ(LinesAfterHeader(ReadFile(PathOf("mesures.txt"))).size(), 2u);
}

TEST_F(DataFileTest, TickInTheSameSecondWritesNothingButRemembersTheTime) {
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    TickAt("09:41:27");
    state.SampleValue[0] = 1.0;
    TickAt("09:41:27");

    EXPECT_EQ(LinesAfterHeader(ReadFile(PathOf("mesures.txt"))),
              std::vector<std::string>{ExampleLine("09:41:27")});
    EXPECT_EQ(state.CurrentTime, "09:41:27");
    EXPECT_EQ(state.LastRecordedTime, "09:41:27");
}

TEST_F(DataFileTest, WithoutARecordingTheClockIsNotEvenRead) {
    EXPECT_EQ(TickAt("09:41:27"), std::nullopt);
    EXPECT_EQ(clock.timeReads, 0);
    EXPECT_EQ(state.CurrentTime, "");
    EXPECT_EQ(state.LastRecordedTime, "");
}

TEST_F(DataFileTest, LastRecordedTimeCarriesOverToTheNextRecording) {
    ASSERT_EQ(Start("premier.txt"), std::nullopt);
    TickAt("09:41:27");
    recorder.StopRecording();
    ASSERT_EQ(Start("second.txt"), std::nullopt);

    TickAt("09:41:27");
    EXPECT_EQ(ReadFile(PathOf("second.txt")), kHeader);
    TickAt("09:41:28");
    EXPECT_EQ(ReadFile(PathOf("second.txt")), kHeader + ExampleLine("09:41:28"));
}

TEST_F(DataFileTest, StartWhileRecordingTouchesNoFile) {
    WriteFile(PathOf("autre.txt"), "à garder");
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);

    EXPECT_EQ(Start("autre.txt"), std::nullopt);
    TickAt("09:41:27");

    EXPECT_EQ(ReadFile(PathOf("autre.txt")), "à garder");
    EXPECT_FALSE(fs::exists(PathOf("autre.BAK")));
    EXPECT_EQ(ReadFile(PathOf("mesures.txt")), kHeader + ExampleLine("09:41:27"));
}

TEST_F(DataFileTest, FileIsLockedWhileRecordingAndKeepsItsLinesAfterStop) {
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    TickAt("09:41:27");
    UniqueFd other(::open(PathOf("mesures.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(other.Valid());
    EXPECT_NE(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);

    recorder.StopRecording();

    EXPECT_FALSE(state.Recording);
    EXPECT_FALSE(state.RecordFile.Valid());
    EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(TickAt("09:41:28"), std::nullopt);
    EXPECT_EQ(ReadFile(PathOf("mesures.txt")), kHeader + ExampleLine("09:41:27"));
}

struct BackupNameCase {
    const char* path;
    const char* backup;
};

void PrintTo(const BackupNameCase& c, std::ostream* os) {
    *os << c.path;
}

class BackupPathTest : public ::testing::TestWithParam<BackupNameCase> {};

TEST_P(BackupPathTest, ReplacesTheLastExtensionOfTheLastComponent) {
    EXPECT_EQ(BackupPath(GetParam().path), GetParam().backup);
}

INSTANTIATE_TEST_SUITE_P(Names, BackupPathTest,
                         ::testing::Values(BackupNameCase{"/d/mesures.txt", "/d/mesures.BAK"},
                                           BackupNameCase{"/d/essai.2008.txt", "/d/essai.2008.BAK"},
                                           BackupNameCase{"/d/mesures", "/d/mesures.BAK"},
                                           BackupNameCase{"/d.v2/mesures", "/d.v2/mesures.BAK"},
                                           BackupNameCase{"mesures.txt", "mesures.BAK"}));

struct BackupCase {
    const char* name;
    const char* backup;
    bool olderBackupExists;
};

void PrintTo(const BackupCase& c, std::ostream* os) {
    *os << c.name << (c.olderBackupExists ? " over an older backup" : "");
}

class BackupTest : public DataFileTest, public ::testing::WithParamInterface<BackupCase> {};

// The working directory is elsewhere: the backup must still land beside the chosen file.
TEST_P(BackupTest, MovesTheExistingFileBesideItBeforeCreating) {
    const auto& c = GetParam();
    WriteFile(PathOf(c.name), "ancien");
    if (c.olderBackupExists)
        WriteFile(PathOf(c.backup), "plus ancien");
    TempDir elsewhere;
    const fs::path savedCwd = fs::current_path();
    fs::current_path(elsewhere.path());

    const auto result = Start(c.name);
    fs::current_path(savedCwd);

    ASSERT_EQ(result, std::nullopt);
    EXPECT_EQ(ReadFile(PathOf(c.backup)), "ancien");
    EXPECT_EQ(ReadFile(PathOf(c.name)), kHeader);
    if (c.olderBackupExists) {
        EXPECT_EQ(ReadFile(PathOf(std::string(c.backup) + ".1")), "plus ancien");
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

INSTANTIATE_TEST_SUITE_P(Files, BackupTest,
                         ::testing::Values(BackupCase{"mesures.txt", "mesures.BAK", false},
                                           BackupCase{"essai.2008.txt", "essai.2008.BAK", false},
                                           BackupCase{"mesures", "mesures.BAK", false},
                                           BackupCase{"mesures.txt", "mesures.BAK", true}));

// Each recording of `name` holds one line whose time tells which recording it was.
class RecordingsTest : public DataFileTest {
  protected:
    void Record(const std::string& name, int which) {
        ASSERT_EQ(Start(name), std::nullopt);
        ASSERT_EQ(TickAt(TimeOfDay(which)), std::nullopt);
        recorder.StopRecording();
    }
    // The recording a file holds, or -1.
    int WhichIn(const std::string& name) const {
        const auto lines = LinesAfterHeader(ReadFile(PathOf(name)));
        for (int which = 0; which < 100; ++which) {
            // Built by appending: GCC 12 at -O2 warns falsely (-Wrestrict) on "\t" + text.
            std::string field(1, '\t');
            field.append(TimeOfDay(which)).push_back('\t');
            if (lines.size() == 1 && lines[0].find(field) != std::string::npos)
                return which;
        }
        return -1;
    }
    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The previous file becomes NAME.BAK as always, and the backup it replaces goes to the next
// number: NAME.BAK.1 is the oldest, NAME.BAK the latest. Nothing is ever lost.
TEST_F(RecordingsTest, RecordingsToOneNameKeepEveryEarlierOne) {
    for (int which = 1; which <= 4; ++which)
        Record("mesures.txt", which);

    EXPECT_EQ(FileNames(), (std::vector<std::string>{"mesures.BAK", "mesures.BAK.1",
                                                     "mesures.BAK.2", "mesures.txt"}));
    EXPECT_EQ(WhichIn("mesures.BAK.1"), 1);
    EXPECT_EQ(WhichIn("mesures.BAK.2"), 2);
    EXPECT_EQ(WhichIn("mesures.BAK"), 3);
    EXPECT_EQ(WhichIn("mesures.txt"), 4);
}

// essai.txt and essai.csv share the backup name essai.BAK.
TEST_F(RecordingsTest, TwoNamesSharingAStemLoseNothing) {
    Record("essai.txt", 1);
    Record("essai.txt", 2);
    Record("essai.csv", 3);
    Record("essai.csv", 4);
    Record("essai.txt", 5);

    EXPECT_EQ(FileNames(), (std::vector<std::string>{"essai.BAK", "essai.BAK.1", "essai.BAK.2",
                                                     "essai.csv", "essai.txt"}));
    EXPECT_EQ(WhichIn("essai.BAK.1"), 1);
    EXPECT_EQ(WhichIn("essai.BAK.2"), 3);
    EXPECT_EQ(WhichIn("essai.BAK"), 2);
    EXPECT_EQ(WhichIn("essai.csv"), 4);
    EXPECT_EQ(WhichIn("essai.txt"), 5);
}

// Numbers already given are left alone, gaps included: the next one is above the highest, so
// the numbers keep the order of age. Names that only look alike do not count.
TEST_F(RecordingsTest, OlderBackupGoesAboveTheHighestNumber) {
    struct Case {
        std::vector<const char*> present;
        const char* next;
    };
    const Case cases[] = {
        {{}, "mesures.BAK.1"},
        {{"mesures.BAK.2", "mesures.BAK.7"}, "mesures.BAK.8"},
        {{"mesures.BAK.07", "mesures.BAK.x", "mesures.BAK.3a", "mesures.BAK.", "autre.BAK.9",
          "mesures.BAK.1234567890"},
         "mesures.BAK.1"},
        {{"mesures.BAK.999999999"}, "mesures.BAK.1000000000"},
    };
    for (const Case& c : cases) {
        const TempDir folder;
        SCOPED_TRACE(c.next);
        for (const char* name : c.present)
            WriteFile(folder.path() / name, name);
        WriteFile(folder.path() / "mesures.BAK", "copie");
        WriteFile(folder.path() / "mesures.txt", "ancien");

        ASSERT_EQ(recorder.StartRecording((folder.path() / "mesures.txt").string()), std::nullopt);
        recorder.StopRecording();

        EXPECT_EQ(ReadFile(folder.path() / c.next), "copie");
        EXPECT_EQ(ReadFile(folder.path() / "mesures.BAK"), "ancien");
        for (const char* name : c.present)
            EXPECT_EQ(ReadFile(folder.path() / name), name);
    }
}

// A name chosen relative to the working directory finds its numbered backups there.
TEST_F(RecordingsTest, RelativeNameNumbersInTheWorkingDirectory) {
    WriteFile(PathOf("mesures.BAK.4"), "quatre");
    const fs::path savedCwd = fs::current_path();
    fs::current_path(dir.path());
    Record("mesures.txt", 1);
    Record("mesures.txt", 2);
    Record("mesures.txt", 3);
    fs::current_path(savedCwd);

    EXPECT_EQ(ReadFile(PathOf("mesures.BAK.4")), "quatre");
    EXPECT_EQ(WhichIn("mesures.BAK.5"), 1);
    EXPECT_EQ(WhichIn("mesures.BAK"), 2);
    EXPECT_EQ(WhichIn("mesures.txt"), 3);
}

// A stem whose backup name is as long as a file name may be (255 bytes): no number fits after it.
const std::string kLongStem(251, 'm');
const std::string kLongBackup = kLongStem + ".BAK";

struct RefusalCase {
    const char* label;
    // Prepares the folder and returns the path that the operator chooses.
    std::function<std::string(const fs::path& dir)> prepare;
    const char* keptFile;  // a file that must come out unchanged, or nullptr
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class RefusalTest : public DataFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ExplainsAndDoesNotStart) {
    const auto& c = GetParam();
    const std::string chosen = c.prepare(dir.path());
    const std::string keptBefore = c.keptFile ? ReadFile(PathOf(c.keptFile)) : "";

    const auto message = recorder.StartRecording(chosen);

    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find(chosen), std::string::npos) << *message;
    EXPECT_NE(message->find("L'enregistrement n'a pas commencé."), std::string::npos) << *message;
    EXPECT_FALSE(state.Recording);
    EXPECT_FALSE(state.RecordFile.Valid());
    if (c.keptFile) {
        EXPECT_EQ(ReadFile(PathOf(c.keptFile)), keptBefore);
    }
    EXPECT_EQ(TickAt("09:41:27"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(RefusalCase{"BackupNameIsAFolder",
                                  [](const fs::path& d) {
                                      WriteFile(d / "mesures.txt", "ancien");
                                      fs::create_directory(d / "mesures.BAK");
                                      return (d / "mesures.txt").string();
                                  },
                                  "mesures.txt"},
                      RefusalCase{"FileIsItsOwnBackupName",
                                  [](const fs::path& d) {
                                      WriteFile(d / "mesures.BAK", "ancien");
                                      return (d / "mesures.BAK").string();
                                  },
                                  "mesures.BAK"},
                      RefusalCase{"BackupNameIsAHardLinkToTheFile",
                                  [](const fs::path& d) {
                                      WriteFile(d / "mesures.txt", "ancien");
                                      fs::create_hard_link(d / "mesures.txt", d / "mesures.BAK");
                                      return (d / "mesures.txt").string();
                                  },
                                  "mesures.txt"},
                      // the numbered name would be longer than a file name may be
                      RefusalCase{"OlderBackupCannotBeNumbered",
                                  [](const fs::path& d) {
                                      const std::string stem(251, 'm');
                                      WriteFile(d / (stem + ".BAK"), "copie");
                                      WriteFile(d / (stem + ".txt"), "ancien");
                                      return (d / (stem + ".txt")).string();
                                  },
                                  kLongBackup.c_str()},
                      RefusalCase{"ParentIsARegularFile",
                                  [](const fs::path& d) {
                                      WriteFile(d / "simple", "ancien");
                                      return (d / "simple" / "mesures.txt").string();
                                  },
                                  "simple"},
                      RefusalCase{"PathIsAFolder",
                                  [](const fs::path& d) {
                                      fs::create_directory(d / "mesures.txt");
                                      return (d / "mesures.txt").string();
                                  },
                                  nullptr},
                      RefusalCase{"NamedPipeWithoutReaderDoesNotHang",
                                  [](const fs::path& d) {
                                      ::mkfifo((d / "tube").c_str(), 0644);
                                      return (d / "tube").string();
                                  },
                                  nullptr},
                      RefusalCase{"HeaderCannotBeWritten",
                                  [](const fs::path&) { return "/dev/full"; }, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// Limits put on the child that starts the recording: the backup's rename needs neither a
// descriptor nor any file size, the creation needs one and the header the other.
void NoDescriptorLeft() {
    const int firstFree = ::dup(0);
    ::close(firstFree);
    const rlimit none{static_cast<rlim_t>(firstFree), static_cast<rlim_t>(firstFree)};
    ::setrlimit(RLIMIT_NOFILE, &none);
}

void FilesOfTenBytesAtMost() {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Starts a recording of `path` in a child process held by `limit`; returns its message.
std::optional<std::string> StartInLimitedChild(DataRecorder& recorder, const fs::path& path,
                                               void (*limit)()) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        limit();
        const auto message = recorder.StartRecording(path.string());
        const std::string report = message ? "1" + *message : "0";
        const bool sent = ::write(pipeFds[1], report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    if (report.empty() || report[0] == '0')
        return std::nullopt;
    return report.substr(1);
}

// Once the backup is made, a failure further on must tell the operator where the previous
// file went; without a previous file there is no backup to speak of.
TEST_F(DataFileTest, FailureAfterTheBackupSaysWhereThePreviousFileIs) {
    struct Case {
        const char* label;
        void (*limit)();
        bool previousFile;
    };
    const Case cases[] = {{"creation fails", NoDescriptorLeft, true},
                          {"header cannot be written", FilesOfTenBytesAtMost, true},
                          {"creation fails, no previous file", NoDescriptorLeft, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir folder;
        const fs::path chosen = folder.path() / "mesures.txt";
        const fs::path backup = folder.path() / "mesures.BAK";
        if (c.previousFile)
            WriteFile(chosen, "ancien");

        const auto message = StartInLimitedChild(recorder, chosen, c.limit);

        ASSERT_TRUE(message.has_value());
        EXPECT_NE(message->find("L'enregistrement n'a pas commencé."), std::string::npos)
            << *message;
        const std::string whereItIs =
            "L'ancien fichier est conservé sous le nom « " + backup.string() + " ».";
        EXPECT_EQ(message->find(whereItIs) != std::string::npos, c.previousFile) << *message;
        EXPECT_EQ(message->find(".BAK") != std::string::npos, c.previousFile) << *message;
        if (c.previousFile) {
            EXPECT_EQ(ReadFile(backup), "ancien");
        }
    }
}

TEST_F(DataFileTest, ReadOnlyFolderKeepsTheExistingFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    WriteFile(PathOf("mesures.txt"), "ancien");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);

    const auto message = Start("mesures.txt");

    ASSERT_TRUE(message.has_value());
    EXPECT_FALSE(state.Recording);
    EXPECT_EQ(ReadFile(PathOf("mesures.txt")), "ancien");
}

// A disk that fills up twice in one recording: each outage is told once, in French, with the
// system's reason; the recording goes on throughout.
TEST_F(DataFileTest, EachOutageAndEachRecoveryIsToldInFrench) {
    ASSERT_EQ(Start("mesures.txt"), std::nullopt);
    for (const std::string minute : {"41", "42"}) {
        UniqueFd file = std::exchange(state.RecordFile, UniqueFd(::open("/dev/full", O_WRONLY)));
        ASSERT_TRUE(state.RecordFile.Valid());
        const auto failed = TickAt("09:" + minute + ":27");
        ASSERT_TRUE(failed.has_value()) << minute;
        EXPECT_NE(failed->find(PathOf("mesures.txt").string()), std::string::npos) << *failed;
        EXPECT_NE(failed->find(FrenchReason(ENOSPC)), std::string::npos) << *failed;
        EXPECT_EQ(failed->find("No space"), std::string::npos) << *failed;
        EXPECT_EQ(TickAt("09:" + minute + ":28"), std::nullopt);
        EXPECT_TRUE(state.Recording);
        EXPECT_EQ(state.LastRecordedTime, "09:" + minute + ":28");

        state.RecordFile = std::move(file);
        EXPECT_EQ(TickAt("09:" + minute + ":29"), std::nullopt);
    }
    EXPECT_EQ(ReadFile(PathOf("mesures.txt")),
              kHeader + ExampleLine("09:41:29") + ExampleLine("09:42:29"));

    recorder.StopRecording();
    ASSERT_EQ(Start("second.txt"), std::nullopt);
    state.RecordFile = UniqueFd(::open("/dev/full", O_WRONLY));
    EXPECT_TRUE(TickAt("09:41:30").has_value());
}

// Runs `body` in a child process and returns its wait status.
int RunInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// A disk that fills up in the middle of a line: the piece written is taken back, so the
// next line does not continue it.
TEST_F(DataFileTest, LineCutShortByAFullDiskLeavesNoPieceBehind) {
    const fs::path path = PathOf("mesures.txt");
    const int status = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        if (recorder.StartRecording(path.string()))
            return 10;
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit tight{kHeader.size() + ExampleLine("").size() + 20, limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &tight);
        if (TickAt("09:41:27"))
            return 11;
        if (!TickAt("09:41:28"))
            return 12;
        if (TickAt("09:41:29"))
            return 13;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (TickAt("09:41:30"))
            return 14;
        return 0;
    });

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(path), kHeader + ExampleLine("09:41:27") + ExampleLine("09:41:30"));
}

// Records in a child process, from 00:00:00 on, and kills it once `lines` lines are written.
// Returns the wait status.
int RecordUntilKilled(const fs::path& path, AcquisitionState& state, const NumberTexts& texts,
                      std::size_t lines) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);  // never outlive a test run that lost track of us
        CountingClock counting;
        DataRecorder child(state, counting, texts);
        if (child.StartRecording(path.string())) {
            ::_exit(10);
        }
        for (;;) {
            child.WriteRecordLine();
            child.WaitForWrites();
        }
    }
    const auto enough = kHeader.size() + lines * ExampleLine("00:00:00").size();
    auto written = [&] {
        std::error_code notYet;
        const auto size = fs::file_size(path, notYet);
        return notYet ? 0 : size;
    };
    for (int i = 0; i < 3000 && written() < enough; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Without the sync to wait for, the child spends its time writing: a line written in pieces
// would most likely be cut by one of the kills.
TEST_F(DataFileTest, KilledWhileRecordingLeavesOnlyWholeLines) {
    const TempDir fast(FastTempParent());
    for (int round = 0; round < 4; ++round) {
        const fs::path path = fast.path() / ("mesures" + std::to_string(round) + ".txt");
        ASSERT_TRUE(WIFSIGNALED(RecordUntilKilled(path, state, texts, 50)));

        const std::string content = ReadFile(path);
        ASSERT_EQ(content.substr(0, kHeader.size()), kHeader);
        const auto lines = LinesAfterHeader(content);
        EXPECT_GE(lines.size(), 50u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i], ExampleLine(TimeOfDay(static_cast<int>(i))))
                << "round " << round << ", line " << i;
        }
    }
}

TEST(DataFileDayTest, ADayOfLinesIsReadBackComplete) {
    const TempDir dir(FastTempParent());
    AcquisitionState state;
    state.SampleValue = kExampleValues;
    state.MeasuredSinceStart.fill(true);
    CountingClock clock;
    NumberTexts texts;
    DataRecorder recorder(state, clock, texts);
    const fs::path path = dir.path() / "journee.txt";
    ASSERT_EQ(recorder.StartRecording(path.string()), std::nullopt);

    constexpr int kSecondsPerDay = 86400;
    for (int i = 0; i < kSecondsPerDay; ++i) {
        ASSERT_EQ(recorder.WriteRecordLine(), std::nullopt);
        ASSERT_EQ(recorder.WaitForWrites(), std::nullopt);
    }
    recorder.StopRecording();

    const auto lines = LinesAfterHeader(ReadFile(path));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kSecondsPerDay));
    for (int i = 0; i < kSecondsPerDay; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i)], ExampleLine(TimeOfDay(i))) << "line " << i;
    }
}

}  // namespace
}  // namespace morvane
