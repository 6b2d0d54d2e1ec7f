/*
 * Turns a tree node into its volume and folder names by climbing to the top node, and such a
 * location into path text; a null node, or a missing record on the way, gives an empty location.
 */
#include "ui/Location.h"

#include "ui/TreeNode.h"

#include <algorithm>

TLocation LocationOf(QTreeWidgetItem* node)
{
  TLocation location;
  for (; node; node = node->parent()) {
    const TNodeData* record = NodeData(node);
    if (!record)
      return {};
    if (node->parent())
      location.Names.push_back(record->Name);
    else
      location.Volume = record->Volume;
  }
  // Climbing collects the deepest folder first: "old", "docs" becomes "docs", "old", printed as
  // "/docs/old".
  std::reverse(location.Names.begin(), location.Names.end());
  return location;
}

QString PathText(const TLocation& location)
{
  QString text;
  for (const std::string& name : location.Names)
    text += '/' + NameText(name);
  return text.isEmpty() ? QStringLiteral("/") : text;
}
