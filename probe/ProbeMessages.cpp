/*
 * Shows the probe's errors and results as modal Qt message boxes over the parent window.
 */
#include "probe/ProbeMessages.h"

#include <QMessageBox>

void TMessageBoxes::Error(const QString& text) { QMessageBox::critical(Parent, QStringLiteral("Error"), text); }

void TMessageBoxes::Information(const QString& text)
{
  QMessageBox::information(Parent, QStringLiteral("Information"), text);
}
