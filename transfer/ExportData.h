#pragma once
// Copying an inode's data out to a new host file, raw or as text (a carriage
// return before every line feed).
#include <string>

class ISavingProgress;
class THostFacts;
class TINode;

// Creates (or replaces) the host file with the inode's bytes within its size,
// holes left as holes, its permissions and time. The bytes go to a file named
// only once complete (THostFile): whatever was at the name (a file, another
// link to one, a symbolic link) is replaced, never written into.
// With progress: one BeginFile, one StepFile a block, and the copy stops at
// the end of the run (at most 1 MiB) in which Cancelled() answers true (and
// does not begin when it already does, so a cancel between empty files stops
// too). A host failure raises
// EInOutError naming the file. Returns false when cancelled; a cancelled or
// failed copy leaves nothing. With facts (an archive export) the file takes
// the inode's owner, mode, attributes and times through them instead.
bool ExportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress, bool asText,
                THostFacts* facts = nullptr);
