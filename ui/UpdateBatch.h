#pragma once
// A batch update of a control: no redrawing until the scope ends, on every path.
#include <QWidget>

class TUpdateBatch
{
public:
  explicit TUpdateBatch(QWidget* widget) : Widget(widget), WasEnabled(widget->updatesEnabled())
  {
    Widget->setUpdatesEnabled(false);
  }
  ~TUpdateBatch() { Widget->setUpdatesEnabled(WasEnabled); }
  TUpdateBatch(const TUpdateBatch&) = delete;
  TUpdateBatch& operator=(const TUpdateBatch&) = delete;

private:
  QWidget* Widget;
  bool WasEnabled;
};
