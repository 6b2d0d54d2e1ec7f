#pragma once
// The fifteen level-3 lines that show one inode record in the debug log, its
// map's last.
class TINode;

void DumpINode(TINode& inode);
