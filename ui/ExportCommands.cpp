#include "ui/ExportCommands.h"

#include "engine/DebugLog.h"
#include "engine/EngineError.h"
#include "engine/platform/ErrorCodes.h"
#include "engine/platform/HostDirectory.h"
#include "files/INode.h"
#include "files/INodeRecord.h"
#include "transfer/ExportData.h"
#include "transfer/HostNames.h"
#include "ui/SavingDlg.h"
#include "ui/Dialogs.h"
#include "ui/MainForm.h"
#include "ui/NameOrder.h"
#include "ui/TreeNode.h"
#include "ui/UpdateBatch.h"

#include <QAction>
#include <QFile>
#include <QTreeWidget>
#include <algorithm>

namespace {

bool IsRegularFile(const TNodeData& data) { return (data.Mode & S_IFMT_MASK) == S_IFREG_TYPE; }

// An entry name that could lead outside the target folder is not exported.
bool ExportableName(const TNodeData& data)
{
  if (IsSafeHostName(data.Name))
    return true;
  std::string shown = data.Name;
  std::replace(shown.begin(), shown.end(), '\0', '?');
  DebugLog("Not exported: '" + shown + "' (inode " + std::to_string(data.InodeNumber) +
               ") cannot be a host file name",
           dlOff);
  return false;
}

std::string HostPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

} // namespace

TExportCommands::TExportCommands(TMainForm& form) : QObject(&form), Form(form), Chooser(form.Dialogs())
{
  setObjectName("ExportCommands");
  for (const char* item : {"Save1", "Save2", "MenuItem2"})
    Form.Bind(Form.Action(item), [this] { Save1Click(); });
  Form.Bind(Form.Action("ExportatText1"), [this] { ExportasText1Click(); });
}

void TExportCommands::Save1Click()
{
  if (Form.TreeHasFocus()) {
    QTreeWidgetItem* node = Form.TreeView1->currentItem();
    if (!node || !ExecuteDirDlg(Chooser))
      return;
    TUpdateBatch batch(Form.TreeView1);
    ExportDirectory(node, HostPath(GetDirectory(Chooser)));
  } else if (Form.ListHasFocus()) {
    ExportSelection(false);
  }
}

void TExportCommands::ExportasText1Click()
{
  if (Form.ListHasFocus())
    ExportSelection(true);
}

void TExportCommands::ExportSelection(bool asText)
{
  const std::vector<TNodeData*> selected = Form.ListView1->SelectedRecords();
  if (selected.size() == 1) {
    const TNodeData& data = *selected.front();
    if (!IsRegularFile(data)) {
      Form.Dialogs().Information("Can't handle anything but regular files at the moment");
      return;
    }
    const auto chosen = Form.Dialogs().SaveFile("Save As", NameText(data.Name), "All files|*.*");
    if (chosen)
      ExportFile(data, HostPath(*chosen), asText, nullptr);
    return;
  }
  if (!ExecuteDirDlg(Chooser))
    return;
  const std::string folder = HostPath(GetDirectory(Chooser));
  TSavingDlg dlg(&Form);
  dlg.BeginSaving(static_cast<int>(selected.size()));
  int saved = 0;
  for (const TNodeData* data : selected) {
    if (!IsRegularFile(*data) || !ExportableName(*data))
      continue;
    ExportFile(*data, HostChildPath(folder, data->Name), asText, &dlg);
    ++saved;
  }
  Form.Dialogs().Information(QString::number(saved) + " files saved");
}

void TExportCommands::ExportFile(const TNodeData& data, const std::string& hostFileName, bool asText, TSavingDlg* dlg,
                                 bool inFreshFolder)
{
  TINode inode(*data.Volume, data.InodeNumber);
  if (dlg) {
    ExportData(inode, hostFileName, dlg, asText, inFreshFolder);
    return;
  }
  TSavingDlg own(&Form);
  own.BeginSaving(1);
  ExportData(inode, hostFileName, &own, asText);
}

void TExportCommands::ExportDirectory(QTreeWidgetItem* node, const std::string& hostPath)
{
  Form.LoadNode(node);
  const TNodeData* data = NodeData(node);
  if (!data)
    return;
  // A volume's top node has no name: its target is the chosen folder itself,
  // which exists, and so it ends with the host's error like any existing one.
  if (node->parent() && !ExportableName(*data))
    return;
  // A corrupt volume may list a directory inside itself.
  if (std::find(DirectoriesBeingExported.begin(), DirectoriesBeingExported.end(), data->InodeNumber) !=
      DirectoriesBeingExported.end()) {
    DebugLog("Not exported: directory inode " + std::to_string(data->InodeNumber) + " lies within itself", dlOff);
    return;
  }

  const std::string target = HostChildPath(hostPath, data->Name);
  if (!HostCreateDirectory(target)) {
    const uint32_t code = GetLastError();
    throw EInOutError("Can't create the folder '" + target + "': " + HostErrorText(code), code);
  }
  if (!data->Files.empty()) {
    TSavingDlg dlg(&Form);
    dlg.BeginSaving(static_cast<int>(data->Files.size()));
    for (const auto& file : data->Files)
      if (IsRegularFile(*file) && ExportableName(*file))
        ExportFile(*file, HostChildPath(target, file->Name), false, &dlg, true);
  }
  DirectoriesBeingExported.push_back(data->InodeNumber);
  struct TPop
  {
    std::vector<uint32_t>& Path;
    ~TPop() { Path.pop_back(); }
  } pop{DirectoriesBeingExported};
  for (int i = 0; i < node->childCount(); ++i)
    ExportDirectory(node->child(i), target);
}
