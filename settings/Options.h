#pragma once
// The user's options for the whole explorer, kept in the per-user settings of
// "Kestrow" / "zarnfeld". Every part reads the fields directly.
#include <cstdint>
#include <string>

class QWidget;

// The twelve options with their defaults, as plain values (copyable,
// comparable). Prefix is UTF-8.
struct TOptionValues
{
  bool ShowDotFiles = true;
  bool ShowBackups = true;
  int32_t DebugLevel = 0;   // 0 Off, 1 Low, 2 Medium, 3 High
  int32_t ScanType = 0;     // 0 partition tables, otherwise the drive layout
  bool ShowDebug = false;
  bool ShowStatus = true;
  bool ShowToolbar = true;
  uint8_t ViewStyle = 0;    // 0 large icons, 1 small icons, 2 list, 3 details
  std::string Prefix = "hd";
  bool WriteSupport = false;
  bool Floppy = true;
  int32_t NonStandard = 0;  // > 0: the partition type sought instead of 0x83

  bool operator==(const TOptionValues&) const = default;
};

// Loads on creation and saves on destruction. Changes made in between stay in
// memory until then (or an explicit Save).
class TOptions : public TOptionValues
{
public:
  // Raises ESettingsError when a stored value is not text.
  TOptions();
  // Saves; a failure is shown through the engine's error box, never thrown.
  ~TOptions();
  TOptions(const TOptions&) = delete;
  TOptions& operator=(const TOptions&) = delete;

  void Load();
  void Save() const;

  // Runs the modal options dialog over parent. True when closed with OK (the
  // fields then hold the new values); false on Cancel, fields unchanged.
  // Raises ESettingsError "'$<text>' is not a valid integer value" for a bad
  // non-standard type; the fields before NonStandard have taken their new
  // values by then. Defined in zarnfeld_ui (settings/OptionsDlg.cpp): link
  // that to call it.
  bool ShowDialog(QWidget* parent);
};
