#pragma once
// The export commands of the main window: one file under a chosen name, the
// selected files, or a directory tree, into a host folder.
#include "ui/OpenDirDlg.h"

#include <QObject>
#include <string>
#include <vector>

class QTreeWidgetItem;
class TMainForm;
class TSavingDlg;
struct TNodeData;

// Entries of the list that go out together: the folders as their tree nodes,
// which export as trees; every other entry as its record.
struct TListEntries
{
  std::vector<const TNodeData*> Files;
  std::vector<QTreeWidgetItem*> Folders;
};

class TExportCommands : public QObject
{
  Q_OBJECT

public:
  // Binds "&Save As...", "&Export file", "&Export Directory" and "Export as &Text".
  explicit TExportCommands(TMainForm& form);

  void Save1Click();
  void ExportasText1Click();
  // Without a dialog the file gets a progress dialog of its own.
  // False when the user cancelled.
  bool ExportFile(const TNodeData& data, const std::string& hostFileName, bool asText, TSavingDlg* dlg);
  void ExportDirectory(QTreeWidgetItem* node, const std::string& hostPath);
  // Files and folders into an existing host folder, asking nothing (a drag
  // out). False when the user cancelled.
  bool ExportEntries(const std::vector<const TNodeData*>& files, const std::vector<QTreeWidgetItem*>& folders,
                     const std::string& hostFolder);
  // What is selected in the list, in list order.
  TListEntries SelectedEntries() const;

  // The chooser all export commands share: it opens where it was left.
  TOpenDirDlg& DirDlg() { return Chooser; }

private:
  class TFileBatch;
  class TNodeTree;
  void ExportSelection(bool asText);
  void SaveAs(const TNodeData& file, bool asText);
  bool ExportInto(TFileBatch& batch, const TListEntries& entries, const std::string& hostFolder, int selected);

  TMainForm& Form;
  TOpenDirDlg Chooser;
};
