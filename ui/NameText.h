#pragma once
// Entry names are bytes on disk. The window shows them as the command line
// does: printable UTF-8 as it is, every other byte (and a backslash) as an
// escape, so each shown text stands for exactly one name and a name that is
// not UTF-8 comes back unchanged from an edit that kept its text.
#include "volume/EscapedText.h"

#include <QByteArray>
#include <QString>
#include <string>

inline QString NameText(const std::string& name) { return QString::fromStdString(EscapedName(name)); }

// A path from the volume, such as a link's target: as NameText, but its
// slashes stay slashes.
inline QString PathText(const std::string& path) { return QString::fromStdString(EscapedText(path)); }

// The bytes of a name typed over a shown one: its escapes undone.
inline std::string EntryName(const QString& text)
{
  const QByteArray bytes = text.toUtf8();
  return UnescapedText(std::string_view(bytes.constData(), size_t(bytes.size())));
}
