/*
 * Turns a folder's records into table rows for the views. SetRecords fills All with entries that
 * carry a display name and a name rank, SortAll orders them, and ShowFiltered puts those that pass
 * the filter into Rows and RowEntries, from which rowCount and data answer. A new filter repeats
 * only the last step, a new sort the last two. RowEntries points into All, so ShowFiltered has to
 * run after every change to All.
 */
#include "ui/FileListModel.h"

#include "ui/NameOrder.h"
#include "ui/NodeFormat.h"
#include "ui/NodeIcons.h"
#include "ui/SizeText.h"
#include "ui/TimeText.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <unordered_map>

namespace {

// Indexed by TFileColumn, so the texts must keep the enum's order.
const char* const Headers[fcCount] = {"Name", "Size", "Type", "Modified", "UID", "GID", "Attributes"};

bool IsFolder(const TNodeData& record) { return IsDirectoryMode(record.Mode); }

QString CellText(const TNodeData& record, const QString& name, int column, const TListForm& form)
{
  switch (column) {
  case fcName: return name;
  case fcSize:
    if (IsFolder(record))
      return {};
    return form.HumanSizes ? SizeText(record.Size) : QString::number(record.Size);
  case fcType: return IsFolder(record) ? QStringLiteral("folder") : QString::fromStdString(TypeText(record.Mode));
  case fcModified: return TimeText(record.MTime);
  case fcUid: return QString::number(record.Uid);
  case fcGid: return QString::number(record.Gid);
  case fcAttributes: return QString::fromStdString(ModeString(record.Mode));
  }
  return {};
}

Qt::Alignment ColumnAlignment(int column)
{
  return Qt::AlignVCenter | ((column == fcSize || column == fcAttributes) ? Qt::AlignRight : Qt::AlignLeft);
}

// The type texts' alphabetical place, by file-type bits.
int TypeRank(uint16_t mode)
{
  // Worked out once, on the first call. A rank is the number of texts that sort before this one,
  // so equal texts share a rank and fall back to name order. Mode 0x81A4 has the type bits 0x8000,
  // and shifting them by 12 picks slot 8. Slot 4, the directories, gets an empty text because
  // CellText has its own word for them.
  static const std::array<int, 16> ranks = [] {
    std::array<std::string, 16> texts;
    for (uint16_t bits = 0; bits < 16; ++bits)
      texts[bits] = bits == 4 ? std::string() : TypeText(uint16_t(bits << 12));
    std::array<int, 16> r{};
    for (size_t i = 0; i < 16; ++i)
      r[i] = int(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t < texts[i]; }));
    return r;
  }();
  return ranks[FileTypeBits(mode) >> 12];
}

template <typename T> int Compare(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// The column's own order of two records of the same kind (folder or not).
int CompareBy(int column, const TNodeData& a, const TNodeData& b)
{
  switch (column) {
  // Folders show no size, so they tie here and SortAll leaves them in name order.
  case fcSize: return IsFolder(a) ? 0 : Compare(a.Size, b.Size);
  case fcType: return Compare(TypeRank(a.Mode), TypeRank(b.Mode));
  case fcModified: return Compare(a.MTime, b.MTime);
  case fcUid: return Compare(a.Uid, b.Uid);
  case fcGid: return Compare(a.Gid, b.Gid);
  case fcAttributes: return Compare(ModeString(a.Mode), ModeString(b.Mode));
  }
  return 0;
}

} // namespace

void TFileListModel::SetRecords(std::vector<TNodeData*> records)
{
  std::vector<QString> names;
  names.reserve(records.size());
  for (const TNodeData* record : records)
    names.push_back(NameText(record->Name));
  const std::vector<size_t> order = NameOrder(names);

  beginResetModel();
  All.clear();
  All.reserve(records.size());
  // The position in the order becomes the rank: {2, 0, 1} gives record 2 rank 0, record 0 rank 1
  // and record 1 rank 2. Names are moved out, so an index must not occur twice.
  for (size_t rank = 0; rank < order.size(); ++rank)
    All.push_back({records[order[rank]], std::move(names[order[rank]]), rank});
  SortAll();
  ShowFiltered();
  endResetModel();
  emit RowsChanged();
}

void TFileListModel::SortAll()
{
  // Folders first in either order; equal keys in name order, reversed with the rest.
  const bool descending = Order == Qt::DescendingOrder;
  std::sort(All.begin(), All.end(), [&](const TEntry& a, const TEntry& b) {
    const bool folderA = IsFolder(*a.Record);
    if (folderA != IsFolder(*b.Record))
      return folderA;
    int c = CompareBy(Column, *a.Record, *b.Record);
    if (c == 0)
      c = Compare(a.NameRank, b.NameRank);
    // Ranks differ between entries, so c is zero only when an entry meets itself, and both tests
    // then give false as std::sort requires. Negating the ascending result would not.
    return descending ? c > 0 : c < 0;
  });
}

void TFileListModel::ShowFiltered()
{
  Rows.clear();
  RowEntries.clear();
  Rows.reserve(All.size());
  RowEntries.reserve(All.size());
  for (const TEntry& entry : All)
    if (FilterText.isEmpty() || entry.Name.contains(FilterText, Qt::CaseInsensitive)) {
      Rows.push_back(entry.Record);
      RowEntries.push_back(&entry);
    }
}

void TFileListModel::SetFilter(const QString& text)
{
  // A reset makes the views drop their selection, so an unchanged text must not cause one.
  if (text == FilterText)
    return;
  beginResetModel();
  FilterText = text;
  ShowFiltered();
  endResetModel();
  emit RowsChanged();
}

void TFileListModel::SetForm(const TListForm& form)
{
  Form = form;
  // With no rows the last index would lie in row -1.
  if (!Rows.empty())
    emit dataChanged(index(0, 0), index(rowCount() - 1, fcCount - 1));
}

void TFileListModel::sort(int column, Qt::SortOrder order)
{
  if (column < 0 || column >= fcCount)
    return;
  // Sent before the persistent indexes are read, because selection models and views may create
  // theirs in answer to it.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // Row numbers are about to change, so each persistent index is remembered by its record. If the
  // record in row 0 lands in row 3, its index moves there and keeps its column. The filter stays
  // the same, so every remembered record is still shown and at() finds it.
  std::vector<TNodeData*> records;
  for (const QModelIndex& index : before)
    records.push_back(Rows[size_t(index.row())]);
  Column = column;
  Order = order;
  SortAll();
  ShowFiltered();
  std::unordered_map<const TNodeData*, int> rowOf;
  rowOf.reserve(Rows.size());
  for (size_t row = 0; row < Rows.size(); ++row)
    rowOf.emplace(Rows[row], int(row));
  QModelIndexList after;
  for (qsizetype i = 0; i < before.size(); ++i)
    after.append(index(rowOf.at(records[size_t(i)]), before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  emit RowsChanged();
}

// A valid parent is a cell, and cells of a flat table have no children.
int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Rows.size()); }

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fcCount; }

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || size_t(index.row()) >= Rows.size())
    return {};
  const TEntry& entry = *RowEntries[size_t(index.row())];
  const TNodeData& record = *entry.Record;
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole:
    return CellText(record, entry.Name, index.column(), Form);
  case Qt::ToolTipRole:
    // The exact byte count, grouped by locale, whichever form the cell uses.
    if (index.column() == fcSize && !IsFolder(record))
      return QLocale().toString(qulonglong(record.Size)) + " bytes";
    break;
  case Qt::DecorationRole:
    if (index.column() == fcName)
      return NodeIcon(IsFolder(record) ? niDirectory : ImageIndex(record.Mode));
    break;
  case Qt::TextAlignmentRole:
    return int(ColumnAlignment(index.column()));
  case RecordRole:
    // Stored as void*, so a reader must take it out as void* and cast it back to TNodeData*.
    return QVariant::fromValue(static_cast<void*>(entry.Record));
  }
  return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const
{
  const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  return index.isValid() && index.column() == fcName ? flags | Qt::ItemIsEditable : flags;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 0 || section >= fcCount)
    return {};
  if (role == Qt::DisplayRole)
    return QString(Headers[section]);
  if (role == Qt::TextAlignmentRole)
    return int(ColumnAlignment(section));
  if (role == Qt::InitialSortOrderRole) // a first click sorts ascending, the next descending
    return int(Qt::AscendingOrder);
  return {};
}
