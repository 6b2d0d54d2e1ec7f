#pragma once
// Hooks the export and import commands into the main window, which owns them.
#include "ui/ExportCommands.h"
#include "ui/ImportCommands.h"

inline void InstallTransferCommands(TMainForm& form)
{
  new TExportCommands(form);
  new TImportCommands(form);
}
