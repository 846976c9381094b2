// Tests of the schematic picture's decoding and of the schematic window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "window/Unit2.h"
#include "window/jpeg_image.h"

namespace {

// Checks the schematic's JPEG from its raw bytes up to the modal window that shows it. The picture
// tests decode the asset, then damaged, oversized and absent files made in temporary directories,
// and expect an error that names the path. The window tests run code inside the blocking modal
// loop through timers queued beforehand, and look at position, visibility and key handling. They
// share one QApplication, which a test environment builds before the first test and deletes after
// the last.
const QString AssetPath = QStringLiteral(MORVANE_ASSET_DIR "/schema_electrique.jpg");

class QtApplication : public ::testing::Environment {
  public:
    void SetUp() override { app_ = new QApplication(argc_, argv_); }
    void TearDown() override { delete app_; }

  private:
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are members
    // here and not locals of SetUp.
    int argc_ = 1;
    char name_[16] = "schematic_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

// Registered during static initialisation, hence before the tests run. GoogleTest takes ownership
// of the environment and deletes it, so nothing here may.
[[maybe_unused]] auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value; a failed
// open is recorded and the caller goes on.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The file is closed, and so flushed, when the local QFile goes out of scope; a caller can decode
// it straight after. A failed ASSERT leaves this function, not the calling test.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The marker of the first frame header: 0xC0 is baseline, 0xC2 progressive.
std::optional<unsigned char> FrameMarker(const QByteArray& jpeg) {
    qsizetype at = 2;  // after SOI
    // Four bytes must remain, two of marker and two of length, so the reads up to at + 3 stay
    // inside the array.
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        // C4, C8 and CC lie in the same range but are not frame headers: Huffman tables, a
        // reserved code and arithmetic conditioning.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            return marker;
        }
        // The length is big-endian and counts its own two bytes but not the marker's. With bytes
        // 00 10 at offset 2 it is 16, and the next segment starts at 2 + 2 + 16 = 20.
        const int length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                           static_cast<unsigned char>(jpeg[at + 3]);
        at += 2 + length;
    }
    return std::nullopt;
}

// ---- the picture ---------------------------------------------------------------------------

TEST(SchematicPicture, IsABaselineJfifOf946By687InThreeComponentsAt96Dpi) {
    const morvane::JpegFile picture = morvane::LoadJpegFile(AssetPath);
    ASSERT_FALSE(picture.error) << picture.error->toStdString();
    EXPECT_EQ(picture.image.size(), QSize(946, 687));
    EXPECT_EQ(picture.image.format(), QImage::Format_RGB888);
    EXPECT_EQ(picture.header.components, 3);
    EXPECT_TRUE(picture.header.jfif);
    EXPECT_EQ(picture.header.densityUnit, 1);  // dots per inch
    EXPECT_EQ(picture.header.xDensity, 96);
    EXPECT_EQ(picture.header.yDensity, 96);
    // Read from the bytes themselves, so this check doesn't lean on the decoder under test.
    EXPECT_EQ(FrameMarker(ReadAll(AssetPath)), 0xC0);
}

TEST(SchematicPicture, IsDarkDrawingOnWhiteWithSomeRed) {
    const QImage image = morvane::LoadJpegFile(AssetPath).image;
    ASSERT_FALSE(image.isNull());
    int white = 0, dark = 0, red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three classes can't overlap, and a pixel of in-between colour, such as a
            // smoothed edge, counts in none of them.
            if (c.red() > 235 && c.green() > 235 && c.blue() > 235)
                ++white;
            if (c.red() < 80 && c.green() < 80 && c.blue() < 80)
                ++dark;
            if (c.red() > 170 && c.green() < 90 && c.blue() < 90)
                ++red;
        }
    }
    // At 946 x 687 this is 649902 pixels, so more than 487426 must be white and more than 6499
    // dark.
    const int pixels = image.width() * image.height();
    EXPECT_GT(white, pixels * 3 / 4) << "white background";
    EXPECT_GT(dark, pixels / 100) << "black lines and texts";
    EXPECT_GT(red, 200) << "the red warning";
    // Decoded in the right channel order: a blue-on-white picture would count no red at all.
    EXPECT_GT(image.pixelColor(image.width() / 2, 2).lightness(), 235) << "white margin";
}

// ---- failures --------------------------------------------------------------------------------

struct DamagedCase {
    const char* name;
    std::function<QByteArray(const QByteArray&)> damage;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

class SchematicPictureDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(SchematicPictureDamaged, IsReportedNamingTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("abîmé.jpg"));
    WriteAll(path, GetParam().damage(ReadAll(AssetPath)));

    const morvane::JpegFile picture = morvane::LoadJpegFile(path);
    ASSERT_TRUE(picture.error);
    EXPECT_TRUE(picture.error->contains(path)) << picture.error->toStdString();
    EXPECT_TRUE(picture.image.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchematicPictureDamaged,
    ::testing::Values(
        DamagedCase{"Empty", [](const QByteArray&) { return QByteArray(); }},
        DamagedCase{"Garbage", [](const QByteArray&) { return QByteArray(5000, '\x5a'); }},
        DamagedCase{"TruncatedInHeader", [](const QByteArray& j) { return j.left(300); }},
        DamagedCase{"TruncatedInPixels", [](const QByteArray& j) { return j.left(j.size() / 2); }},
        DamagedCase{"PixelsOverwritten",
                    [](const QByteArray& j) {
                        QByteArray broken = j;
                        // Replaces 64 bytes with 64 others, so the file keeps its length and only
                        // its content is wrong.
                        broken.replace(j.size() / 2, 64, QByteArray(64, '\xff'));
                        return broken;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchematicPictureOversized, IsRefusedOnItsClaimedSizeBeforeAnyAllocation) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("enorme.jpg"));
    // A header claiming 60000 x 60000 pixels: ten gigabytes that must not be asked for.
    QByteArray jpeg = ReadAll(AssetPath);
    const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    // indexOf gives -1 when nothing is found, which would send the edit below to a wrong offset.
    ASSERT_GT(sof, 0);
    // Past the marker (2 bytes), the length (2) and the sample precision (1) come height and
    // width, two bytes each. 0xEA60 is 60000, written into both.
    jpeg.replace(sof + 5, 4, QByteArray("\xea\x60\xea\x60", 4));
    WriteAll(path, jpeg);

    const morvane::JpegFile picture = morvane::LoadJpegFile(path);
    ASSERT_TRUE(picture.error);
    EXPECT_TRUE(picture.error->contains(path));
    EXPECT_TRUE(picture.error->contains(QStringLiteral("60000 x 60000")))
        << picture.error->toStdString();
}

TEST(SchematicPictureMissing, IsReportedNamingTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.jpg"));
    const morvane::JpegFile picture = morvane::LoadJpegFile(path);
    ASSERT_TRUE(picture.error);
    EXPECT_TRUE(picture.error->contains(path));
    EXPECT_TRUE(picture.error->contains(QStringLiteral("introuvable")));
}

TEST(SchematicPictureMissing, DirectoryInItsPlaceIsReported) {
    QTemporaryDir dir;
    const morvane::JpegFile picture = morvane::LoadJpegFile(dir.path());
    ASSERT_TRUE(picture.error);
    EXPECT_TRUE(picture.error->contains(dir.path()));
}

// ---- the window ------------------------------------------------------------------------------

TEST(SchematicWindow, IsBuiltHiddenWithItsCaptionFrameAndPicture) {
    TForm2shema1 window;
    ASSERT_FALSE(window.LoadError()) << window.LoadError()->toStdString();
    EXPECT_TRUE(window.isHidden());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Schéma électrique"));
    EXPECT_EQ(window.size(), QSize(946, 687));
    const Qt::WindowFlags flags = window.windowFlags();
    // The type bits are compared as a whole because Qt::Dialog and other types contain the
    // Qt::Window bit; testing that flag alone would let them through.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_EQ(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));

    ASSERT_NE(window.Image1, nullptr);
    EXPECT_EQ(window.Image1->geometry(), QRect(0, 0, 946, 687));
    EXPECT_EQ(window.Image1->pixmap().size(), QSize(946, 687));
    EXPECT_EQ(window.Image1->alignment(), Qt::AlignCenter);
}

TEST(SchematicWindow, FindsThePictureBesideTheExecutable) {
    // The build copies the picture next to the executables, this test's included.
    const QStringList candidates = TForm2shema1::PictureCandidates();
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_TRUE(candidates[0].endsWith(QStringLiteral("/share/morvane/schema_electrique.jpg")));
    // The second candidate is compared by content, since the copy's path depends on where the
    // build puts the executable.
    EXPECT_EQ(ReadAll(candidates[1]), ReadAll(AssetPath));
}

TEST(SchematicWindow, DamagedPictureStillOpensTheWindowWithTheMessage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("schema_electrique.jpg"));
    WriteAll(path, QByteArray("not a picture"));

    TForm2shema1 window(path, nullptr);
    ASSERT_TRUE(window.LoadError());
    EXPECT_TRUE(window.LoadError()->contains(path));
    EXPECT_EQ(window.Image1->text(), *window.LoadError());
    EXPECT_TRUE(window.Image1->pixmap().isNull());

    bool wasShown = false;
    // Queued before ShowModal, which blocks: the timer can fire only once an event loop runs, so
    // the lambda sees the window as shown. Without the close the call would not return.
    QTimer::singleShot(0, &window, [&] {
        wasShown = window.isVisible();
        window.close();
    });
    window.ShowModal();
    EXPECT_TRUE(wasShown);
}

// Runs `whileShown` inside the window's modal loop, then closes it.
void ShowModalAnd(TForm2shema1& window, const std::function<void()>& whileShown) {
    // Capturing by reference is sound because ShowModal returns only after the window is closed,
    // while whileShown is still alive.
    QTimer::singleShot(0, &window, [&] {
        whileShown();
        window.close();
    });
    window.ShowModal();
}

TEST(SchematicWindow, OpensCentredThenWhereTheOperatorLeftIt) {
    TForm2shema1 window;
    window.resize(300, 200);  // smaller than the offscreen screen, so centring shows
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint movedTo = screen.topLeft() + QPoint(37, 52);
    std::vector<QPoint> positions;

    // The first opening records the frame's centre and then moves the window; the later ones
    // record its position, so the entries of positions are not all the same kind of point.
    ShowModalAnd(window, [&] {
        EXPECT_TRUE(window.isModal());
        positions.push_back(window.frameGeometry().center());
        window.move(movedTo);
    });
    EXPECT_TRUE(window.isHidden());
    ShowModalAnd(window, [&] { positions.push_back(window.pos()); });
    // A third opening shows that the place is kept for good and not just for the next time.
    ShowModalAnd(window, [&] { positions.push_back(window.pos()); });

    ASSERT_EQ(positions.size(), 3u);
    // Halving odd sizes rounds, so the centre may be off by a pixel on each axis.
    EXPECT_LE((positions[0] - screen.center()).manhattanLength(), 2);
    EXPECT_EQ(positions[1], movedTo);
    EXPECT_EQ(positions[2], movedTo);
}

TEST(SchematicWindow, LargerThanTheScreenKeepsItsTitleBarOnIt) {
    TForm2shema1 window;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Plain centring would put the corner 100 pixels left of the screen and 50 above it, with the
    // title bar out of reach; the corner is expected at the screen's own.
    window.resize(screen.width() + 200, screen.height() + 100);
    QPoint shownAt;
    ShowModalAnd(window, [&] { shownAt = window.frameGeometry().topLeft(); });
    EXPECT_EQ(shownAt, screen.topLeft());
}

TEST(SchematicWindow, TimersKeepRunningWhileItIsShown) {
    TForm2shema1 window;
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] {
        // Reaching 3 at all proves that timers fire during the modal loop, as nothing else closes
        // the window. No event loop runs after the close, so the count stays there.
        if (++ticks == 3)
            window.close();
    });
    clock.start(5);
    window.ShowModal();
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(window.isHidden());
}

TEST(SchematicWindow, EscapeDoesNotCloseIt) {
    TForm2shema1 window;
    bool stillShown = false;
    ShowModalAnd(window, [&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the next line already sees its effect.
        QApplication::sendEvent(&window, &escape);
        stillShown = window.isVisible();
    });
    EXPECT_TRUE(stillShown);
}

}  // namespace
