#pragma once
// The file list: one model and one selection shown in four view styles, an
// icon/list view for the first three and a details view with the columns.
#include "ui/FileListModel.h"

#include <QStackedWidget>
#include <vector>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QTreeView;

enum TViewStyle { vsLargeIcons = 0, vsSmallIcons = 1, vsList = 2, vsDetails = 3 };

class TFileListView : public QStackedWidget
{
  Q_OBJECT
public:
  explicit TFileListView(QWidget* parent = nullptr);

  TFileListModel& Model() { return *ListModel; }
  void SetViewStyle(int style);
  int ViewStyle() const { return Style; }
  QAbstractItemView* ActiveView() const;
  QListView* IconView() const { return Icons; }
  QTreeView* DetailsView() const { return Details; }
  QItemSelectionModel* Selection() const { return SelectionModel; }

  // True when the list (in whichever style) holds the window's focus.
  bool HoldsFocus() const;
  void FocusList();
  void SelectAll();
  void InvertSelection();
  // The selected records from the first position to the last.
  std::vector<TNodeData*> SelectedRecords() const;
  // As a click on the column's header: ascending, or reversed when the list
  // is sorted by it already.
  void SortBy(int column);
  void SortBy(int column, Qt::SortOrder order);
  // The time and mode columns at least as wide as their texts.
  void FitFixedColumns();
  // The icon views put every icon back in its grid place.
  void LineUpIcons();

signals:
  // Double click or Enter on a row.
  void Activated(TNodeData* record);
  // A right click on the list, in global coordinates.
  void PopupRequested(const QPoint& globalPos);

private:
  TFileListModel* ListModel;
  QItemSelectionModel* SelectionModel;
  QListView* Icons;
  QTreeView* Details;
  int Style = vsLargeIcons;
};
