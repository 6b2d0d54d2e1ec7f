#pragma once
// Tests that watch the progress dialog of a command while it runs.
#include "ui/SavingDlg.h"

#include <QApplication>
#include <QEvent>
#include <functional>

// Runs a callback on each progress dialog as it is shown (BeginSaving has set
// its bars by then), while the command runs.
class TOnDialogShown : public QObject
{
public:
  explicit TOnDialogShown(std::function<void(TSavingDlg&)> action) : Action(std::move(action))
  {
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Show)
      if (auto* dlg = qobject_cast<TSavingDlg*>(watched))
        Action(*dlg);
    return false;
  }

private:
  std::function<void(TSavingDlg&)> Action;
};
