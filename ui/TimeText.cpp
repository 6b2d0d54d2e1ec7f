#include "ui/TimeText.h"

#include "volume/UnixTime.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace {

// The first character of a locale format that is not part of a field.
char Separator(const QString& format, char fallback)
{
  for (QChar c : format)
    if (!c.isLetter() && c != '\'' && !c.isSpace())
      return c.unicode() < 128 ? char(c.unicode()) : fallback;
  return fallback;
}

TTimeForm ShownForm = TTimeForm::Locale;

} // namespace

void SetTimeForm(TTimeForm form) { ShownForm = form; }

QString TimeText(int64_t unixTime) { return TimeText(unixTime, ShownForm); }

QString TimeText(int64_t unixTime, TTimeForm form)
{
  const QLocale locale;
  if (form == TTimeForm::Classic)
    return QString::fromStdString(UnixTimeToText(unixTime, Separator(locale.dateFormat(QLocale::ShortFormat), '/'),
                                                 Separator(locale.timeFormat(QLocale::ShortFormat), ':')));
  // The fields come from localtime_r: Qt's own zone handling is not asked.
  const TLocalTime t = ToLocalTime(unixTime);
  return locale.toString(QDate(t.Year, t.Month, t.Day), QLocale::ShortFormat) + ' ' +
         locale.toString(QTime(t.Hour, t.Minute, t.Second), QLocale::ShortFormat);
}
