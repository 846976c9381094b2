// File names that are not UTF-8: their text and bytes without loss, a name Qt made lossy found
// again, and the window opening and exporting such a file.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include "support/qt_app.h"
#include "support/recording_files.h"
#include "viewer/file_names.h"
#include "viewer/view_export.h"
#include "viewer/viewer_window.h"

namespace morvane::viewer {
namespace {

using morvane::testing::ClockText;
using morvane::testing::RecordLineText;
using morvane::testing::ViewerTempDir;
using morvane::testing::WriteBytes;
namespace fs = std::filesystem;

TEST(FileNames, EveryNameGoesToTextAndBackUnchanged) {
    const char* names[] = {
        "mesures.txt",  "caf\xC3\xA9.txt",         "caf\xE9.txt",  "\xFF\xFE",        "\xC0\xAF",
        "\xED\xA0\x80", "\xF0\x9F\x93\x88 courbe", "fin coup\xC3", "\xE9\xC3\xA9\xE9"};
    for (const char* name : names) {
        const QByteArray bytes(name);
        EXPECT_EQ(NameBytes(NameText(bytes)), bytes) << name;
    }
    EXPECT_EQ(NameText("caf\xC3\xA9"), QStringLiteral("café"));
    EXPECT_EQ(ShownName(NameText("caf\xE9")), QStringLiteral("café"));
    EXPECT_EQ(ShownName(NameText("caf\xC3\xA9")), QStringLiteral("café"));
}

// Every channel at 1 V for two minutes.
std::string SmallFile() {
    std::string text(DataFileHeader());
    for (int s = 0; s < 120; ++s)
        text += RecordLineText("16/12/2026", ClockText(36000 + s), {1, 1, 1, 1, 1, 1, 1}, ",");
    return text;
}

class Latin1Names : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureApplication();
        fs::create_directory(folder_);
        WriteBytes(file_, SmallFile());
    }
    ViewerTempDir dir_;
    fs::path folder_ = dir_ / "\xE9t\xE9";
    fs::path file_ = folder_ / "caf\xE9.txt";
};

// A name as Qt decodes it has replacement characters for the bytes 0xE9: the file and its folder
// are found again, when no other entry reads the same.
TEST_F(Latin1Names, ANameQtMadeLossyIsFoundAgain) {
    const QString lossy = QFile::decodeName(QByteArray::fromStdString(file_.string()));
    ASSERT_TRUE(lossy.contains(QChar(0xFFFD)));
    EXPECT_EQ(NameBytes(lossy).toStdString(), file_.string());
    WriteBytes(folder_ / "caf\xE8.txt", SmallFile());
    EXPECT_NE(NameBytes(lossy).toStdString(), file_.string()) << "two candidates: none is taken";
}

TEST_F(Latin1Names, TheWindowOpensAndExportsTheFile) {
    const QString exact = NameText(QByteArray::fromStdString(file_.string()));
    const QString lossy = QFile::decodeName(QByteArray::fromStdString(file_.string()));
    for (const QString& name : {exact, lossy}) {
        ViewerWindow window;
        window.AskDayOrder = [](DayOrder) { return std::nullopt; };
        QSignalSpy loaded(&window, &ViewerWindow::Loaded);
        window.OpenFile(name);
        ASSERT_TRUE(loaded.wait(10'000));
        EXPECT_TRUE(loaded.first().first().toBool()) << window.NotesText().toStdString();
        EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("café.txt")))
            << window.windowTitle().toStdString();
        const QString out = NameText(QByteArray::fromStdString((folder_ / "vue\xE9.csv").string()));
        ASSERT_EQ(RefusedExportTarget(out, window.File()->Device(), window.File()->Inode()),
                  std::nullopt);
        ASSERT_EQ(ExportView(out, window.File()->Get(), window.File()->Source(),
                             window.View().State(), {800, 400}, QStringLiteral("café.txt")),
                  std::nullopt);
        EXPECT_TRUE(fs::exists(folder_ / "vue\xE9.csv"));
        fs::remove(folder_ / "vue\xE9.csv");
    }
}

}  // namespace
}  // namespace morvane::viewer
