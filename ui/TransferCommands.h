#pragma once
// Hooks the export, import, open and drag-and-drop commands into the main window, which owns them.
#include "ui/ExportCommands.h"
#include "ui/DragDrop.h"
#include "ui/ImportCommands.h"
#include "ui/OpenFile.h"

inline void InstallTransferCommands(TMainForm& form)
{
  auto* exports = new TExportCommands(form);
  auto* imports = new TImportCommands(form);
  new TOpenFiles(form, *exports);
  new TDragDrop(form, *exports, *imports);
}
