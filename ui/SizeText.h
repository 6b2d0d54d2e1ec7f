#pragma once
// Byte counts as the window shows them: "512 bytes", "1.5 KiB", "3.0 GiB".
#include <QString>
#include <cstdint>

QString SizeText(uint64_t bytes);
