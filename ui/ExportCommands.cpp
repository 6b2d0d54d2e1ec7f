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
#include <QFile>
#include <QTreeWidget>

namespace {

bool IsRegularFile(const TNodeData& data) { return (data.Mode & S_IFMT_MASK) == S_IFREG_TYPE; }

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

  void FinishFolder(TLinuxPartition& volume, uint32_t n, const std::string& path) { Entries.FinishFolder(volume, n, path); }

  // The command's walk, and the files still being written after it.
  template <class Walk> bool Run(Walk walk) { return Entries.Run(walk); }

  // A list of entries into folder under one dialog; false when cancelled.
  template <class Files> bool ExportAll(const Files& files, const std::string& folder, TSavingDlg& dlg)
  {
    return Run([&] {
      for (const TNodeData* file : files)
        if (!Export(*file, folder, dlg))
          return false;
      return true;
    });
  }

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
// and a cancel there ends the walk.
class TExportCommands::TNodeTree
{
public:
  using TNode = QTreeWidgetItem*;

  explicit TNodeTree(TExportCommands& commands) : Commands(commands), Files(commands, false) {}

  const TNodeData* Entry(QTreeWidgetItem* node)
  {
    Commands.Form.LoadNode(node);
    return NodeData(node);
  }

  TLinuxPartition& Volume(QTreeWidgetItem* node) { return *NodeData(node)->Volume; }
  void MakeFolder(const std::string& path) { CreateHostFolder(path); }
  void FinishFolder(QTreeWidgetItem* node, uint32_t n, const std::string& path) { Files.FinishFolder(Volume(node), n, path); }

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
  TFileBatch& Batch() { return Files; }

private:
  TExportCommands& Commands;
  TFileBatch Files;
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

void TExportCommands::ExportSelection(bool asText)
{
  const std::vector<TNodeData*> selected = Form.ListView1->SelectedRecords();
  if (selected.size() == 1) {
    const TNodeData& data = *selected.front();
    if (!IsRegularFile(data)) {
      Form.Dialogs().Information("Can't handle anything but regular files at the moment");
      return;
    }
    // The host's own reading of the bytes: the file is named by the host.
    const QString suggested = QFile::decodeName(QByteArray(data.Name.data(), qsizetype(data.Name.size())));
    const auto chosen = Form.Dialogs().SaveFile("Save As", suggested, "All files|*.*");
    if (chosen)
      ExportFile(data, HostPath(*chosen), asText, nullptr);
    return;
  }
  if (!ExecuteDirDlg(Chooser))
    return;
  const std::string folder = HostPath(GetDirectory(Chooser));
  TSavingDlg dlg(&Form);
  dlg.BeginSaving(static_cast<int>(selected.size()));
  TFileBatch files(*this, asText);
  const bool finished = files.ExportAll(selected, folder, dlg);
  // A cancel stops the whole command; a file it cut short is gone.
  Form.Dialogs().Information(finished ? files.SavedText() : CancelledText(files.Saved));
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
  if (!files.empty()) {
    TSavingDlg dlg(&Form);
    dlg.BeginSaving(static_cast<int>(files.size()));
    TFileBatch batch(*this, false);
    if (!batch.ExportAll(files, hostFolder, dlg))
      return false;
  }
  TUpdateBatch batch(Form.TreeView1);
  for (QTreeWidgetItem* node : folders) {
    TNodeTree tree(*this);
    TTreePath path;
    if (!tree.Batch().Run([&] { return ::ExportDirectory(tree, node, hostFolder, path); }))
      return false;
  }
  return true;
}

void TExportCommands::ExportDirectory(QTreeWidgetItem* node, const std::string& hostPath)
{
  // A volume's top node has no name: its target is the chosen folder itself,
  // which exists, and so it ends with the host's error like any existing one.
  TNodeTree tree(*this);
  TTreePath path;
  if (!tree.Batch().Run([&] { return ::ExportDirectory(tree, node, hostPath, path, node->parent() != nullptr); }))
    Form.Dialogs().Information(CancelledText(tree.Batch().Saved));
  else if (tree.Batch().HasSummary())
    Form.Dialogs().Information(tree.Batch().SavedText());
}
