#pragma once
// Hooks the export and import commands into the main window, which owns them.
#include "transfer/ExportCommands.h"
#include "transfer/ImportCommands.h"

inline void InstallTransferCommands(TMainForm& form)
{
  new TExportCommands(form);
  new TImportCommands(form);
}
