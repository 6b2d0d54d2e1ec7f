#pragma once
// A node of the directory tree: owns its entry record, so deleting a node
// discards its record and, with its children, theirs.
#include "ui/NameOrder.h"
#include "ui/NodeData.h"

#include <QTreeWidgetItem>
#include <memory>

class TTreeNode : public QTreeWidgetItem
{
public:
  TTreeNode(std::unique_ptr<TNodeData> data, const QString& text) : Data(std::move(data))
  {
    setText(0, text);
    setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // Renamed in place; the edit commands decide whether an edit box opens.
    setFlags(flags() | Qt::ItemIsEditable);
  }

  TNodeData& Record() { return *Data; }

  bool operator<(const QTreeWidgetItem& other) const override { return CompareNames(text(0), other.text(0)) < 0; }

private:
  std::unique_ptr<TNodeData> Data;
};

// The record a node carries, or nothing for no node or a node without one.
inline TNodeData* NodeData(QTreeWidgetItem* node)
{
  auto* treeNode = dynamic_cast<TTreeNode*>(node);
  return treeNode ? &treeNode->Record() : nullptr;
}

// The child of parent that carries record (a folder row of the list is the
// record of its tree node), or nothing.
inline QTreeWidgetItem* ChildNodeOf(QTreeWidgetItem* parent, const TNodeData* record)
{
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (NodeData(parent->child(i)) == record)
      return parent->child(i);
  return nullptr;
}
