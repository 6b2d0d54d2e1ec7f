#pragma once
// The nine images of the tree and the list, from the desktop's icon theme with
// Qt's standard icons where the theme has none.
#include "ui/NodeFormat.h"

#include <QIcon>

const QIcon& NodeIcon(TNodeImage image);
