#pragma once
// Whether each checksum that belongs to an inode holds: its record, the
// blocks of its extent tree, its directory blocks. One report for the inode
// dump, the properties dialog and zarnfeld-cli stat.
#include "files/INodeChecksums.h"

#include <string>

class TINode;

struct TChecksumStates
{
  bool Kept = false; // metadata_csum: nothing below is checked otherwise
  TChecksum Record = TChecksum::None;
  int ExtentBlocks = 0;
  int ExtentBlocksFailing = 0;
  int DirectoryBlocks = 0;
  int DirectoryBlocksFailing = 0;
};

// Reads the tree and directory blocks to check them; reports nothing itself.
TChecksumStates ChecksumStatesOf(TINode& inode);

// "inode holds, 3 extent blocks hold, 1 of 12 directory blocks does not
// hold"; "none kept" without metadata_csum.
std::string ChecksumSummary(const TChecksumStates& states);
