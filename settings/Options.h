#pragma once
// The user's options for the whole explorer, kept in the per-user settings of
// "Kestrow" / "zarnfeld". Every part reads the fields directly.
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

// The options with their defaults, as plain values (copyable,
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
  bool LookInside = true;   // partitions of any type holding ext2/3/4 are found too
  std::string ImageFolder;  // where Open File starts, the folder of the last image
  // A volume whose journal needs recovery is read as the journal, replayed in
  // memory, leaves it; off: as it stands.
  bool ReplayJournals = true;
  // Exports and imports keep symbolic and hard links, owners (as root),
  // fifos and devices, times and extended attributes.
  bool ArchiveMode = false;
  bool ShowFoldersInList = true; // folders listed too, before the files
  bool HumanSizes = true;        // "1.5 KiB" instead of the byte count
  bool ClassicTimes = false;     // "dd/mm/yy hh:mm" instead of the locale's short form

  // The window as the user left it: Qt's saved states in base64 (empty: as
  // designed), the list's sort, the file choosers' folders, the images
  // opened last (newest first, at most MaxRecentImages).
  std::string WindowGeometry;
  std::string TreeSplitter;
  std::string ListSplitter;
  std::string ListColumns;
  int32_t SortColumn = 0;
  bool SortDescending = false;
  std::string ExportFolder;
  std::string ImportFolder;
  std::vector<std::string> RecentImages;
  static constexpr size_t MaxRecentImages = 8;

  bool operator==(const TOptionValues&) const = default;
};

// Loads on creation and saves on destruction. Changes made in between stay in
// memory until then (or an explicit Save).
//
// A stored value that is not text (a list, an encoded variant) gives that
// option its default and is listed in Problems(); the settings file is then
// left as it is at destruction, until the options are saved explicitly.
class TOptions : public TOptionValues
{
public:
  TOptions();
  // Saves (unless Problems() holds something); a failure is shown through
  // the engine's error box, never thrown.
  ~TOptions();
  TOptions(const TOptions&) = delete;
  TOptions& operator=(const TOptions&) = delete;

  void Load();
  // Writes every value, and so ends what Problems() reported.
  void Save();

  // "Invalid data type for 'Prefix'", one per value that could not be read.
  const std::vector<std::string>& Problems() const { return LoadProblems; }
  // The settings file (for messages).
  std::string SettingsFile() const;

  // Runs the modal options dialog over parent. True when closed with OK (the
  // fields then hold the new values); false on Cancel, fields unchanged.
  // Raises ESettingsError "'$<text>' is not a valid integer value" for a bad
  // non-standard type; the fields before NonStandard have taken their new
  // values by then. Defined in zarnfeld_ui (settings/OptionsDlg.cpp): link
  // that to call it.
  bool ShowDialog(QWidget* parent);

private:
  std::vector<std::string> LoadProblems;
};
