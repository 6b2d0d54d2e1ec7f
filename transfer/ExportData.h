#pragma once
// Copying an inode's data out to a new host file, raw or as text (a carriage
// return before every line feed).
#include <string>

class ISavingProgress;
class TINode;

// Creates (or replaces) the host file and writes the inode's bytes within its
// size, holes as zeros. With progress: one BeginFile, one StepFile a block, and
// the copy stops at the next block once Cancelled() answers true (the file
// then keeps what was written). A symbolic link at the host name is replaced,
// never written through. A host failure raises EInOutError naming the file.
// Returns false when cancelled. inFreshFolder: the file goes into a folder
// this export has just made, where nothing can be in its way.
bool ExportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress, bool asText,
                bool inFreshFolder = false);
