#pragma once
// The file list's one model: rows are the cached records of the shown
// directory (its folders too, when they are listed), sorted by a column with
// the folders first, and filtered by a text the names contain; every view
// style shows this same model.
#include "ui/NodeData.h"

#include <QAbstractTableModel>
#include <QString>
#include <vector>

enum TFileColumn { fcName, fcSize, fcType, fcModified, fcUid, fcGid, fcAttributes, fcCount };

// How cells show sizes (times follow SetTimeForm).
struct TListForm
{
  bool HumanSizes = true;
};

class TFileListModel : public QAbstractTableModel
{
  Q_OBJECT
public:
  static constexpr int RecordRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  // Shows these records (owned elsewhere) in the current sort, filtered.
  void SetRecords(std::vector<TNodeData*> records);
  void Clear() { SetRecords({}); }
  TNodeData* Record(int row) const { return Rows.at(size_t(row)); }
  // The shown rows, in their order.
  const std::vector<TNodeData*>& Records() const { return Rows; }
  // Every record, shown or filtered out.
  size_t RecordCount() const { return All.size(); }

  // Names containing the text (case-insensitive) are shown; empty: all.
  void SetFilter(const QString& text);
  const QString& Filter() const { return FilterText; }
  int SortColumn() const { return Column; }
  Qt::SortOrder SortOrder() const { return Order; }
  void SetForm(const TListForm& form);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Names are renamed in place; the edit commands decide whether an edit box opens.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Keeps the selection on the same records.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
  // The shown rows changed: another folder, another filter or a sort.
  void RowsChanged();

private:
  struct TEntry
  {
    TNodeData* Record;
    QString Name;
    size_t NameRank; // position in name order
  };
  void SortAll();
  void ShowFiltered();

  std::vector<TEntry> All; // in the current sort
  std::vector<TNodeData*> Rows;
  std::vector<const TEntry*> RowEntries;
  QString FilterText;
  int Column = fcName;
  Qt::SortOrder Order = Qt::AscendingOrder;
  TListForm Form;
};
