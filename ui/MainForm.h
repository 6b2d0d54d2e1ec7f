#pragma once
// The explorer's main window: the volumes and the options it owns, the tree
// and the file list, the debug log, and the commands of its menus. Commands
// that live elsewhere (export, import, edit) reach the window through the
// public members below and bind their actions with Bind.
#include "discovery/DiskService.h"
#include "discovery/ScanForPartitions.h"
#include "platform/DeviceTable.h"
#include "volume/DebugLog.h"
#include "volume/Messages.h"
#include "ui/FileListView.h"
#include "ui/Location.h"
#include "ui/NodeData.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class IDialogs;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TLinuxPartition;
class TEmptyTreeHint;
class TUDisks2Service;
class TOptions;

class TMainForm : public QMainWindow, private IDebugSink, private IMessages
{
  Q_OBJECT
public:
  // The window reaches every box and chooser through dialogs (not owned);
  // without one it shows the real ones.
  explicit TMainForm(IDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The start-up sequence: options, view, the window painted, the system
  // line, discovery and the write-support questions; then the image files
  // named on the command line.
  bool FormCreate(const QStringList& imagePaths = {});

  void Log(const std::string& message, int level);
  // Lines logged while a command runs reach the pane in one batch when it
  // ends, or before a box shows (a load at the high level logs tens of
  // thousands); this writes them now.
  void FlushLog();
  void ApplyOptions();
  void AddVolumeNode(TLinuxPartition& volume);
  // A volume node's text and tip: name, filesystem kind and size, whether
  // writable; again once the volume has opened.
  void ShowVolumeFacts(QTreeWidgetItem* node);
  // Drives that cannot be opened for lack of rights are listed in *refused
  // (with a log line each) instead of a box that ends the scan.
  int32_t ScanForPartitions(TVolumeList& volumes, std::vector<std::string>* refused = nullptr);
  // The disk service that lists and opens disks the user may not open
  // directly (by default UDisks2 on the system bus, made when first needed).
  void UseDiskService(std::unique_ptr<TUDisks2Service> service);
  // Open File once a path is chosen: a new image volume and its node.
  void OpenImage(const QString& path);
  // An image holding LUKS containers or LVM2 physical volumes: each
  // filesystem inside becomes a read-only volume node, passphrases asked for
  // through the dialogs. False when the image holds neither.
  bool OpenContainerImage(const QString& fullPath);

  // The tree and the list.
  void LoadNode(QTreeWidgetItem* node);
  void ResetNode(QTreeWidgetItem* node);
  void FillFileList(QTreeWidgetItem* node);
  // Shows no directory: an empty list, no CurrentNode, the counts of nothing.
  void EmptyFileList();
  // The tree's selected node (the list shows it), or none. A node that is
  // only current (the tree took the focus) is not selected.
  QTreeWidgetItem* SelectedNode() const;

  // Going places. Each selects the folder in the tree, so the list shows it;
  // every way there but Back and Forward is remembered for Back.
  void GoTo(QTreeWidgetItem* node);
  void GoTo(const TLocation& location);
  // "/docs/old" in the shown volume; ".." goes up. An unknown name says so.
  void GoToPath(const QString& path);
  void Back1Click();
  void Forward1Click();
  void Up1Click();
  // Reads the shown folder again from the volume.
  void Refresh1Click();
  // Double click or Enter in the list: a folder is entered, a file is
  // handed to OpenEntry.
  void ListView1Activated(TNodeData* record);
  // What opening a file does (nothing until a command installs itself).
  std::function<void(TNodeData&)> OpenEntry;

  // Runs one command: an error it does not catch shows the error box, and
  // the window waits for the next action.
  void Run(const std::function<void()>& command);
  // Binds an action to a command, through Run.
  void Bind(QAction* action, std::function<void()> command);
  QAction* Action(const QString& objectName) const;

  // Boxes show over an up-to-date log.
  IDialogs& Dialogs()
  {
    FlushLog();
    return *DialogsSeam;
  }
  TOptions& Options() { return *Opts; }
  bool TreeHasFocus() const;
  bool ListHasFocus() const;

  TVolumeList Volumes;
  QTreeWidgetItem* CurrentNode = nullptr;

  QToolBar* ToolbarPanel;
  QSplitter* AdvSplitter1;
  QSplitter* AdvSplitter2;
  QTreeWidget* TreeView1;
  TFileListView* ListView1;
  QPlainTextEdit* DebugMemo;
  QLabel* StatusPanel0;
  QLabel* StatusPanel1;
  QLabel* StatusFree; // "1.2 GiB free" on the shown volume
  QComboBox* ComboBox1; // the volumes; choosing one goes to its root
  QLineEdit* LocationEdit;
  QLineEdit* FilterEdit;
  QLabel* StatusNote; // "2 disks need authorization: Rescan to ask"
  TEmptyTreeHint* EmptyTreeHint;
  QMenu* FilePopupMenu;
  QMenu* DirPopupMenu;

  // Event handlers, named as in the window design.
  void OpenFile1Click();
  void RescanPartitions1Click();
  void Toolbar1Click();
  void Statusbar2Click();
  void Debug1Click();
  void SetViewStyle(int style); // the four view buttons and radio items
  void Options1Click();
  void About1Click();
  void Exit1Click();
  void DirPopupMenuPopup();
  void FilePopupMenuPopup();
  void TreeView1Expanding(QTreeWidgetItem* node);
  void TreeView1Change(QTreeWidgetItem* node);
  void SelectAll1Click();
  void InvertSelection1Click();
  void Properties2Click();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void Log(const std::string& line) override; // the engine's lines, already filtered
  void Error(const std::string& text) override;
  void Information(const std::string& text) override;

  void CreateMenus();
  void CreateFilterBar(QWidget* listPane);
  void ConnectNavigation();
  // Status bar, title and location bar follow the list.
  // Back or Forward: to the last place of one list, the place left onto the other.
  void Travel(std::vector<TLocation>& from, std::vector<TLocation>& to);
  void UpdateStatus();
  void UpdateLocation();
  void UpdateVolumeBox();
  void UpdateRecentImages();
  void NoteRecentImage(const QString& path);
  // Sizes, times and sort as the options say.
  void ApplyListOptions();
  void RestoreWindowState();
  void SaveWindowState();
  void CreateToolbar();
  void CreateClientArea();
  QAction* NewAction(const QString& name, const QString& caption, QMenu* menu, bool writeItem = false);
  void EnableWriteItems(QMenu* popup, QTreeWidgetItem* reference);
  void AskWriteSupport(TLinuxPartition& volume, const QString& question);
  // A box naming the settings file and every value of it that could not be read.
  void ReportSettingsProblems();
  // The status bar's note on disks that could not be opened (none: no note).
  void NoteRefusedDisks(const std::vector<std::string>& refused);
  // The partitions of refused disks as the disk service lists them (opened
  // through it, asking for authorization, once expanded); the disks so
  // listed leave refused.
  void ListRefusedDisks(std::vector<std::string>& refused);
  const TServiceBlock* ServiceBlockOf(const TLinuxPartition& volume) const;
  // Forgets the volumes and what the disk service said of them.
  void ClearVolumes();
  // The hint in an empty tree, shown exactly while no volume is listed.
  void UpdateEmptyTreeHint();
  // The top node of an image file already open, by its real path.
  QTreeWidgetItem* ImageNode(const QString& imagePath) const;
  void FormClose();

  std::unique_ptr<IDialogs> OwnDialogs;
  IDialogs* DialogsSeam;
  std::unique_ptr<TOptions> Opts;
  std::unique_ptr<TUDisks2Service> DiskService;
  IDeviceBroker* PreviousBroker = nullptr;
  std::map<const TLinuxPartition*, TServiceBlock> ServiceBlocks;
  QActionGroup* ViewStyleGroup = nullptr;
  IDebugSink* PreviousSink = nullptr;
  IMessages* PreviousMessages = nullptr;
  bool Closed = false;
  // While nodes are reset the selection moves through nodes about to go:
  // the list follows it only once the tree is whole.
  int Resetting = 0;
  TLocation Shown; // where the list is (also while a reset empties it)
  std::vector<TLocation> BackStack, ForwardStack;
  bool Travelling = false; // going Back or Forward: no new history
  QMenu* RecentMenu = nullptr;
  QStringList PendingLines;
  int CommandDepth = 0; // commands in Run, which batch their log lines
};
