#pragma once
#include <cstddef>
#include <string>

// Bytes that differ from block to block and from seed to seed, so a block
// read from the wrong place never compares equal.
std::string Pattern(size_t size, int seed);
