#include "ui/TimeText.h"

#include "engine/UnixTime.h"

#include <QLocale>

namespace {

// The first character of a locale format that is not part of a field.
char Separator(const QString& format, char fallback)
{
  for (QChar c : format)
    if (!c.isLetter() && c != '\'' && !c.isSpace())
      return c.unicode() < 128 ? char(c.unicode()) : fallback;
  return fallback;
}

} // namespace

QString TimeText(int32_t unixTime)
{
  static const char dateSeparator = Separator(QLocale().dateFormat(QLocale::ShortFormat), '/');
  static const char timeSeparator = Separator(QLocale().timeFormat(QLocale::ShortFormat), ':');
  return QString::fromStdString(UnixTimeToText(unixTime, dateSeparator, timeSeparator));
}
