// morvane-view --export run as a process on files written by the recorder: the files it writes,
// its exit statuses, and nothing written (nor half written) when it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/recording_files.h"

namespace morvane::testing {
namespace {

// The tests here put these values into recordings, run the viewer on them as a separate process,
// then compare its exit status, its messages and the bytes it wrote. Channels 0, 3 and 6 come back
// in the CSV as 2.500, 1.237 and -0.500, with a point and three decimals.
const ChannelValues kValues{2.5, 0.0, 4.998, 1.237, 3.75, 0.012, -0.5};

// What one run left behind. A status of -1 stands for a run that did not end normally, so it
// cannot be mistaken for an exit status of the program.
struct Outcome {
    int status = -1;
    QString errors;
    QString output;
};

// Runs the program to its end and gathers both of its streams. The environment is copied at each
// call, so a TZ set by a test just before reaches the viewer.
Outcome RunViewer(const QStringList& arguments) {
    QProcess process;
    process.setProgram(QStringLiteral(MORVANE_VIEW_PROGRAM));
    process.setArguments(arguments);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));  // the export needs no screen
    // With no platform named by the caller, the program has to manage without a screen by itself.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));  // as under cron
    // The instants of the CSV are read in the zone that a test names, else in UTC.
    if (!environment.contains(QStringLiteral("TZ")))
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // In a build with AddressSanitizer, a leak report would change the exit status and add text to
    // stderr, both of which are compared here.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start();
    process.waitForFinished(60'000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError()),
            QString::fromLocal8Bit(process.readAllStandardOutput())};
}

// C linkage makes this the C library's own variable, although it is declared inside a namespace.
extern "C" char** environ;

// The viewer run with arguments of raw bytes, as a shell on a Latin-1 machine gives them: QProcess
// would encode them as UTF-8. Its stderr goes into `errors`.
int RunViewerWithBytes(const std::vector<std::string>& arguments, const fs::path& errors) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // rfind with position 0 can match at the very start only, so this asks whether the entry
        // begins with the name. The variables dropped are those that RunViewer removes or
        // replaces; TZ is passed on as it is, with no UTC put in.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0)
            environment.push_back(entry);
    }
    environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    // These pointers lead into the strings of `environment`, which must not grow or change from
    // here until the process is started.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    // Both arrays must end with a null pointer: that is how the new process finds their end.
    envp.push_back(nullptr);
    std::string program = MORVANE_VIEW_PROGRAM;
    // A copy that can be written to, since argv takes pointers to non-const characters.
    std::vector<std::string> owned = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is opened on the file in the child, not here. The file is emptied at each run,
    // so it holds the messages of the last one.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = 0;
    const int started =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, and 0 on success; it does not report through
    // -1.
    if (started != 0)
        return -1;
    int status = 0;
    // Waits without a time limit. A child ended by a signal gives -1, as in RunViewer.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Read as binary, so the bytes are compared exactly as written. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ExportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<TickText> ticks;
        // 120 lines from 14:00:00 to 14:01:59, after the file's header. The tests on ranges and on
        // line numbers rely on both ends.
        for (int s = 0; s < 120; ++s)
            ticks.push_back({"16/12/2026", ClockText(14 * 3600 + s), kValues});
        RecordTicks(data_, ticks, ",");
    }
    // Path("") gives the folder itself with a closing slash, so a file name can be put straight
    // after it.
    QString Path(const std::string& name) const {
        return QString::fromStdString((dir_ / name).string());
    }
    QString Data() const { return QString::fromStdString(data_.string()); }

    ViewerTempDir dir_;
    // Built from dir_, which must stay declared above it.
    fs::path data_ = dir_ / "mesures.txt";
};

TEST_F(ExportCommand, WritesAPictureThreeTimesTheViewsSize) {
    const Outcome run = RunViewer({"--export", Path("vue.png"), "--size", "800x400", Data()});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const QImage image(Path("vue.png"));
    // 800 × 3 by 400 × 3. An image that could not be read has no size and fails here as well.
    EXPECT_EQ(image.size(), QSize(2400, 1200));
    const Outcome svg = RunViewer({"--export", Path("vue.svg"), "--channels", "0,3", Data()});
    ASSERT_EQ(svg.status, 0) << svg.errors.toStdString();
    EXPECT_EQ(Slurp(dir_ / "vue.svg").rfind("<?xml", 0), 0u);
}

TEST_F(ExportCommand, WritesTheRangesLinesAsCsv) {
    // The end of the range is left out: from 14:00:10 to 14:00:13 gives the three lines at :10,
    // :11 and :12. The last column ends in Z and equals the first when the zone is UTC.
    const Outcome run = RunViewer({"--export", Path("vue.csv"), "--from", "2026-12-16T14:00:10",
                                   "--to", "2026-12-16T14:00:13", "--channels", "0,6", Data()});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(Slurp(dir_ / "vue.csv"),
              "temps,Canal0,Canal6,instant\n"
              "2026-12-16T14:00:10,2.500,-0.500,2026-12-16T14:00:10Z\n"
              "2026-12-16T14:00:11,2.500,-0.500,2026-12-16T14:00:11Z\n"
              "2026-12-16T14:00:12,2.500,-0.500,2026-12-16T14:00:12Z\n");
}

// A channel that had not answered yet is an empty cell, not a zero.
TEST_F(ExportCommand, AChannelNotMeasuredYetIsAnEmptyCell) {
    const auto path = dir_ / "debut.txt";
    // The last value of a tick is a mask with one bit per channel. 0b0000001 has channel 0 alone,
    // so channel 3 is empty in the first row; 0x7f has the seven of them.
    RecordTicks(
        path,
        {{"16/12/2026", "14:00:00", kValues, 0b0000001}, {"16/12/2026", "14:00:01", kValues, 0x7f}},
        ",");
    const Outcome run = RunViewer({"--export", Path("debut.csv"), "--channels", "0,3",
                                   QString::fromStdString(path.string())});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(Slurp(dir_ / "debut.csv"),
              "temps,Canal0,Canal3,instant\n"
              "2026-12-16T14:00:00,2.500,,2026-12-16T14:00:00Z\n"
              "2026-12-16T14:00:01,2.500,1.237,2026-12-16T14:00:01Z\n");
}

// One command line that must be refused. The message is a part of the expected stderr, in UTF-8,
// not the whole of it.
struct Refusal {
    const char* name;
    QStringList arguments;  // {out} and {data} are put in
    int status;
    const char* message;
};

// Joins the fixture's folder and data file to the table of cases; each case gets a fresh folder.
class ExportRefusals : public ExportCommand, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ExportRefusals, ExitWithAMessageAndLeaveTheOutputAsItWas) {
    const Refusal& c = GetParam();
    const fs::path out = dir_ / "vue.png";
    // The output exists beforehand with known bytes, so a refusal that came after opening or
    // emptying it would show.
    WriteBytes(out, "ancien");
    WriteBytes(dir_ / "autre.txt", "pas un fichier Morvane\n");
    WriteBytes(dir_ / "vide.txt", "");
    QStringList arguments;
    // Taken by value, because the placeholders are replaced in it and the table must stay as it
    // is.
    for (QString a : c.arguments) {
        a.replace("{out}", Path("vue.png"));
        a.replace("{data}", Data());
        a.replace("{dir}", Path(""));
        arguments << a;
    }
    const Outcome run = RunViewer(arguments);
    EXPECT_EQ(run.status, c.status) << run.errors.toStdString();
    EXPECT_NE(run.errors.indexOf(QString::fromUtf8(c.message)), -1) << run.errors.toStdString();
    EXPECT_EQ(Slurp(out), "ancien");
    std::size_t files = 0;
    // Counts what is in the folder: mesures.txt, vue.png, autre.txt and vide.txt. It also catches
    // an output under another name, such as the vue.pdf of the wrong suffix.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / ""))
        ++files;
    EXPECT_EQ(files, 4u) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRefusals,
    ::testing::Values(
        Refusal{
            "UnknownOption", {"--export", "{out}", "--vite", "1", "{data}"}, 2, "option inconnue"},
        Refusal{"WrongSuffix", {"--export", "{dir}vue.pdf", "{data}"}, 2, ".png, .svg ou .csv"},
        Refusal{"BadDate", {"--export", "{out}", "--from", "hier", "{data}"}, 2, "ISO 8601"},
        Refusal{"BadChannels", {"--export", "{out}", "--channels", "2,7", "{data}"}, 2, "de 0 à 6"},
        Refusal{"FromAfterTo",
                {"--export", "{out}", "--from", "2026-12-17", "--to", "2026-12-16", "{data}"},
                2,
                "précéder"},
        Refusal{"NoDataFile", {"--export", "{out}"}, 2, "quel fichier"},
        Refusal{
            "MissingFile", {"--export", "{out}", "{dir}absent.txt"}, 2, "ne peut pas être ouvert"},
        Refusal{"NotADataFile",
                {"--export", "{out}", "{dir}autre.txt"},
                2,
                "pas un fichier de données Morvane"},
        Refusal{"EmptyFile", {"--export", "{out}", "{dir}vide.txt"}, 2, "vide"}),
    [](const auto& info) { return std::string(info.param.name); });

// An export never lands on a recording: not on the file read (under any of its names), not on
// another data file, and a read-only file keeps its bytes and its mode.
TEST_F(ExportCommand, RefusesToReplaceADataFileOrAReadOnlyFile) {
    std::vector<TickText> ticks;
    for (int s = 0; s < 5; ++s)
        ticks.push_back({"16/12/2026", ClockText(15 * 3600 + s), kValues});
    // A recording named .csv, so that its name passes the check on the suffix and the refusal has
    // to come from what the file is.
    const fs::path csvData = dir_ / "mesures.csv";
    const fs::path other = dir_ / "autre.csv";
    RecordTicks(csvData, ticks, ",");
    RecordTicks(other, ticks, ".");
    // A second name for the same file: comparing the two paths as text would not show that the
    // output is the input.
    fs::create_hard_link(csvData, dir_ / "lien.csv");
    const fs::path readOnly = dir_ / "protege.csv";
    // Not a recording, so its mode is the one reason left to refuse it.
    WriteBytes(readOnly, "gardé\n");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
    const std::string dataBefore = Slurp(csvData);
    const std::string otherBefore = Slurp(other);
    const struct {
        std::string target;
        const char* message;
    } cases[] = {{"mesures.csv", "fichier de données affiché"},
                 {"lien.csv", "fichier de données affiché"},
                 {"autre.csv", "fichier de données Morvane"},
                 {"protege.csv", "protégé en écriture"}};
    for (const auto& c : cases) {
        const Outcome run =
            RunViewer({"--export", Path(c.target), QString::fromStdString(csvData.string())});
        EXPECT_EQ(run.status, 2) << c.target;
        EXPECT_NE(run.errors.indexOf(QString::fromUtf8(c.message)), -1)
            << c.target << ": " << run.errors.toStdString();
    }
    // Messages alone would not prove that nothing was touched, so the bytes are compared with
    // those from before, and the mode too for the read-only file.
    EXPECT_EQ(Slurp(csvData), dataBefore);
    EXPECT_EQ(Slurp(other), otherBefore);
    EXPECT_EQ(Slurp(readOnly), "gardé\n");
    EXPECT_EQ(fs::status(readOnly).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

// After the clock is set back (the autumn change), a range is read on the file's own clock: every
// line stamped in it, from both passes, and nothing else.
TEST_F(ExportCommand, ARangeIsTheFilesClockAfterASetBack) {
    std::vector<TickText> ticks;
    // The three groups make the clock run 02:30, 03:30, 02:30, so the lines asked for lie on both
    // sides of others that must be left out.
    for (int s = 0; s < 3; ++s)  // 02:30:00 .. 02:30:02 summer time
        ticks.push_back({"25/10/2026", ClockText(2 * 3600 + 1800 + s), kValues});
    for (int s = 0; s < 3; ++s)  // 03:30:00 .. 03:30:02 summer time
        ticks.push_back({"25/10/2026", ClockText(3 * 3600 + 1800 + s), kValues});
    for (int s = 0; s < 3; ++s)  // 02:30:00 .. again, winter time
        ticks.push_back({"25/10/2026", ClockText(2 * 3600 + 1800 + s), kValues});
    const fs::path changed = dir_ / "automne.txt";
    RecordTicks(changed, ticks, ",");
    const QString file = QString::fromStdString(changed.string());
    // Each pass has lines at :00, :01 and :02. From :01 up to but not including :03 takes two from
    // each, in the order of the file, and skips the 03:30 lines between them.
    const Outcome run = RunViewer({"--export", Path("nuit.csv"), "--from", "2026-10-25T02:30:01",
                                   "--to", "2026-10-25T02:30:03", "--channels", "0", file});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(Slurp(dir_ / "nuit.csv"),
              "temps,Canal0,instant\n"
              "2026-10-25T02:30:01,2.500,2026-10-25T02:30:01Z\n"
              "2026-10-25T02:30:02,2.500,2026-10-25T02:30:02Z\n"
              "2026-10-25T02:30:01,2.500,2026-10-25T02:30:01Z\n"
              "2026-10-25T02:30:02,2.500,2026-10-25T02:30:02Z\n");
    // The end is left out here too, so a range of one second gives exactly one line.
    const Outcome later = RunViewer({"--export", Path("matin.csv"), "--from", "2026-10-25T03:30:00",
                                     "--to", "2026-10-25T03:30:01", "--channels", "0", file});
    ASSERT_EQ(later.status, 0) << later.errors.toStdString();
    EXPECT_EQ(Slurp(dir_ / "matin.csv"),
              "temps,Canal0,instant\n2026-10-25T03:30:00,2.500,2026-10-25T03:30:00Z\n");
}

// Read in Paris, the hour that the clocks give twice in autumn keeps its local times as written
// and gets instants that rise strictly across both passes: sorted by them, none interleave.
TEST_F(ExportCommand, TheInstantsRiseStrictlyAcrossTheAutumnHour) {
    std::vector<TickText> ticks;
    // At s = 29 the clock is 3 × 3600 - 1, 02:59:59; at s = 30 it is 2 × 3600, 02:00:00. The set
    // back falls between rows 29 and 30.
    for (int s = 0; s < 60; ++s)  // 02:59:30 .. 02:59:59 summer time, then 02:00:00 .. winter
        ticks.push_back(
            {"25/10/2026", ClockText((s < 30 ? 3 * 3600 - 30 : 2 * 3600 - 30) + s), kValues});
    const fs::path changed = dir_ / "automne.txt";
    RecordTicks(changed, ticks, ",");
    ::setenv("TZ", "Europe/Paris", 1);
    const Outcome run = RunViewer({"--export", Path("automne.csv"), "--channels", "0",
                                   QString::fromStdString(changed.string())});
    ::unsetenv("TZ");
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    std::istringstream csv(Slurp(dir_ / "automne.csv"));
    std::string row;
    // Takes the heading off first, so that rows[i] is the line recorded at s = i.
    std::getline(csv, row);
    EXPECT_EQ(row, "temps,Canal0,instant");
    std::vector<std::string> rows;
    while (std::getline(csv, row))
        rows.push_back(row);
    ASSERT_EQ(rows.size(), 60u);
    // Summer time is two hours ahead of UTC and winter time one: 02:59:59 becomes 00:59:59Z and
    // 02:00:00 becomes 01:00:00Z, one second later although the local time went back.
    EXPECT_EQ(rows[29], "2026-10-25T02:59:59,2.500,2026-10-25T00:59:59Z");
    EXPECT_EQ(rows[30], "2026-10-25T02:00:00,2.500,2026-10-25T01:00:00Z");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // ISO 8601 instants in UTC sort as text.
        EXPECT_LT(rows[i - 1].substr(rows[i - 1].rfind(',')), rows[i].substr(rows[i].rfind(',')))
            << "row " << i;
    }
}

// Nothing is lost in silence: skipped lines and a torn last line are told on stderr, and a range
// without a line ends with a status of its own and no file.
TEST_F(ExportCommand, LinesLeftOutAndAnEmptyRangeAreTold) {
    AppendBytes(data_, "16/12/2026\t14:02:00\tabc\r\n16/12/2026\t14:0");
    const Outcome run = RunViewer({"--export", Path("vue.csv"), Data()});
    // Lines left out are told but do not make the export fail.
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_NE(run.errors.indexOf(QStringLiteral("1 ligne illisible (ligne 129)")), -1)
        << run.errors.toStdString();
    EXPECT_NE(run.errors.indexOf(QStringLiteral("dernière ligne incomplète")), -1)
        << run.errors.toStdString();
    // An hour that starts long after the last line at 14:01:59. Status 3 sets this apart from the
    // refusals, which end with 2.
    const Outcome empty = RunViewer({"--export", Path("rien.csv"), "--from", "2026-12-16T15:00:00",
                                     "--to", "2026-12-16T16:00:00", Data()});
    EXPECT_EQ(empty.status, 3) << empty.errors.toStdString();
    EXPECT_NE(empty.errors.indexOf(QStringLiteral("aucune ligne")), -1)
        << empty.errors.toStdString();
    EXPECT_FALSE(fs::exists(dir_ / "rien.csv"));
}

// One day whose two small numbers are both under 13: the reading taken is said, never guessed in
// silence.
TEST_F(ExportCommand, AnOrderOfDatesTheFileCannotTellIsSaid) {
    const fs::path oneDay = dir_ / "avril.txt";
    RecordTicks(oneDay, {{"03/04/2026", "10:00:00", kValues}, {"03/04/2026", "10:00:01", kValues}},
                ",");
    // "mj" reads the month first, so 03/04/2026 becomes 2026-03-04 in the CSV. The message is
    // expected even though the order was given on the command line.
    const Outcome run = RunViewer(
        {"--export", Path("avril.csv"), "--dates", "mj", QString::fromStdString(oneDay.string())});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_NE(run.errors.indexOf(QStringLiteral("dates lues mois/jour")), -1)
        << run.errors.toStdString();
    EXPECT_NE(Slurp(dir_ / "avril.csv").find("2026-03-04T10:00:00"), std::string::npos);
}

TEST_F(ExportCommand, AFolderThatCannotBeWrittenLeavesNoFile) {
    const Outcome run = RunViewer({"--export", Path("absent/vue.png"), Data()});
    // Status 1 is for an output that cannot be written; a command line or an input that is refused
    // ends with 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.indexOf(QStringLiteral("ne peut pas être créé")), -1)
        << run.errors.toStdString();
    // That variable is taken out of the environment by RunViewer, and a warning about it must not
    // mix with the real message.
    EXPECT_EQ(run.errors.indexOf(QStringLiteral("XDG_RUNTIME_DIR")), -1)
        << run.errors.toStdString();
    // A table and a picture are expected to fail with different words, so both kinds are run.
    const Outcome table = RunViewer({"--export", Path("absent/vue.csv"), Data()});
    EXPECT_EQ(table.status, 1);
    EXPECT_NE(table.errors.indexOf(QStringLiteral("ce chemin n'existe pas")), -1)
        << table.errors.toStdString();
    // The missing folder must not be created on the way.
    EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

// Names from a Latin-1 machine: "é" is the one byte 0xE9, not UTF-8. The file opens, the export
// lands under the exact bytes asked for, in a folder named the same way, and the caption names
// the file with its "é".
TEST_F(ExportCommand, NamesThatAreNotUtf8OpenAndExport) {
    // A hex escape takes in as many hex digits as follow it, so the character after \xE9 in these
    // names must not be a digit or a letter from a to f.
    const std::string latin1 = "caf\xE9";
    fs::create_directory(dir_ / ("r\xE9sultats"));
    fs::copy_file(data_, dir_ / (latin1 + ".txt"));
    const fs::path errors = dir_ / "erreurs.txt";
    const struct {
        std::string output;
        // Text that must be in the output: the last recorded line for the CSV, the caption in
        // UTF-8 for the SVG, and the letters of the file signature for the PNG.
        const char* contains;
    } cases[] = {{"r\xE9sultats/vue\xE9.csv", "2026-12-16T14:01:59,2.500"},
                 {"r\xE9sultats/vue\xE9.svg", "café.txt — "},
                 {"vue\xE9.png", "PNG"}};
    for (const auto& c : cases) {
        const int status = RunViewerWithBytes(
            {"--export", (dir_ / c.output).string(), (dir_ / (latin1 + ".txt")).string()}, errors);
        EXPECT_EQ(status, 0) << c.output << ": " << Slurp(errors);
        EXPECT_EQ(Slurp(errors), "")
            << "nothing on stderr, as cron without XDG_RUNTIME_DIR sees it";
        EXPECT_NE(Slurp(dir_ / c.output).find(c.contains), std::string::npos) << c.output;
    }
    // Two of the three outputs go into this folder, the CSV and the SVG; the PNG lands beside the
    // data file.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "r\xE9sultats"))
        ++files;
    EXPECT_EQ(files, 2u) << "no temporary file is left behind";
}

// A picture that cannot be written says why in French, never in the system's English.
TEST_F(ExportCommand, APictureThatCannotBeWrittenSaysWhyInFrench) {
    // The third path uses the data file as if it were a folder, which is a different error from a
    // missing one. The fourth has a byte that is not UTF-8 in its missing folder.
    const struct {
        const char* output;
        const char* reason;
    } cases[] = {{"absent/vue.png", "ce chemin n'existe pas"},
                 {"absent/vue.svg", "ce chemin n'existe pas"},
                 {"mesures.txt/vue.png", "une partie du chemin n'est pas un dossier"},
                 {"abs\xE9nt/vue.svg", "ce chemin n'existe pas"}};
    for (const auto& c : cases) {
        const fs::path errors = dir_ / "erreurs.txt";
        const int status =
            RunViewerWithBytes({"--export", (dir_ / c.output).string(), data_.string()}, errors);
        const std::string told = Slurp(errors);
        EXPECT_EQ(status, 1) << c.output;
        EXPECT_NE(told.find(c.reason), std::string::npos) << c.output << ": " << told;
        // The usual English texts of the system for these errors. Finding the French reason is not
        // enough, since both could be printed together.
        for (const char* english : {"No such file", "Not a directory", "Permission denied"})
            EXPECT_EQ(told.find(english), std::string::npos) << c.output << ": " << told;
    }
}

// Needs no file, hence no fixture. The help is looked for on stdout, and asking for it counts as
// success.
TEST(ViewerHelp, ListsEveryOption) {
    const Outcome run = RunViewer({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"--export", "--from", "--to", "--channels", "--dates", "--size"})
        EXPECT_NE(run.output.indexOf(QLatin1String(option)), -1) << option;
}

}  // namespace
}  // namespace morvane::testing
