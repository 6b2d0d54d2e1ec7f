#pragma once
// The view without the keyboard focus draws its selection grey, as views of
// an inactive window do, so the pane a command will act on is the one whose
// selection shows in the highlight colour. A popup menu or an edit box
// opened on the view leaves it active.
class QAbstractItemView;

void ShowFocusInSelection(QAbstractItemView* view);
