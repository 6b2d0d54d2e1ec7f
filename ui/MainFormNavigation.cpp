// Going places: the tree's selection is the folder the list shows; Back,
// Forward, Up, the location bar, the filter, and what the status bar and the
// title say about the shown folder.
#include "ui/MainForm.h"

#include "discovery/VolumeFacts.h"
#include "volume/LinuxPartition.h"
#include "settings/Options.h"
#include "ui/Dialogs.h"
#include "ui/NodeFormat.h"
#include "ui/SizeText.h"
#include "ui/TreeNode.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

namespace {

// Finds the child node by the record's address, not its name, so it works only with the very
// record object the tree node holds. A null node or no match gives null, which ListView1Activated
// takes to mean that the entry is not a folder to enter.
QTreeWidgetItem* ChildHolding(QTreeWidgetItem* node, const TNodeData* record)
{
  for (int i = 0; node && i < node->childCount(); ++i)
    if (NodeData(node->child(i)) == record)
      return node->child(i);
  return nullptr;
}

QString Count(size_t n) { return n == 1 ? QStringLiteral("1 object") : QString("%1 objects").arg(n); }

} // namespace

void TMainForm::ConnectNavigation()
{
  // Moves are driven by the selection: the GoTo functions only select a node, and this handler is
  // what brings the list along.
  connect(TreeView1, &QTreeWidget::itemSelectionChanged, this,
          [this] { Run([this] { TreeView1Change(SelectedNode()); }); });
  connect(ListView1, &TFileListView::Activated, this,
          [this](TNodeData* record) { Run([&] { ListView1Activated(record); }); });
  connect(&ListView1->Model(), &TFileListModel::RowsChanged, this, [this] { UpdateStatus(); });
  connect(ListView1->Selection(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateStatus(); });
  connect(LocationEdit, &QLineEdit::returnPressed, this, [this] { Run([this] { GoToPath(LocationEdit->text()); }); });
  // The box index serves directly as a top-level tree index, which holds because UpdateVolumeBox
  // adds one entry per top node in tree order.
  connect(ComboBox1, &QComboBox::activated, this,
          [this](int index) { Run([this, index] { GoTo(TreeView1->topLevelItem(index)); }); });
  connect(FilterEdit, &QLineEdit::textChanged, this, [this](const QString& text) { ListView1->Model().SetFilter(text); });
}

void TMainForm::GoTo(QTreeWidgetItem* node)
{
  if (!node)
    return;
  for (QTreeWidgetItem* above = node->parent(); above; above = above->parent())
    above->setExpanded(true);
  TreeView1->scrollToItem(node);
  // Selecting an already selected node emits no selection change, so the handler has to be called
  // directly here.
  if (SelectedNode() == node && CurrentNode != node)
    TreeView1Change(node); // selected, but its reading failed before: try again
  else
    TreeView1->setCurrentItem(node);
}

// A location is a volume plus folder names, not a node pointer, so it can be followed after nodes
// were rebuilt. If the volume is no longer in the tree, node stays null and nothing moves.
void TMainForm::GoTo(const TLocation& location)
{
  QTreeWidgetItem* node = nullptr;
  for (int i = 0; i < TreeView1->topLevelItemCount() && !node; ++i)
    if (const TNodeData* record = NodeData(TreeView1->topLevelItem(i)); record && record->Volume == location.Volume)
      node = TreeView1->topLevelItem(i);
  // A folder gone since is left at the nearest one still there.
  for (const std::string& name : location.Names) {
    if (!node)
      break;
    // Children must be loaded before they can be searched by name.
    LoadNode(node);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < node->childCount() && !next; ++i)
      if (NodeData(node->child(i))->Name == name)
        next = node->child(i);
    if (!next)
      break;
    node = next;
  }
  GoTo(node);
}

void TMainForm::GoToPath(const QString& path)
{
  // Every path starts at the volume's root, with or without a leading slash: "/docs/../old" steps
  // to docs, back to the root, then to old.
  QTreeWidgetItem* node = CurrentNode;
  while (node && node->parent())
    node = node->parent();
  // With no folder shown, the volume chosen in the box is used; its index of -1, meaning no
  // choice, becomes 0, the first volume.
  if (!node)
    node = TreeView1->topLevelItem(std::max(0, ComboBox1->currentIndex()));
  if (!node)
    return;
  for (const QString& name : path.split('/', Qt::SkipEmptyParts)) {
    if (name == ".")
      continue;
    if (name == "..") {
      // At the root ".." stays where it is.
      if (node->parent())
        node = node->parent();
      continue;
    }
    LoadNode(node);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < node->childCount() && !next; ++i)
      if (node->child(i)->text(0) == name)
        next = node->child(i);
    if (!next) {
      UpdateLocation(); // the bar shows where the list still is
      Dialogs().Error("There is no folder '" + name + "' in " + PathText(LocationOf(node)) + ".");
      return;
    }
    node = next;
  }
  GoTo(node);
  ListView1->FocusList();
}

void TMainForm::Travel(std::vector<TLocation>& from, std::vector<TLocation>& to)
{
  if (from.empty())
    return;
  // Copied before pop_back, which destroys the element that back() refers to.
  const TLocation location = from.back();
  from.pop_back();
  // Must come before GoTo, while Shown still names the place being left. With A, B in from and C
  // shown, the move goes to B, leaves A in from and adds C to to.
  if (Shown.Volume)
    to.push_back(Shown);
  Travelling = true;
  try {
    GoTo(location);
  } catch (...) {
    // Cleared on failure too, or later ordinary moves would still count as travelling; the error
    // goes on to the caller.
    Travelling = false;
    throw;
  }
  Travelling = false;
}

void TMainForm::Back1Click() { Travel(BackStack, ForwardStack); }

void TMainForm::Forward1Click() { Travel(ForwardStack, BackStack); }

void TMainForm::Up1Click()
{
  if (CurrentNode && CurrentNode->parent())
    GoTo(CurrentNode->parent());
}

void TMainForm::Refresh1Click()
{
  QTreeWidgetItem* node = CurrentNode;
  if (!node)
    return;
  // Read before the reset, so that the folder can be opened again afterwards.
  const bool expanded = node->isExpanded();
  ResetNode(node);
  LoadNode(node);
  if (expanded)
    node->setExpanded(true);
}

void TMainForm::ListView1Activated(TNodeData* record)
{
  if (!record)
    return;
  if (QTreeWidgetItem* folder = ChildHolding(CurrentNode, record))
    return GoTo(folder);
  if (OpenEntry)
    OpenEntry(*record);
}

void TMainForm::UpdateStatus()
{
  if (!Opts) // closed: the options are saved and gone
    return;
  const TFileListModel& model = ListView1->Model();
  const std::vector<TNodeData*> selected = ListView1->SelectedRecords();
  // Totals cover the selection, or the whole list when nothing is selected. Directories count as
  // objects but add no bytes.
  const std::vector<TNodeData*>& counted = selected.empty() ? model.Records() : selected;
  uint64_t bytes = 0;
  for (const TNodeData* record : counted)
    if (!IsDirectoryMode(record->Mode))
      bytes += record->Size;
  const size_t listed = model.Records().size();
  StatusPanel0->setText(selected.empty() ? Count(listed)
                                         : QString("%1 of %2 selected").arg(selected.size()).arg(Count(listed)));
  StatusPanel1->setText(Options().HumanSizes ? SizeText(bytes) : QString("%1 bytes").arg(bytes));
  StatusPanel1->setToolTip(QString("%1 bytes").arg(bytes));
}

void TMainForm::UpdateLocation()
{
  const TNodeData* record = NodeData(CurrentNode);
  TLinuxPartition* volume = record ? record->Volume : nullptr;
  if (!volume || !volume->IsOpen()) {
    setWindowTitle("Zarnfeld");
    LocationEdit->clear();
    StatusFree->clear();
  } else {
    const QString path = PathText(LocationOf(CurrentNode));
    setWindowTitle(path + QString::fromUtf8(" \u2014 ") + QString::fromStdString(DescribeVolume(*volume).Name) +
                   QString::fromUtf8(" \u2014 Zarnfeld"));
    LocationEdit->setText(path);
    // Both factors are widened to 64 bits before multiplying: 2,000,000 free blocks of 4096 bytes
    // make 8,192,000,000 bytes, beyond 32 bits.
    StatusFree->setText(SizeText(uint64_t(volume->Groups().FreeBlockCount()) * uint64_t(volume->Geometry().BlockSize())) + " free");
  }
  UpdateVolumeBox();
  UpdateStatus();
  Action("Back1")->setEnabled(!BackStack.empty());
  Action("Forward1")->setEnabled(!ForwardStack.empty());
  Action("Up1")->setEnabled(CurrentNode && CurrentNode->parent());
}

void TMainForm::UpdateVolumeBox()
{
  // Clearing and refilling move the box's current index by themselves; the blocker keeps those
  // changes from being signalled.
  const QSignalBlocker blocker(ComboBox1);
  ComboBox1->clear();
  QTreeWidgetItem* top = CurrentNode;
  while (top && top->parent())
    top = top->parent();
  for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = TreeView1->topLevelItem(i);
    ComboBox1->addItem(node->icon(0), node->text(0));
    if (node == top)
      ComboBox1->setCurrentIndex(i);
  }
  // Qt selects the first item added to an empty box, so having no volume shown must be set
  // explicitly.
  if (!top)
    ComboBox1->setCurrentIndex(-1);
}
