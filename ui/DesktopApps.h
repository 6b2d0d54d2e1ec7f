#pragma once
// The desktop's applications for a kind of file, as their desktop entries
// (XDG data folders, applications/) declare them, and the argument list an
// entry's Exec line makes for one file, split as the entry format quotes it:
// no shell ever reads it.
#include <QString>
#include <QStringList>
#include <vector>

struct TDesktopApp
{
  QString Id;   // "org.gnome.gedit.desktop"
  QString Name; // "Text Editor"
  QString Exec; // "gedit %U"
};

// The applications whose MimeType names mimeType or a type it derives from
// (text/x-csrc: text/plain too), by name; hidden ones left out. folders: the
// data folders to read, first wins (default: XDG_DATA_HOME, XDG_DATA_DIRS).
std::vector<TDesktopApp> AppsFor(const QString& mimeType, const QStringList& folders = {});

// The program and its arguments for file: %f %F %u %U become the file (its
// URL for %u %U), %% a percent sign, other field codes go; without any file
// code the file is the last argument. Empty for an Exec line that is not
// well formed.
QStringList ExecArguments(const QString& exec, const QString& file);
