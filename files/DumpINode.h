#pragma once
// The level-3 lines that show one inode record in the debug log: the fifteen
// of an ext2 record (the map's last: block pointers, or an extent tree's
// header and extents, or the inline data's size), then what larger records
// and ext4 volumes add (birth time, nanoseconds, checksums).
class TINode;

void DumpINode(TINode& inode);
