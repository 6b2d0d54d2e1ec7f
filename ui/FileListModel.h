#pragma once
// The file list's one model: rows are the cached records of the shown
// directory, kept sorted by name; every view style shows this same model.
#include "ui/NodeData.h"

#include <QAbstractTableModel>
#include <vector>

enum TFileColumn { fcName, fcSize, fcType, fcModified, fcUid, fcGid, fcAttributes, fcCount };

class TFileListModel : public QAbstractTableModel
{
  Q_OBJECT
public:
  static constexpr int RecordRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  // Shows these records (owned elsewhere), sorted by name.
  void SetRecords(std::vector<TNodeData*> records);
  void Clear() { SetRecords({}); }
  TNodeData* Record(int row) const { return Rows.at(size_t(row)); }
  const std::vector<TNodeData*>& Records() const { return Rows; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Names are renamed in place; the edit commands decide whether an edit box opens.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  std::vector<TNodeData*> Rows;
};
