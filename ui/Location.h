#pragma once
// A place in a volume, as the window's history and location bar keep it: the
// volume and the folder names from its root. It outlives the tree's nodes,
// which a reload replaces.
#include "ui/NodeData.h"

#include <QString>
#include <string>
#include <vector>

class QTreeWidgetItem;
class TLinuxPartition;

struct TLocation
{
  TLinuxPartition* Volume = nullptr;
  std::vector<std::string> Names; // root first; none for the root itself

  bool operator==(const TLocation&) const = default;
};

TLocation LocationOf(QTreeWidgetItem* node);
// "/", "/docs/old".
QString PathText(const TLocation& location);
