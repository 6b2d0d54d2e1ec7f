/*
 * Turns uname's system name and release text into one log line, reading up to three dotted numbers
 * from the front of the release.
 */
#include "ui/OsVersion.h"

#include <cctype>
#include <sys/utsname.h>

std::optional<std::string> OperatingSystemLine()
{
  utsname name{};
  if (::uname(&name) != 0)
    return std::nullopt;
  return OperatingSystemLine(name.sysname, name.release);
}

std::string OperatingSystemLine(const std::string& sysname, const std::string& release)
{
  // Major, minor and patch level lead the release; missing parts count 0.
  unsigned long numbers[3] = {0, 0, 0};
  size_t at = 0;
  for (int part = 0; part < 3 && at < release.size() && std::isdigit(static_cast<unsigned char>(release[at])); ++part) {
    size_t end = at;
    unsigned long value = 0;
    // The check on value stops a part at 999999999, which still fits a 32-bit unsigned long.
    while (end < release.size() && std::isdigit(static_cast<unsigned char>(release[end])) && value < 100000000UL)
      value = value * 10 + static_cast<unsigned long>(release[end++] - '0');
    numbers[part] = value;
    // Anything but a dot ends the scan: "5.10-rc1" gives 5, 10 and 0.
    at = (end < release.size() && release[end] == '.') ? end + 1 : release.size();
  }
  return (sysname.empty() ? std::string("Unknown OS") : sysname) + " " + std::to_string(numbers[0]) + "." +
         std::to_string(numbers[1]) + " build number " + std::to_string(numbers[2]);
}
