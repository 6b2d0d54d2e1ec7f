/*
 * Sorts names by the user's locale without moving them: NameOrder makes one key per name, then
 * sorts positions by those keys.
 */
#include "ui/NameOrder.h"

#include <QLocale>
#include <algorithm>
#include <numeric>

const QCollator& NameCollator()
{
  // Built on the first call and kept, so a later change of default locale has no effect.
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

std::vector<size_t> NameOrder(const std::vector<QString>& names)
{
  std::vector<QCollatorSortKey> keys;
  keys.reserve(names.size());
  for (const QString& name : names)
    keys.push_back(NameCollator().sortKey(name));
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Names c, a, b give positions 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
  return order;
}
