#pragma once
// The import commands of the main window: a host file into the selected
// directory, or a host directory tree as a new directory in it.
#include "transfer/ImportData.h"

#include <QObject>
#include <QStringList>

class QTreeWidgetItem;
class TMainForm;

class TImportCommands : public QObject
{
  Q_OBJECT

public:
  // Binds "&Import file" and "Import Directory".
  explicit TImportCommands(TMainForm& form);

  void Addfile1Click();
  void ImportDirectory1Click();
  // Host files and folders into the folder of node, after one question (a
  // drop). A read-only volume is refused with the edit commands' box.
  void ImportPaths(QTreeWidgetItem* node, const QStringList& hostPaths);

private:
  void Refresh(QTreeWidgetItem* node);
  // From the options: archive mode with "Keep links, owners and special files".
  TImportOptions ImportOptions() const;

  TMainForm& Form;
};
