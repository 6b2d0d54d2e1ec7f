#pragma once
// The order of names in the tree and the list: locale-aware and
// case-sensitive, so b, C, a sort as a, b, C.
#include <QCollator>
#include <QCollatorSortKey>
#include <QString>
#include <string>

// Entry names are bytes on disk; the window shows them as UTF-8.
inline QString NameText(const std::string& name) { return QString::fromUtf8(name.data(), qsizetype(name.size())); }

// The collator of the user's locale; under the C locale, which would sort by
// code point, English collation stands in.
const QCollator& NameCollator();

inline int CompareNames(const QString& a, const QString& b) { return NameCollator().compare(a, b); }
