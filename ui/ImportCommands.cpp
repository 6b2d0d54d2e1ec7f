/*
 * Brings host files and folders into the folder a tree node stands for. Each command opens the
 * volume and makes sure it is writable, settles what to import, and then runs ImportHostEntry
 * inside Durably with a progress dialog that lives as long as that one step. A TImportSession
 * carries the options and collects what was passed over. The node is reloaded after the writing,
 * so the tree and list show what the disk holds.
 */
#include "ui/ImportCommands.h"

#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "platform/HostDirectory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "settings/Options.h"
#include "transfer/HostNames.h"
#include "transfer/ImportData.h"
#include "ui/OpenDirDlg.h"
#include "ui/SavingDlg.h"
#include "ui/Dialogs.h"
#include "ui/Durably.h"
#include "ui/EditCommands.h"
#include "ui/MainForm.h"
#include "ui/TreeNode.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>
#include <sys/stat.h>

namespace {

// One progress dialog for a whole import; an import cannot be stopped.
class TImportProgress
{
public:
  explicit TImportProgress(QWidget* owner) : Dlg(owner)
  {
    Dlg.setWindowTitle("Importing...");
    Dlg.Label1->setText("Importing file");
    Dlg.AllowCancel(false);
    Dlg.BeginSaving(1);
  }
  TSavingDlg Dlg;
};

// What the import passed over, told once it is done.
void TellPassedOver(TMainForm& form, const TImportSession& session)
{
  if (session.PassedOver.Count() > 0)
    form.Dialogs().Information(QString::fromStdString(session.PassedOver.Sentence()));
}

// A top node never expanded opens now, and may turn out to be a volume that
// stays read-only.
bool OpenWritable(TLinuxPartition& volume)
{
  volume.Open();
  return volume.IsWritable();
}

} // namespace

// The actions are looked up by object name, so the form's menus must exist before this runs.
TImportCommands::TImportCommands(TMainForm& form) : QObject(&form), Form(form)
{
  setObjectName("ImportCommands");
  Form.Bind(Form.Action("Addfile1"), [this] { Addfile1Click(); });
  Form.Bind(Form.Action("ImportDirectory1"), [this] { ImportDirectory1Click(); });
}

void TImportCommands::Refresh(QTreeWidgetItem* node)
{
  // The expanded state is read before the node is reset and put back once it is loaded again.
  const bool expanded = node->isExpanded();
  Form.ResetNode(node);
  Form.LoadNode(node);
  if (expanded)
    node->setExpanded(true);
}

TImportOptions TImportCommands::ImportOptions() const
{
  TImportOptions options;
  options.Archive = Form.Options().ArchiveMode;
  return options;
}

void TImportCommands::Addfile1Click()
{
  QTreeWidgetItem* node = Form.CurrentNode; // the folder the list shows
  const TNodeData* data = NodeData(node);
  // Without a record, or on a volume that stays read-only, the command ends silently; ImportPaths
  // tells the user instead.
  if (!data || !OpenWritable(*data->Volume))
    return;
  TLinuxPartition& volume = *data->Volume;
  const auto chosen =
      Form.Dialogs().OpenFile("Import file", "all files (*.*)|*.*", QString::fromStdString(Form.Options().ImportFolder));
  if (!chosen)
    return;
  // The folder is remembered as soon as a file is chosen, even if that file is refused below.
  Form.Options().ImportFolder = QFileInfo(*chosen).absolutePath().toStdString();
  const std::string path = QFile::encodeName(*chosen).toStdString();
  uint32_t mode = 0;
  time_t mtime = 0;
  int64_t size = 0;
  // The exception leaves through the command's binding and becomes an error box in TMainForm::Run.
  if (!HostStatPath(path, &mode, &mtime, &size) || !S_ISREG(mode))
    throw EEngineError("'" + path + "' is not a regular file: only files can be imported");
  // The size is checked before Durably starts, so a file that does not fit is refused before its
  // import begins.
  CheckFileFitsVolume(volume, size, path, 0);
  bool created = false;
  TImportOptions options = ImportOptions();
  options.FollowNamedLinks = true; // the chooser named what the link leads to
  TImportSession session(options);
  Durably(volume, [&] {
    TImportProgress progress(&Form);
    created = ImportHostEntry(volume, data->InodeNumber, HostBaseName(path), path, &progress.Dlg, session) != 0;
  });
  // A result of 0 from ImportHostEntry means no entry was made, and the node is then left as it
  // is.
  if (created)
    Refresh(node);
}

void TImportCommands::ImportDirectory1Click()
{
  QTreeWidgetItem* node = Form.CurrentNode;
  const TNodeData* data = NodeData(node);
  if (!data || !OpenWritable(*data->Volume))
    return;
  TLinuxPartition& volume = *data->Volume;
  // The chooser works on the same ImportFolder option as Addfile1Click, so either command starts
  // where the other was left.
  TOpenDirDlg chooser(Form.Dialogs(), QString(), [this] { return &Form.Options().ImportFolder; });
  if (!ExecuteDirDlg(chooser))
    return;
  const QString directory = GetDirectory(chooser);
  const std::string path = QFile::encodeName(directory).toStdString();
  const std::string name = HostBaseName(path);
  // An empty base name stands for the host's root, which offers no name for the new directory.
  if (name.empty()) {
    Form.Dialogs().Error("The root of the host filesystem cannot be imported: choose a folder inside it.");
    return;
  }
  if (!Form.Dialogs().Confirm("Are you sure you want to import this directory '" + directory +
                                  "' into the directory '" + QFile::decodeName(name.c_str()) + "' ?",
                              TConfirmButtons::YesCancel))
    return;
  TImportOptions options = ImportOptions();
  options.FollowNamedLinks = true; // the chooser named what the link leads to
  TImportSession session(options);
  Durably(volume, [&] {
    TImportProgress progress(&Form);
    ImportHostEntry(volume, data->InodeNumber, name, path, &progress.Dlg, session);
  });
  Refresh(node);
  TellPassedOver(Form, session);
}

void TImportCommands::ImportPaths(QTreeWidgetItem* node, const QStringList& hostPaths)
{
  const TNodeData* data = NodeData(node);
  if (!data || !data->Volume || hostPaths.isEmpty())
    return;
  TLinuxPartition& volume = *data->Volume;
  if (!OpenWritable(volume)) {
    Form.Dialogs().Information(ReadOnlyVolumeText(volume));
    return;
  }
  // A top node has no parent and stands for the volume's root, so the question calls it "/".
  const QString folder = node->parent() ? node->text(0) : QString("/");
  const QString question =
      hostPaths.size() == 1
          ? "Are you sure you want to import '" + hostPaths.front() + "' into the directory '" + folder + "' ?"
          : QString("Are you sure you want to import these %1 items into the directory '%2' ?")
                .arg(hostPaths.size())
                .arg(folder);
  if (!Form.Dialogs().Confirm(question, TConfirmButtons::YesCancel))
    return;
  // One session serves all the paths, so what was passed over is told in a single box at the end.
  // FollowNamedLinks keeps its default here, unlike in the two commands with a chooser.
  TImportSession session(ImportOptions());
  for (const QString& hostPath : hostPaths) {
    const std::string path = QFile::encodeName(hostPath).toStdString();
    const std::string name = HostBaseName(path);
    if (name.empty())
      throw EEngineError("The root of the host filesystem cannot be imported: choose a folder inside it.");
    uint32_t mode = 0;
    time_t mtime = 0;
    int64_t size = 0;
    // The size check covers regular files; a folder, or a path that cannot be examined, goes
    // straight to ImportHostEntry.
    if (HostStatPath(path, &mode, &mtime, &size) && S_ISREG(mode))
      CheckFileFitsVolume(volume, size, path, 0);
    // Each path has its own Durably step and progress dialog, so an error at the third path comes
    // after the first two have finished theirs.
    Durably(volume, [&] {
      TImportProgress progress(&Form);
      ImportHostEntry(volume, data->InodeNumber, name, path, &progress.Dlg, session);
    });
  }
  Refresh(node);
  TellPassedOver(Form, session);
}
