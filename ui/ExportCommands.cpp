#include "ui/ExportCommands.h"

#include "platform/HostDirectory.h"
#include "files/INode.h"
#include "files/INodeRecord.h"
#include "settings/Options.h"
#include "transfer/EntryExport.h"
#include "transfer/ExportData.h"
#include "transfer/HostNames.h"
#include "transfer/TreeExport.h"
#include "ui/SavingDlg.h"
#include "ui/Dialogs.h"
#include "ui/MainForm.h"
#include "ui/NameOrder.h"
#include "ui/TreeNode.h"
#include "ui/UpdateBatch.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

namespace {

bool IsRegularFile(const TNodeData& data) { return (data.Mode & S_IFMT_MASK) == S_IFREG_TYPE; }
bool IsFolder(const TNodeData& data) { return (data.Mode & S_IFMT_MASK) == S_IFDIR_TYPE; }

std::string HostPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString CancelledText(int saved) { return QString::number(saved) + " files saved; the command was cancelled"; }

} // namespace

// One command's entries going into host folders: an entry asks before it
// takes the place of something already there (an "all" answer holds for the
// rest of the command), the files saved are counted, and what the export does
// not make (links, fifos, devices and sockets, unless the option keeps links,
// owners and special files) is counted for the closing box.
class TExportCommands::TFileBatch
{
public:
  TFileBatch(TExportCommands& commands, bool asText)
    : Commands(commands), Entries(commands.Form.Options().ArchiveMode, asText, nullptr)
  {
  }

  // Entries with a name the host can take; false when the command is
  // cancelled, at the question or during the copy.
  bool Export(const TNodeData& file, const std::string& folder, TSavingDlg& dlg)
  {
    if (!ExportableName(file.Name, file.InodeNumber))
      return true;
    const std::string target = HostChildPath(folder, file.Name);
    Entries.SetProgress(&dlg);
    if (!Entries.Makes(static_cast<uint16_t>(file.Mode)))
      return Entries.Export(*file.Volume, file.InodeNumber, target); // counted only
    switch (Answer(target)) {
    case TReplaceAnswer::Skip: return true;
    case TReplaceAnswer::Cancel: return false;
    default: break;
    }
    if (!Entries.Export(*file.Volume, file.InodeNumber, target))
      return false;
    ++Saved;
    return true;
  }

  void FinishFolder(TLinuxPartition& volume, TINodeNo n, const std::string& path) { Entries.FinishFolder(volume, n, path); }

  // The command's walk, and the files still being written after it.
  template <class Walk> bool Run(Walk walk) { return Entries.Run(walk); }

  bool Makes(uint16_t mode) const { return Entries.Makes(mode); }

  // "N files saved", and what was passed over or not kept, if anything.
  QString SavedText() const
  {
    QString text = QString::number(Saved) + " files saved";
    for (const std::string& line : Entries.Summary())
      text += "\n" + QString::fromStdString(line);
    return text;
  }
  bool HasSummary() const { return !Entries.Summary().empty(); }

  int Saved = 0;

private:
  // Replace, Skip or Cancel.
  TReplaceAnswer Answer(const std::string& target)
  {
    Entries.Await(target);
    if (!HostEntryExists(target))
      return TReplaceAnswer::Replace;
    if (!ReplaceRest && !SkipRest) {
      const TReplaceAnswer answer = Commands.Form.Dialogs().AskReplace(
        "'" + QFile::decodeName(QByteArray::fromStdString(target)) + "' already exists.\nDo you want to replace it?");
      ReplaceRest = answer == TReplaceAnswer::ReplaceAll;
      SkipRest = answer == TReplaceAnswer::SkipAll;
      if (!ReplaceRest && !SkipRest)
        return answer;
    }
    return ReplaceRest ? TReplaceAnswer::Replace : TReplaceAnswer::Skip;
  }

  TExportCommands& Commands;
  TEntryExport Entries;
  bool ReplaceRest = false, SkipRest = false;
};

// The tree as the window holds it, for the export walk: a directory is
// listed when it is reached, its files go out under one progress dialog,
// and a cancel there ends the walk. What it saves and passes over is counted
// by the command's batch.
class TExportCommands::TNodeTree
{
public:
  using TNode = QTreeWidgetItem*;

  TNodeTree(TExportCommands& commands, TFileBatch& files) : Commands(commands), Files(files) {}

  const TNodeData* Entry(QTreeWidgetItem* node)
  {
    Commands.Form.LoadNode(node);
    return NodeData(node);
  }

  TLinuxPartition& Volume(QTreeWidgetItem* node) { return *NodeData(node)->Volume; }
  void MakeFolder(const std::string& path) { CreateHostFolder(path); }
  void FinishFolder(QTreeWidgetItem* node, TINodeNo n, const std::string& path) { Files.FinishFolder(Volume(node), n, path); }

  std::vector<QTreeWidgetItem*> ExportFiles(QTreeWidgetItem* node, const std::string& folder)
  {
    const TNodeData& data = *NodeData(node);
    if (!data.Files.empty()) {
      TSavingDlg dlg(&Commands.Form);
      dlg.BeginSaving(static_cast<int>(data.Files.size()));
      for (const auto& file : data.Files)
        if (!Files.Export(*file, folder, dlg)) {
          WasCancelled = true;
          return {};
        }
    }
    std::vector<QTreeWidgetItem*> directories;
    for (int i = 0; i < node->childCount(); ++i)
      directories.push_back(node->child(i));
    return directories;
  }

  bool Cancelled() const { return WasCancelled; }

private:
  TExportCommands& Commands;
  TFileBatch& Files;
  bool WasCancelled = false;
};

TExportCommands::TExportCommands(TMainForm& form)
  : QObject(&form), Form(form), Chooser(form.Dialogs(), QString(), [&form] { return &form.Options().ExportFolder; })
{
  setObjectName("ExportCommands");
  for (const char* item : {"Save1", "Save2", "MenuItem2"})
    Form.Bind(Form.Action(item), [this] { Save1Click(); });
  Form.Bind(Form.Action("ExportatText1"), [this] { ExportasText1Click(); });
}

void TExportCommands::Save1Click()
{
  if (Form.TreeHasFocus()) {
    QTreeWidgetItem* node = Form.SelectedNode();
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

TListEntries TExportCommands::SelectedEntries() const
{
  TListEntries entries;
  for (const TNodeData* record : Form.ListView1->SelectedRecords()) {
    if (!IsFolder(*record))
      entries.Files.push_back(record);
    else if (QTreeWidgetItem* node = ChildNodeOf(Form.CurrentNode, record))
      entries.Folders.push_back(node);
  }
  return entries;
}

void TExportCommands::ExportSelection(bool asText)
{
  const TListEntries entries = SelectedEntries();
  const int selected = static_cast<int>(entries.Files.size() + entries.Folders.size());
  TFileBatch batch(*this, asText);
  if (selected == 1 && entries.Folders.empty()) {
    const TNodeData& data = *entries.Files.front();
    if (IsRegularFile(data)) {
      SaveAs(data, asText);
      return;
    }
    // A link, fifo or device goes out only where the option keeps them.
    if (!batch.Makes(data.Mode)) {
      Form.Dialogs().Information("Can't handle anything but regular files at the moment");
      return;
    }
  }
  if (!ExecuteDirDlg(Chooser))
    return;
  const bool finished = ExportInto(batch, entries, HostPath(GetDirectory(Chooser)), selected);
  // A cancel stops the whole command; a file it cut short is gone.
  Form.Dialogs().Information(finished ? batch.SavedText() : CancelledText(batch.Saved));
}

// One file under a name the user gives, in the folder exports went last.
void TExportCommands::SaveAs(const TNodeData& file, bool asText)
{
  // The host's own reading of the bytes: the file is named by the host.
  const QString suggested = QFile::decodeName(QByteArray(file.Name.data(), qsizetype(file.Name.size())));
  const auto chosen =
    Form.Dialogs().SaveFile("Save As", QDir(Chooser.StartFolder()).filePath(suggested), "All files|*.*");
  if (!chosen)
    return;
  Chooser.Remember(QFileInfo(*chosen).absolutePath());
  ExportFile(file, HostPath(*chosen), asText, nullptr);
}

// The files under one progress dialog, then each folder as a tree; false
// when the user cancelled.
bool TExportCommands::ExportInto(TFileBatch& batch, const TListEntries& entries, const std::string& hostFolder,
                                 int selected)
{
  return batch.Run([&] {
    if (!entries.Files.empty() || entries.Folders.empty()) {
      TSavingDlg dlg(&Form);
      dlg.BeginSaving(selected);
      for (const TNodeData* file : entries.Files)
        if (!batch.Export(*file, hostFolder, dlg))
          return false;
    }
    TUpdateBatch update(Form.TreeView1);
    for (QTreeWidgetItem* node : entries.Folders) {
      TNodeTree tree(*this, batch);
      TTreePath path;
      if (!::ExportDirectory(tree, node, hostFolder, path))
        return false;
    }
    return true;
  });
}

bool TExportCommands::ExportFile(const TNodeData& data, const std::string& hostFileName, bool asText, TSavingDlg* dlg)
{
  TINode inode(*data.Volume, data.InodeNumber);
  if (dlg) {
    return ExportData(inode, hostFileName, dlg, asText);
  }
  TSavingDlg own(&Form);
  own.BeginSaving(1);
  return ExportData(inode, hostFileName, &own, asText);
}

bool TExportCommands::ExportEntries(const std::vector<const TNodeData*>& files,
                                    const std::vector<QTreeWidgetItem*>& folders, const std::string& hostFolder)
{
  TFileBatch batch(*this, false);
  return ExportInto(batch, {files, folders}, hostFolder, static_cast<int>(files.size()));
}

void TExportCommands::ExportDirectory(QTreeWidgetItem* node, const std::string& hostPath)
{
  // A volume's top node has no name: its target is the chosen folder itself,
  // which exists, and so it ends with the host's error like any existing one.
  TFileBatch batch(*this, false);
  TNodeTree tree(*this, batch);
  TTreePath path;
  if (!batch.Run([&] { return ::ExportDirectory(tree, node, hostPath, path, node->parent() != nullptr); }))
    Form.Dialogs().Information(CancelledText(batch.Saved));
  else if (batch.HasSummary())
    Form.Dialogs().Information(batch.SavedText());
}
