/*
 * Lays a placeholder over the tree's viewport: a word-wrapped text above a centred button that
 * fires the action handed in, held in the middle by a stretch above and below. It starts hidden
 * and appears once something shows it.
 */
#include "ui/EmptyTreeHint.h"

#include "ui/Contact.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TEmptyTreeHint::TEmptyTreeHint(QTreeWidget* tree, QAction* openFile) : QWidget(tree->viewport())
{
  setObjectName("EmptyTreeHint");
  auto* text = new QLabel(tr("No Linux partitions were found.  If you believe you have Linux partitions, please send "
                             "an e-mail to %1 with a list of your partition configuration.")
                            .arg(MaintainerContact));
  text->setObjectName("EmptyTreeText");
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  text->setEnabled(false); // drawn in the muted colour of a placeholder
  auto* open = new QPushButton(tr("Open File..."));
  open->setObjectName("EmptyTreeOpenFile");
  connect(open, &QPushButton::clicked, openFile, &QAction::trigger);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(text);
  layout->addWidget(open, 0, Qt::AlignHCenter);
  layout->addStretch();
  // Fills the viewport whatever its size.
  auto* place = new QVBoxLayout(tree->viewport());
  place->setContentsMargins(0, 0, 0, 0);
  place->addWidget(this);
  // An explicit hide keeps the hint from appearing together with its parent when the window is
  // first shown.
  hide();
}
