// Lossless file names: surrogate escapes for bytes that are not UTF-8, found again through the
// folders when Qt replaced them, and writing under such a name through its folder's descriptor.
#include "viewer/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/system_reason.h"
#include "common/unique_fd.h"

namespace morvane::viewer {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr QChar kReplacement(0xFFFD);

bool Exists(const QByteArray& bytes) {
    struct stat info {};
    return ::lstat(bytes.constData(), &info) == 0;
}

// The length of the valid UTF-8 sequence at `at`, or 0.
qsizetype Utf8Length(const QByteArray& bytes, qsizetype at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    qsizetype length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
    if (length == 0 || at + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(bytes[at + k]) & 0xC0) != 0x80)
            return 0;
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    const QString decoded = QString::fromUtf8(bytes.mid(at, length));
    if (decoded.contains(kReplacement) || decoded.toUtf8() != bytes.mid(at, length))
        return 0;
    return length;
}

// The one entry of folder `folder` whose name reads as `wanted`; nothing when none or several do.
std::optional<QByteArray> UniqueEntry(const QByteArray& folder, const QString& wanted) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(
        ::opendir(folder.isEmpty() ? "." : folder.constData()), ::closedir);
    if (!dir)
        return std::nullopt;
    std::optional<QByteArray> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (QString::fromUtf8(name) != wanted && NameText(name) != wanted)
            continue;
        if (found)
            return std::nullopt;
        found = name;
    }
    return found;
}

// Each part of `text` with a replacement character is looked for in the folder before it.
QByteArray FoundAlongFolders(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('/'));
    QByteArray bytes;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        if (k > 0)
            bytes += '/';
        const QString& part = parts[k];
        std::optional<QByteArray> found;
        if (part.contains(kReplacement))
            found = UniqueEntry(bytes, part);
        bytes += found ? *found : QFile::encodeName(part);
    }
    return bytes;
}

bool IsEscape(const QString& text, qsizetype k) {
    const char16_t c = text[k].unicode();
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF &&
           (k == 0 || !text[k - 1].isHighSurrogate());
}

QByteArray EscapedBytes(const QString& text) {
    QByteArray bytes;
    qsizetype plain = 0;  // the start of the run of ordinary characters
    for (qsizetype k = 0; k <= text.size(); ++k) {
        if (k < text.size() && !IsEscape(text, k))
            continue;
        bytes += text.mid(plain, k - plain).toUtf8();
        if (k < text.size())
            bytes += static_cast<char>(text[k].unicode() - kEscapeBase);
        plain = k + 1;
    }
    return bytes;
}

}  // namespace

QString NameText(const QByteArray& bytes) {
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = Utf8Length(bytes, at);
        if (length == 0) {
            text +=
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        text += QString::fromUtf8(bytes.mid(at, length));
        at += length;
    }
    return text;
}

QByteArray NameBytes(const QString& text) {
    bool escaped = false;
    for (qsizetype k = 0; k < text.size() && !escaped; ++k)
        escaped = IsEscape(text, k);
    const QByteArray bytes = escaped ? EscapedBytes(text) : QFile::encodeName(text);
    if (escaped || !text.contains(kReplacement) || Exists(bytes))
        return bytes;
    return FoundAlongFolders(text);
}

QString ShownName(const QString& text) {
    QString shown = text;
    for (qsizetype k = 0; k < shown.size(); ++k) {
        if (IsEscape(shown, k))
            shown[k] = QChar(static_cast<char16_t>(shown[k].unicode() - kEscapeBase));
    }
    return shown;
}

std::optional<QString> WriteUnderName(
    const QString& path, const std::function<std::optional<QString>(const QString&)>& write) {
    const QByteArray bytes = NameBytes(path);
    if (bytes == QFile::encodeName(path))
        return write(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : bytes.left(std::max<qsizetype>(slash, 1));
    const QByteArray leaf = bytes.mid(slash + 1);
    const UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        const int error = errno;
        return QStringLiteral("« %1 » ne peut pas être écrit : %2")
            .arg(ShownName(path), QString::fromStdString(FrenchReason(error)));
    }
    // Qt writes a name of plain letters in that folder, reached through its descriptor; the
    // renaming gives it the exact bytes.
    const QByteArray temporary =
        QByteArray(".morvane-view-") + QByteArray::number(::getpid()) + QByteArray(".tmp");
    const QString through =
        QStringLiteral("/proc/self/fd/%1/").arg(dir.Get()) + QString::fromLatin1(temporary);
    if (auto failure = write(through))
        return failure->replace(through, ShownName(path));
    if (::renameat(dir.Get(), temporary.constData(), dir.Get(), leaf.constData()) != 0) {
        const int error = errno;
        ::unlinkat(dir.Get(), temporary.constData(), 0);
        return QStringLiteral("« %1 » ne peut pas être écrit : %2")
            .arg(ShownName(path), QString::fromStdString(FrenchReason(error)));
    }
    return std::nullopt;
}

}  // namespace morvane::viewer
