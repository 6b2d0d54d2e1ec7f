#pragma once
// A private settings folder for one test: stores opened meanwhile live in a
// temporary folder, never in the user's real settings.
#include "settings/Options.h"
#include "settings/SoftwareRegistry.h"
#include "support/TempDir.h"

#include <string>

class TSettingsFolder
{
public:
  TSettingsFolder() : Scope(QString::fromStdString(Dir.Path().string())) {}

  // The options' file, as the store names it.
  std::string File() const { return Dir / "Kestrow/zarnfeld.conf"; }
  // Writes the file's text as a user or another program might have left it.
  void Store(const std::string& text) const { WriteHostFile(File(), text); }
  std::string Stored() const { return ReadHostFile(File()); }

private:
  TTempDir Dir;
  TScopedSettingsFolder Scope;
};

// Every option away from its default.
inline TOptionValues ChangedOptions()
{
  TOptionValues v;
  v.ShowDotFiles = false;
  v.ShowBackups = false;
  v.DebugLevel = 2;
  v.ScanType = 1;
  v.ShowDebug = true;
  v.ShowStatus = false;
  v.ShowToolbar = false;
  v.ViewStyle = 3;
  v.Prefix = "sd";
  v.WriteSupport = true;
  v.Floppy = false;
  v.NonStandard = 0x8E;
  v.LookInside = false;
  v.ImageFolder = "/media/images";
  v.ReplayJournals = false;
  v.ArchiveMode = true;
  v.ShowFoldersInList = false;
  v.HumanSizes = false;
  v.ClassicTimes = true;
  v.WindowGeometry = "AdnQywAD";
  v.TreeSplitter = "AAAA/w==";
  v.ListSplitter = "AAAA/g==";
  v.ListColumns = "AAAA/w==";
  v.SortColumn = 1;
  v.SortDescending = true;
  v.ExportFolder = "/home/u/out";
  v.ImportFolder = "/home/u/in";
  v.RecentImages = {"/images/b.img", "/images/a.img"};
  return v;
}
