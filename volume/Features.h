#pragma once
// Names of ext2 feature bits, for the messages that refuse a volume.
#include <cstdint>
#include <string>

// "extents, flex_bg, unknown 0x00100000", in bit order.
std::string IncompatFeatureNames(uint32_t bits);
std::string CompatFeatureNames(uint32_t bits);
std::string RoCompatFeatureNames(uint32_t bits);

class TSuperblock;
// The incompatible features of a revision-1 volume that reading cannot follow
// (empty when there are none): unknown bits, compression, dirdata, and the
// ones whose readers are not there yet. Read-only compatible and compatible
// features never stop reading.
std::string FeaturesBlockingReads(const TSuperblock& superblock);
// The features of a revision-1 volume that this program cannot keep right
// when it writes (empty when there are none): any incompatible one but
// filetype (a journal that needs recovery among them), any read-only
// compatible one but sparse_super and large_file, any compatible one but
// ext_attr, resize_inode, dir_index and a (clean) journal.
std::string FeaturesBlockingWrites(const TSuperblock& superblock);
