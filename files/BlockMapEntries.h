#pragma once
// The entries of a block map's pointer block: 32-bit block numbers, counted
// from 1 to EntriesPerIndirectBlock. An entry outside that range raises
// "Indirect Block N is out of range!".
#include "volume/Block.h"

TBlockNo PointerEntry(const TBlock& block, int i);
// Raises "Block number N is out of range!" for a number a 32-bit entry
// cannot hold or the volume does not have.
void SetPointerEntry(TBlock& block, int i, TBlockNo blockNumber);
