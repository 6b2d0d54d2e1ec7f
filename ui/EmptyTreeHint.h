#pragma once
// What an empty tree says instead of a box: that no Linux partitions were
// found and where to report it, with the Open File action at hand.
#include <QWidget>

class QAction;
class QTreeWidget;

class TEmptyTreeHint : public QWidget
{
  Q_OBJECT
public:
  // Lies over the tree's viewport; openFile is triggered by its button.
  TEmptyTreeHint(QTreeWidget* tree, QAction* openFile);
};
