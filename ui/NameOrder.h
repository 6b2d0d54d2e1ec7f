#pragma once
// The order of names in the tree and the list: locale-aware and
// case-sensitive, so b, C, a sort as a, b, C.
#include "ui/NameText.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>
#include <string>
#include <vector>

// The collator of the user's locale; under the C locale, which would sort by
// code point, English collation stands in.
const QCollator& NameCollator();

inline int CompareNames(const QString& a, const QString& b) { return NameCollator().compare(a, b); }

// The positions of names in sorted order, equal names in their given order.
// One sort key per name: many thousand sort in a blink, where comparing
// through the collator each time does not.
std::vector<size_t> NameOrder(const std::vector<QString>& names);
