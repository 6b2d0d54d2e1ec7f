/*
 * Swaps a view's palette as the keyboard focus comes and goes: an event filter, owned by the view
 * it watches, keeps the palette found at installation and a copy with grey selection colours, and
 * sets one or the other without consuming the event.
 */
#include "ui/FocusHighlight.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>

namespace {

class TFocusHighlight : public QObject
{
public:
  explicit TFocusHighlight(QAbstractItemView* view) : QObject(view), View(view), Focused(view->palette())
  {
    Unfocused = Focused;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      Unfocused.setColor(group, QPalette::Highlight, Focused.color(QPalette::Inactive, QPalette::Button).darker(125));
      Unfocused.setColor(group, QPalette::HighlightedText, Focused.color(QPalette::Inactive, QPalette::Text));
    }
    View->setPalette(Unfocused);
    view->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override
  {
    if (event->type() == QEvent::FocusIn)
      View->setPalette(Focused);
    else if (event->type() == QEvent::FocusOut) {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      const QWidget* now = QApplication::focusWidget();
      // An edit box opened on the view is its child, so focus moving into it counts as staying.
      // With no focus widget at all, now is null and the view greys.
      if (reason != Qt::PopupFocusReason && !(now && View->isAncestorOf(now)))
        View->setPalette(Unfocused);
    }
    return false;
  }

private:
  QAbstractItemView* View;
  QPalette Focused;
  QPalette Unfocused;
};

} // namespace

void ShowFocusInSelection(QAbstractItemView* view) { new TFocusHighlight(view); }
