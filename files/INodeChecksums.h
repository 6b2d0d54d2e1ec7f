#pragma once
// The metadata_csum checksums of an inode and of the blocks that belong to
// it: the record itself, extent tree blocks, directory leaf blocks (the
// 12-byte tail entry) and hashed-directory nodes (the 8-byte tail after the
// index). All but the record's own start from the inode's seed.
#include <cstdint>
#include <string>

enum class TChecksum { None, Holds, Fails };

// "holds", "does not hold", "none".
std::string ChecksumText(TChecksum state);

// The volume's seed carried on through the inode number and generation.
uint32_t INodeSeed(uint32_t volumeSeed, uint32_t inodeNumber, uint32_t generation);

// The record of inodeSize bytes; a record of zeros holds (never-used slots).
TChecksum INodeChecksum(const uint8_t* record, int inodeSize, uint32_t volumeSeed, uint32_t inodeNumber);

// An extent tree block whose header was found sound (eh_max fits the block).
TChecksum ExtentBlockChecksum(const uint8_t* block, int blockSize, uint32_t inodeSeed);

// Whether a directory block ends in the tail entry that holds its checksum:
// inode 0, rec_len 12, name_len 0, file type 0xDE, in a block not shaped as
// an index root or node.
bool HasDirectoryTail(const uint8_t* block, int blockSize);

// A directory block of a metadata_csum volume: a leaf with its tail entry, or
// a hashed-directory node (root or interior) with its tail after the index;
// one with room for neither fails.
TChecksum DirectoryBlockChecksum(const uint8_t* block, int blockSize, uint32_t inodeSeed);
