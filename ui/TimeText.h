#pragma once
// Unix times as the list and the properties dialog show them: "dd/mm/yy hh:mm"
// with the user's locale date and time separators.
#include <QString>
#include <cstdint>

QString TimeText(int32_t unixTime);
