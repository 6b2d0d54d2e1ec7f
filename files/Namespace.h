#pragma once
// Name operations: creating, linking, unlinking, deleting and renaming files
// and directories of a volume. Errors are EEngineError; what an operation did
// before an error stays done unless it says otherwise.
//
// Names are refused, before anything changes, when empty, longer than 255
// bytes, holding "/" or a zero byte, "." or "..", or already in the directory
// ("An entry named \"x\" already exists"); an entry goes only into a directory
// ("INode N is not a directory"). CreateFileINode and LinkINode use the
// name's part after its last "/". A link that would take an inode (the parent
// of a new directory, or the target of LinkINode) to 32,000 links or more is
// refused the same way: "Too many links".
#include "volume/Numbers.h"

#include <string>

class TLinuxPartition;

// A new, empty regular file with one link; 0 when no inode is free (logged
// "Error allocating new INode: ...") or when linking failed (logged "Error
// linking INode, deleting it...", the inode taken back).
TINodeNo CreateFileINode(TLinuxPartition& volume, TINodeNo directory, const std::string& name);
// A new directory holding "." and "..", entered in the parent. A failure
// after the inode was allocated takes everything back and passes the error on.
TINodeNo MakeDirectory(TLinuxPartition& volume, TINodeNo parent, const std::string& name);
// A new inode of the mode (S_IF... type and permission bits), in use, with
// no link and no entry yet: the caller fills it, then enters it with
// LinkINode or ReplaceEntry, or takes it back with DiscardINode. Raises the
// allocator's error when no inode is free. directory: where it is looked
// for first.
TINodeNo NewINode(TLinuxPartition& volume, TINodeNo directory, uint16_t mode);
// Takes back an inode NewINode gave that no entry names (logged, never raised).
void DiscardINode(TLinuxPartition& volume, TINodeNo n);
// The entry name of directory (not a directory itself) now names n, which
// gains the link; the inode it named loses it and is deleted with its last.
// n is on the device before the entry names it, and the old inode is freed
// only after the entry no longer does: a crash in between leaks at worst.
// Raises "No entry named \"x\"" or "\"x\" is a directory" before anything
// changes. Returns the inode replaced.
TINodeNo ReplaceEntry(TLinuxPartition& volume, TINodeNo directory, const std::string& name, TINodeNo n);
// Enters inode n under name and adds one link.
void LinkINode(TLinuxPartition& volume, TINodeNo directory, TINodeNo n, const std::string& name);
// Removes the entries naming n and takes one link per entry removed.
void UnlinkINode(TLinuxPartition& volume, TINodeNo directory, TINodeNo n);
// Frees an unlinked inode's blocks, attribute block and bit, and stamps its
// deletion time; an inode with links left, or not in use, is left alone (logged).
void DeleteINode(TLinuxPartition& volume, TINodeNo n);
// Unlinks n and deletes it when no link is left.
void RemoveFile(TLinuxPartition& volume, TINodeNo directory, TINodeNo n);
// Deletes directory n with everything below it, then its entry in the
// parent. The root is refused ("The root directory cannot be deleted").
void RemoveDirectory(TLinuxPartition& volume, TINodeNo parent, TINodeNo n);
// Deletes n, and below it everything when it is a directory; true when it
// was one. A directory reached again below itself (a corrupt image) is
// refused before anything is freed: "Directory N lies inside itself; delete
// stopped".
bool DeleteTree(TLinuxPartition& volume, TINodeNo n);
// Renames the first entry naming n; the new name is stored unchanged.
void Rename(TLinuxPartition& volume, TINodeNo directory, TINodeNo n, const std::string& newName);
