// The view toggles and styles, options, about, popup enabling and properties.
#include "ui/MainForm.h"

#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "settings/Options.h"
#include "ui/AboutBox.h"
#include "ui/Dialogs.h"
#include "volume/ModeString.h"
#include "ui/PropertiesDlg.h"
#include "ui/TreeNode.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

// Each toggle flips its option; ApplyOptions then sets the check mark to it.
void TMainForm::Toolbar1Click()
{
  Options().ShowToolbar = !Options().ShowToolbar;
  ApplyOptions();
}

void TMainForm::Statusbar2Click()
{
  Options().ShowStatus = !Options().ShowStatus;
  ApplyOptions();
}

void TMainForm::Debug1Click()
{
  Options().ShowDebug = !Options().ShowDebug;
  ApplyOptions();
}

void TMainForm::SetViewStyle(int style)
{
  Options().ViewStyle = uint8_t(style);
  ApplyOptions();
}

void TMainForm::Options1Click()
{
  if (!Dialogs().ShowOptions(Options(), this))
    return;
  // A settings file with values that could not be read was left alone so
  // far: OK is the user saving the options over it.
  if (!Options().Problems().empty())
    Options().Save();
  ApplyOptions();
  // The list follows the new filters.
  if (CurrentNode)
    FillFileList(CurrentNode);
}

void TMainForm::About1Click()
{
  TAboutBox box(this);
  Dialogs().Exec(box);
}

void TMainForm::EnableWriteItems(QMenu* popup, QTreeWidgetItem* reference)
{
  const TNodeData* nodeData = NodeData(reference);
  const bool writable = nodeData && nodeData->Volume && nodeData->Volume->IsWritable();
  for (QAction* item : popup->actions())
    if (item->property("tag").toInt() == 1)
      item->setEnabled(writable);
}

void TMainForm::DirPopupMenuPopup() { EnableWriteItems(DirPopupMenu, SelectedNode()); }

void TMainForm::FilePopupMenuPopup() { EnableWriteItems(FilePopupMenu, CurrentNode); }

void TMainForm::Properties2Click()
{
  if (TreeHasFocus()) {
    QTreeWidgetItem* node = SelectedNode();
    TNodeData* nodeData = NodeData(node);
    if (!nodeData)
      return;
    const bool topNode = nodeData->InodeNumber == 2;
    if (topNode)
      LoadNode(node); // opens the volume, so its superblock is in memory
    TPropertiesDlg dialog(this);
    TLinuxPartition& volume = *nodeData->Volume;
    TINode inode(volume, nodeData->InodeNumber);
    const QString mode = QString::fromStdString(ModeString(nodeData->Mode));
    if (topNode)
      dialog.ShowProperties(Dialogs(), &volume.Geometry().Superblock(), &volume, mode, NameText(nodeData->Name), &inode);
    else
      dialog.ShowProperties(Dialogs(), nullptr, nullptr, mode, NameText(nodeData->Name), &inode);
  } else if (ListHasFocus()) {
    const std::vector<TNodeData*> selected = ListView1->SelectedRecords();
    if (selected.empty())
      return;
    const TNodeData& nodeData = *selected.front();
    TPropertiesDlg dialog(this);
    TINode inode(*nodeData.Volume, nodeData.InodeNumber);
    dialog.ShowProperties(Dialogs(), nullptr, nullptr, QString::fromStdString(ModeString(nodeData.Mode)),
                          NameText(nodeData.Name), &inode);
  }
}
