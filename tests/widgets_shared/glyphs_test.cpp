// Every character the programs show has a glyph in the fonts the package brings.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QString>

#include <filesystem>
#include <map>
#include <string>

#include "support/qt_app.h"

namespace {

namespace fs = std::filesystem;

// The text of a source line outside its comment ("//" starts one, unless inside a string).
QString CodeOf(const QString& line) {
    bool inString = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == '\\' && inString)
            ++i;
        else if (c == '"')
            inString = !inString;
        else if (!inString && c == '/' && i + 1 < line.size() && line[i + 1] == '/')
            return line.left(i);
    }
    return line;
}

// Every character above ASCII in the programs' code (comments left out), with a file it is in.
std::map<char32_t, std::string> CharactersShown() {
    std::map<char32_t, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(MORVANE_SOURCE_DIR "/src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        QFile file(QString::fromStdString(entry.path().string()));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool inBlockComment = false;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith("/*"))
                inBlockComment = true;
            if (inBlockComment) {
                inBlockComment = !trimmed.contains("*/");
                continue;
            }
            for (char32_t c : CodeOf(line).toUcs4())
                if (c > 0x7f)
                    found.emplace(c, entry.path().filename().string());
        }
    }
    return found;
}

TEST(Glyphs, EveryCharacterOfTheProgramsTextsIsInTheUsualSansFont) {
    morvane::testing::EnsureApplication();
    ASSERT_TRUE(QFontDatabase::families().contains("DejaVu Sans"))
        << "DejaVu Sans is missing: ./bootstrap.sh installs fonts-dejavu-core";
    const QRawFont font = QRawFont::fromFont(QFont("DejaVu Sans"));
    ASSERT_TRUE(font.isValid());
    const auto shown = CharactersShown();
    EXPECT_FALSE(shown.empty());  // the French texts have accents
    for (const auto& [c, file] : shown)
        EXPECT_TRUE(font.supportsCharacter(static_cast<uint>(c)))
            << "U+" << std::hex << static_cast<unsigned>(c) << " in " << file;
}

}  // namespace
