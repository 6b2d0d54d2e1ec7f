#pragma once
// Big-endian fields (the journal's records): the helpers of the block sources.
#include "blocks/ByteOrder.h"
