#pragma once
// The per-user settings of one product of one maker: a QSettings file in the
// platform's native format (~/.config/<company>/<product>.conf on Linux). Every
// value is written as text; reads fall back to the caller's default.
//
// A store whose file cannot be read or parsed is left alone: every read gives
// its default and every write raises, so the user's other values survive.
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

class TSoftwareRegistry
{
public:
  TSoftwareRegistry(const QString& company, const QString& product);
  ~TSoftwareRegistry();
  TSoftwareRegistry(const TSoftwareRegistry&) = delete;
  TSoftwareRegistry& operator=(const TSoftwareRegistry&) = delete;

  // Reads raise ESettingsError "Invalid data type for '<name>'" for a value
  // stored as anything but text (an encoded variant, a list).
  QString ReadString(const QString& name, const QString& defaultValue) const;
  int32_t ReadInteger(const QString& name, int32_t defaultValue) const;
  bool ReadBool(const QString& name, bool defaultValue) const;

  // Writes reach the file at once; a refused write raises ESettingsError
  // "Failed to set data for '<name>'".
  void WriteString(const QString& name, const QString& value);
  void WriteInteger(const QString& name, int32_t value);
  void WriteBool(const QString& name, bool value);

  QString FileName() const;

private:
  std::optional<QString> ReadText(const QString& name) const;
  void WriteText(const QString& name, const QString& text);

  std::unique_ptr<QSettings> Settings;
  bool Usable;
};

// The folder that holds <company>/<product>.conf for every store opened from
// now on; empty for the platform's per-user place. Tests point it at a
// temporary folder so they never touch the user's real settings.
// Returns the previous folder.
QString SetSettingsFolder(const QString& folder);

class TScopedSettingsFolder
{
public:
  explicit TScopedSettingsFolder(const QString& folder) : Previous(SetSettingsFolder(folder)) {}
  ~TScopedSettingsFolder() { SetSettingsFolder(Previous); }
  TScopedSettingsFolder(const TScopedSettingsFolder&) = delete;
  TScopedSettingsFolder& operator=(const TScopedSettingsFolder&) = delete;

private:
  QString Previous;
};
