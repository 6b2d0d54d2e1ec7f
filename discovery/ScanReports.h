#pragma once
// The message boxes both scans show when a drive cannot be used.
#include <cstdint>
#include <string>

// A failed open ends a pass: code 5 asks for the rights, 2 (no such
// drive) says nothing, any other code is named.
void ReportOpenFailure(const std::string& devicePath, uint32_t code);
void ReportGeometryFailure(uint32_t code);
