#pragma once
// Little-endian fields of on-disk records: the helpers of the block sources.
#include "blocks/ByteOrder.h"
