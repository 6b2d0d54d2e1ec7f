#pragma once
// The operating-system line of the debug log: name, version and build number.
#include <optional>
#include <string>

// "Linux 6.1 build number 0" for release 6.1.0-18-amd64; nothing when the
// system cannot tell.
std::optional<std::string> OperatingSystemLine();

// The same from uname's system name and release text.
std::string OperatingSystemLine(const std::string& sysname, const std::string& release);
