/*
 * Keeps one product's settings as text entries in a QSettings file. The constructor opens the file
 * and decides once whether it is usable; reads and writes both depend on that verdict. The typed
 * reads all go through ReadText and the typed writes through WriteText, so numbers and flags share
 * the text rules.
 */
#include "settings/SoftwareRegistry.h"

#include "settings/IntegerText.h"
#include "settings/SettingsError.h"

#include <QSettings>

namespace {
// Consulted only when a store is opened, so a store already open keeps its file when this changes.
QString Folder;

std::unique_ptr<QSettings> OpenSettings(const QString& company, const QString& product)
{
  auto settings = Folder.isEmpty()
    ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, company, product)
    : std::make_unique<QSettings>(Folder + '/' + company + '/' + product + ".conf",
                                  QSettings::NativeFormat);
  // Only the user's own file: no maker-wide or system-wide values mixed in.
  settings->setFallbacksEnabled(false);
  return settings;
}

std::string Quoted(const char* what, const QString& name)
{
  return what + (" '" + name.toStdString() + "'");
}
}

QString SetSettingsFolder(const QString& folder)
{
  QString previous = Folder;
  Folder = folder;
  return previous;
}

TSoftwareRegistry::TSoftwareRegistry(const QString& company, const QString& product)
  : Settings(OpenSettings(company, product)),
    // QSettings has read the file by now; a file it could not read or parse
    // must never be rewritten, or the user's other values would be lost.
    Usable(Settings->status() == QSettings::NoError)
{
}

TSoftwareRegistry::~TSoftwareRegistry() = default;

QString TSoftwareRegistry::FileName() const { return Settings->fileName(); }

std::optional<QString> TSoftwareRegistry::ReadText(const QString& name) const
{
  if (!Usable || !Settings->contains(name))
    return std::nullopt;
  const QVariant value = Settings->value(name);
  // An unquoted comma in the file makes QSettings return a string list, which ends here instead of
  // becoming the default.
  if (value.typeId() != QMetaType::QString)
    throw ESettingsError(Quoted("Invalid data type for", name));
  QString text = value.toString();
  // Text ends at the first NUL: a stored "ab", NUL, "cd" reads as "ab".
  const qsizetype zero = text.indexOf(QChar(0));
  if (zero >= 0)
    text.truncate(zero);
  return text;
}

QString TSoftwareRegistry::ReadString(const QString& name, const QString& defaultValue) const
{
  return ReadText(name).value_or(defaultValue);
}

int32_t TSoftwareRegistry::ReadInteger(const QString& name, int32_t defaultValue) const
{
  // Starts as the default, so a missing entry returns it unchanged.
  int32_t value = defaultValue;
  if (const auto text = ReadText(name))
    StoredTextToInt32(*text, value);
  return value;
}

bool TSoftwareRegistry::ReadBool(const QString& name, bool defaultValue) const
{
  // Any nonzero integer counts as true, so a stored "2" reads as true.
  return ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

void TSoftwareRegistry::WriteText(const QString& name, const QString& text)
{
  if (Usable && Settings->isWritable()) {
    Settings->setValue(name, text);
    // setValue only changes memory; sync writes the file, so the status checked next covers this
    // write.
    Settings->sync();
    if (Settings->status() == QSettings::NoError)
      return;
  }
  throw ESettingsError(Quoted("Failed to set data for", name));
}

void TSoftwareRegistry::WriteString(const QString& name, const QString& value) { WriteText(name, value); }

void TSoftwareRegistry::WriteInteger(const QString& name, int32_t value)
{
  WriteText(name, QString::number(value));
}

void TSoftwareRegistry::WriteBool(const QString& name, bool value)
{
  WriteText(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}
