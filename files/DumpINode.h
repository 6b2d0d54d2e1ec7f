#pragma once
// The fifteen level-3 lines that show one inode record in the debug log.
class TINodeRecord;

void DumpINode(const TINodeRecord& record);
