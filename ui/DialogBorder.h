#pragma once
// A dialog's border as the desktop draws it for a dialog: a title with the
// system menu and a close button, never minimise or maximise (a dialog lives
// over its window and ends when closed).
#include <QDialog>

inline void SetDialogBorder(QDialog& dialog, bool helpButton = false)
{
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (helpButton)
    flags |= Qt::WindowContextHelpButtonHint;
  dialog.setWindowFlags(flags);
}
