/*
 * Shows one file list as icons or as a details table, by stacking two Qt views that share a single
 * model and a single selection model. Switching the style therefore keeps the selection, and the
 * selection methods need not care which view made it. ActiveView picks the view from Style, so
 * SetViewStyle stores that before it hands the focus back. Sorting goes through the details header
 * even while icons are shown: SortBy moves its indicator, and the header has the model sorted for
 * both.
 */
#include "ui/FileListView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

#include "ui/FocusHighlight.h"
#include "ui/TimeText.h"

TFileListView::TFileListView(QWidget* parent)
  : QStackedWidget(parent),
    ListModel(new TFileListModel(this)),
    SelectionModel(new QItemSelectionModel(ListModel, this)),
    Icons(new QListView(this)),
    Details(new QTreeView(this))
{
  setObjectName("ListView1");
  Icons->setObjectName("ListView1Icons");
  Details->setObjectName("ListView1Details");

  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(Icons), static_cast<QAbstractItemView*>(Details)}) {
    view->setModel(ListModel);
    // setModel gives the view a selection model of its own, and setSelectionModel does not delete
    // the one it replaces, so it is remembered here and deleted once unused.
    QItemSelectionModel* own = view->selectionModel();
    view->setSelectionModel(SelectionModel);
    delete own;
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The model marks names as editable; with no triggers, an edit box opens only by an explicit
    // call.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Scroll areas report this position in viewport coordinates, hence the mapping through the
    // viewport.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { emit PopupRequested(view->viewport()->mapToGlobal(pos)); });
    connect(view, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { emit Activated(ListModel->Record(index.row())); });
    ShowFocusInSelection(view);
    addWidget(view);
  }

  Icons->setResizeMode(QListView::Adjust);
  // Icon mode would otherwise let the icons be dragged about; a movement set explicitly survives
  // later setViewMode calls.
  Icons->setMovement(QListView::Static);
  Icons->setLayoutMode(QListView::Batched);
  Icons->setBatchSize(500);

  Details->setRootIsDecorated(false);
  Details->setItemsExpandable(false);
  // Lets the tree measure one row for all, which needs every row to be equally high.
  Details->setUniformRowHeights(true);
  Details->setAllColumnsShowFocus(true);
  QHeaderView* header = Details->header();
  // Set first, because enabling sorting sorts at once by the current indicator, whose default
  // order is descending.
  header->setSortIndicator(fcName, Qt::AscendingOrder);
  Details->setSortingEnabled(true); // a header click sorts the model
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  const int widths[fcCount] = {150, 100, 100, 100, header->defaultSectionSize(), header->defaultSectionSize(), 70};
  for (int column = 0; column < fcCount; ++column)
    header->resizeSection(column, widths[column]);
  FitFixedColumns();

  SetViewStyle(vsLargeIcons);
}

void TFileListView::SetViewStyle(int style)
{
  Style = style;
  // Asked before the switch, since hiding the current page takes the focus away from it.
  const bool hadFocus = HoldsFocus();
  switch (style) {
  case vsSmallIcons:
    Icons->setViewMode(QListView::ListMode);
    Icons->setFlow(QListView::LeftToRight);
    Icons->setWrapping(true);
    Icons->setIconSize(QSize(16, 16));
    Icons->setGridSize(QSize(150, 22));
    setCurrentWidget(Icons);
    break;
  case vsList:
    Icons->setViewMode(QListView::ListMode);
    Icons->setFlow(QListView::TopToBottom);
    Icons->setWrapping(true);
    Icons->setIconSize(QSize(16, 16));
    // An empty size turns the grid off, undoing the one another icon style may have set.
    Icons->setGridSize(QSize());
    setCurrentWidget(Icons);
    break;
  case vsDetails:
    Details->setIconSize(QSize(16, 16));
    setCurrentWidget(Details);
    break;
  default: // large icons, also for a style the program does not know
    Icons->setViewMode(QListView::IconMode);
    Icons->setFlow(QListView::LeftToRight);
    Icons->setWrapping(true);
    Icons->setIconSize(QSize(32, 32));
    Icons->setGridSize(QSize(96, 64));
    Icons->setWordWrap(true);
    setCurrentWidget(Icons);
    break;
  }
  if (hadFocus)
    FocusList();
}

QAbstractItemView* TFileListView::ActiveView() const
{
  return Style == vsDetails ? static_cast<QAbstractItemView*>(Details) : static_cast<QAbstractItemView*>(Icons);
}

bool TFileListView::HoldsFocus() const
{
  // A window remembers its focus widget while it is inactive, so this also answers correctly then.
  const QWidget* focus = window()->focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

void TFileListView::FocusList() { ActiveView()->setFocus(Qt::OtherFocusReason); }

void TFileListView::SelectAll()
{
  FocusList();
  ActiveView()->selectAll();
}

void TFileListView::InvertSelection()
{
  FocusList();
  // Flags are kept per row, as a row may be selected in one column or in all. With rows 1 and 3 of
  // five selected, rows 0, 2 and 4 are selected across all columns, and ClearAndSelect drops the
  // old two.
  std::vector<bool> selected(size_t(ListModel->rowCount()), false);
  for (const QModelIndex& index : SelectionModel->selectedIndexes())
    selected[size_t(index.row())] = true;
  QItemSelection inverted;
  for (size_t row = 0; row < selected.size(); ++row)
    if (!selected[row])
      inverted.select(ListModel->index(int(row), 0), ListModel->index(int(row), fcCount - 1));
  SelectionModel->select(inverted, QItemSelectionModel::ClearAndSelect);
}

std::vector<TNodeData*> TFileListView::SelectedRecords() const
{
  std::vector<int> rows;
  // Rows, not whole-row selections: the icon views select the name column only.
  for (const QModelIndex& index : SelectionModel->selectedIndexes())
    rows.push_back(index.row());
  // std::unique removes only neighbours, hence the sort, which also puts the records in display
  // order. A row selected across seven columns arrives as seven equal numbers and leaves as one.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<TNodeData*> records;
  for (int row : rows)
    records.push_back(ListModel->Record(row));
  return records;
}

void TFileListView::FitFixedColumns()
{
  // The time and the mode have a fixed form: their columns take the whole
  // text however large the font, as the designed widths assume a small one.
  // The widest time: two-digit day, month, hour and minute, in the evening.
  // One character more than the margins: text widths are fractional, and a
  // cell exactly as wide as its text may elide it.
  const QFontMetrics metrics(Details->font());
  // With a frame margin of 2 and an average character 7 pixels wide, this is 2 * 3 + 7 = 13.
  const int margins = 2 * (Details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Details) + 1) +
                      metrics.averageCharWidth();
  QHeaderView* header = Details->header();
  const int time = metrics.horizontalAdvance(TimeText(1766436480)) + margins; // 2025-12-22 20:48 UTC
  // Columns are only widened: one of 100 stays for a need of 90 and grows for a need of 130.
  header->resizeSection(fcModified, std::max(header->sectionSize(fcModified), time));
  const int mode = metrics.horizontalAdvance("drwxrwxrwx") + margins;
  header->resizeSection(fcAttributes, std::max(header->sectionSize(fcAttributes), mode));
}

void TFileListView::SortBy(int column)
{
  // Only a column already sorted ascending turns descending; another column, or a descending one,
  // starts ascending.
  const bool again = ListModel->SortColumn() == column && ListModel->SortOrder() == Qt::AscendingOrder;
  SortBy(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFileListView::SortBy(int column, Qt::SortOrder order)
{
  // The header shows the sort in the details view and sorts the model.
  Details->header()->setSortIndicator(column, order);
}

void TFileListView::LineUpIcons() { Icons->doItemsLayout(); }
