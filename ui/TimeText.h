#pragma once
// Unix times as the list and the properties dialog show them, on the host's
// local clock (daylight saving included): in the locale's short date and time
// form, or the classic "dd/mm/yy hh:mm" with the locale's separators.
#include <QString>
#include <cstdint>

enum class TTimeForm { Locale, Classic };

// The form every window shows (set from the options); Locale at start.
void SetTimeForm(TTimeForm form);
QString TimeText(int64_t unixTime);
QString TimeText(int64_t unixTime, TTimeForm form);
