#include "ui/NameOrder.h"

#include <QLocale>

const QCollator& NameCollator()
{
  static const QCollator collator = [] {
    QLocale locale;
    if (locale.language() == QLocale::C)
      locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator c(locale);
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
  }();
  return collator;
}
