#pragma once
#include <string>
#include <utility>
#include <vector>

// Moves entries of a disk image's master boot record between slots (1 to 4),
// the slots they leave empty: tables with gaps that sfdisk does not write.
void MovePartitionSlots(const std::string& disk, const std::vector<std::pair<int, int>>& moves);
