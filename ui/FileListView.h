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

signals:
  // A right click on the list, in global coordinates.
  void PopupRequested(const QPoint& globalPos);

private:
  TFileListModel* ListModel;
  QItemSelectionModel* SelectionModel;
  QListView* Icons;
  QTreeView* Details;
  int Style = vsLargeIcons;
};
