// File names as the system holds them (bytes) and as Qt holds them (text), without loss: a name
// written on a Latin-1 machine is not valid UTF-8, and Qt's own decoding would turn its accented
// letters into replacement characters that name no file.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace morvane::viewer {

// The name's text: valid UTF-8 decoded, every other byte kept as a lone surrogate (U+DC80 to
// U+DCFF) that NameBytes turns back into that byte.
QString NameText(const QByteArray& bytes);

// The bytes of a name given as text. A name from Qt (a file dialog, a program started with it as
// an argument) may hold replacement characters where its bytes were not UTF-8: when no file has
// the name as written, each folder along it is searched for the one entry that reads the same.
QByteArray NameBytes(const QString& text);

// The name for the operator: bytes that were not UTF-8 read as Latin-1 ("é"), as the machine
// that wrote them meant.
QString ShownName(const QString& text);

// Runs `write` on a name Qt can write to that ends up as `path`: `path` itself when Qt encodes
// it to the right bytes; otherwise a temporary name in the same folder, renamed to the exact
// bytes once `write` succeeded. Returns `write`'s message, or the renaming's.
std::optional<QString> WriteUnderName(
    const QString& path, const std::function<std::optional<QString>(const QString&)>& write);

}  // namespace morvane::viewer
