#include "settings/Options.h"

#include "engine/Messages.h"
#include "settings/SoftwareRegistry.h"

#include <exception>

namespace {
TSoftwareRegistry OpenStore() { return TSoftwareRegistry("Kestrow", "zarnfeld"); }
}

TOptions::TOptions() { Load(); }

TOptions::~TOptions()
{
  try {
    Save();
  } catch (const std::exception& error) {
    ShowErrorMessage(error.what());
  }
}

void TOptions::Load()
{
  const TSoftwareRegistry store = OpenStore();
  const TOptionValues defaults;
  ShowDotFiles = store.ReadBool("ShowDotFiles", defaults.ShowDotFiles);
  ShowBackups = store.ReadBool("ShowBackups", defaults.ShowBackups);
  DebugLevel = store.ReadInteger("DebugLevel", defaults.DebugLevel);
  ScanType = store.ReadInteger("ScanType", defaults.ScanType);
  ShowDebug = store.ReadBool("ShowDebug", defaults.ShowDebug);
  ShowStatus = store.ReadBool("ShowStatus", defaults.ShowStatus);
  ShowToolbar = store.ReadBool("ShowToolbar", defaults.ShowToolbar);
  ViewStyle = static_cast<uint8_t>(store.ReadInteger("ViewStyle", defaults.ViewStyle));
  Prefix = store.ReadString("Prefix", QString::fromStdString(defaults.Prefix)).toStdString();
  WriteSupport = store.ReadBool("WriteSupport", defaults.WriteSupport);
  Floppy = store.ReadBool("Floppy", defaults.Floppy);
  NonStandard = store.ReadInteger("NonStandard", defaults.NonStandard);
}

void TOptions::Save() const
{
  TSoftwareRegistry store = OpenStore();
  store.WriteBool("ShowDotFiles", ShowDotFiles);
  store.WriteBool("ShowBackups", ShowBackups);
  store.WriteInteger("DebugLevel", DebugLevel);
  store.WriteInteger("ScanType", ScanType);
  store.WriteBool("ShowDebug", ShowDebug);
  store.WriteBool("ShowStatus", ShowStatus);
  store.WriteBool("ShowToolbar", ShowToolbar);
  store.WriteInteger("ViewStyle", ViewStyle);
  store.WriteString("Prefix", QString::fromStdString(Prefix));
  store.WriteBool("WriteSupport", WriteSupport);
  store.WriteBool("Floppy", Floppy);
  store.WriteInteger("NonStandard", NonStandard);
}
