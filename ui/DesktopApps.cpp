/*
 * Finds the applications that can open a MIME type by scanning desktop entries, and turns an
 * entry's Exec line into an argument list for one file. AppsFor walks the data folders in order of
 * precedence, reads entries with EntryKeys and keeps the visible applications whose MimeType list
 * meets the wanted set. It hands on the Exec text as read; ExecArguments later undoes the value
 * escapes, splits the result with ExecWords and expands the field codes word by word. Nothing is
 * kept between calls, so AppsFor reads the disk afresh each time.
 */
#include "ui/DesktopApps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <map>
#include <optional>

namespace {

QStringList DataFolders()
{
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty())
    home = QDir::homePath() + "/.local/share";
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty())
    dirs = "/usr/local/share:/usr/share";
  // The home folder goes first because AppsFor keeps the first entry of an id: a user's own entry
  // thus overrides the system's.
  return QStringList{home} + dirs.split(':', Qt::SkipEmptyParts);
}

// The keys of an entry's [Desktop Entry] group (untranslated ones only).
std::map<QString, QString> EntryKeys(const QString& path)
{
  std::map<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return keys;
  bool inEntry = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    // Only the first '=' splits, so "Exec=env A=b" has the value "env A=b". A line without '='
    // (-1) or with nothing before it (0) is passed over.
    if (!inEntry || line.startsWith('#') || equals <= 0)
      continue;
    // emplace leaves a key already present alone, so the first of two equal keys counts. A
    // translated key such as "Name[de]" is stored under that full text and cannot replace "Name".
    keys.emplace(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
  }
  return keys;
}

// The desktop id of a file below applications/: sub-folders joined by '-'.
QString DesktopId(const QString& applications, const QString& path)
{
  return QDir(applications).relativeFilePath(path).replace('/', '-');
}

// The words of an Exec line: blanks separate, double quotes group, and in
// quotes a backslash escapes " ` $ and \. Empty when a quote is left open.
std::optional<QStringList> ExecWords(const QString& exec)
{
  QStringList words;
  QString word;
  // inWord is kept apart from word being empty, so that a quoted "" still yields an empty
  // argument.
  bool quoted = false, inWord = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == '"')
        quoted = false;
      else if (c == '\\' && i + 1 < exec.size() && QString("\"`$\\").contains(exec[i + 1]))
        word += exec[++i];
      else
        word += c;
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord)
        words << word;
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted)
    return std::nullopt;
  if (inWord)
    words << word;
  return words;
}

} // namespace

std::vector<TDesktopApp> AppsFor(const QString& mimeType, const QStringList& folders)
{
  const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
  // The name asked for goes in as given, so a type the MIME database does not know still finds the
  // entries that list it.
  QSet<QString> wanted{mimeType};
  if (type.isValid())
    for (const QString& name : type.allAncestors() + type.aliases())
      wanted.insert(name);

  QSet<QString> seen;
  std::vector<TDesktopApp> apps;
  for (const QString& folder : folders.isEmpty() ? DataFolders() : folders) {
    const QString applications = folder + "/applications";
    QDirIterator it(applications, {"*.desktop"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString id = DesktopId(applications, path);
      if (seen.contains(id))
        continue; // an earlier folder's entry of that id stands
      // Marked before the entry is judged: a Hidden or NoDisplay entry in an earlier folder also
      // masks the later ones with its id.
      seen.insert(id);
      auto keys = EntryKeys(path);
      const QStringList types = keys["MimeType"].split(';', Qt::SkipEmptyParts);
      if (keys["Type"] != "Application" || keys["NoDisplay"] == "true" || keys["Hidden"] == "true" ||
          keys["Exec"].isEmpty() || keys["Name"].isEmpty() ||
          std::none_of(types.begin(), types.end(), [&](const QString& t) { return wanted.contains(t); }))
        continue;
      apps.push_back({id, keys["Name"], keys["Exec"]});
    }
  }
  std::sort(apps.begin(), apps.end(), [](const TDesktopApp& a, const TDesktopApp& b) {
    return QString::localeAwareCompare(a.Name, b.Name) < 0;
  });
  return apps;
}

QStringList ExecArguments(const QString& exec, const QString& file)
{
  // Entry values escape a backslash as "\\" and a blank as "\s" before the
  // Exec quoting applies.
  QString unescaped;
  // This has to be one pass before the splitting. The Exec text "\\$" with its quotes becomes "\$"
  // here, which ExecWords then reads as a plain $.
  for (qsizetype i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size() && (exec[i + 1] == '\\' || exec[i + 1] == 's'))
      unescaped += exec[++i] == 's' ? QChar(' ') : QChar('\\');
    else
      unescaped += exec[i];
  }
  const std::optional<QStringList> words = ExecWords(unescaped);
  if (!words || words->isEmpty())
    return {};
  QStringList arguments;
  bool fileGiven = false;
  // Codes are expanded after the split, so a file name with blanks stays one argument.
  for (const QString& word : *words) {
    // %% is a percent sign; field codes other than the file's go.
    QString text;
    bool dropped = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 == word.size()) {
        text += word[i];
        continue;
      }
      const QChar code = word[++i];
      if (code == '%') {
        text += '%';
      } else if (code == 'f' || code == 'F') {
        text += file;
        fileGiven = true;
      } else if (code == 'u' || code == 'U') {
        text += QUrl::fromLocalFile(file).toString();
        fileGiven = true;
      } else {
        dropped = true;
      }
    }
    // A word that was only a dropped code, such as %i, disappears; "--icon=%i" stays as "--icon=",
    // and a quoted "" stays an empty argument.
    if (!(dropped && text.isEmpty()))
      arguments << text;
  }
  if (arguments.isEmpty())
    return {};
  if (!fileGiven)
    arguments << file;
  return arguments;
}
