#pragma once
// Names of ext2 feature bits, for the messages that refuse a volume.
#include <cstdint>
#include <string>

// "extents, flex_bg, unknown 0x00100000", in bit order.
std::string IncompatFeatureNames(uint32_t bits);
