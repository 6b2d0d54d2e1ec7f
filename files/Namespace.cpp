// Creating, linking, unlinking, deleting and renaming files and directories:
// the allocator, inode records and directory changes combined, with link
// counts, the groups' directory counts and deletion times kept right.
#include "files/Namespace.h"

#include "volume/BlockGroup.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "volume/UnixTime.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/INodeAllocation.h"
#include "files/TreePath.h"

#include <algorithm>
#include <vector>

namespace {

constexpr TINodeNo RootINode(2);

// The part of a name after its last "/" (a host path gives its file name).
std::string LastComponent(const std::string& name)
{
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Link counts never wrap below 0.
void DropLinks(TINode& inode, int count)
{
  inode.Rec.Set_i_links_count(static_cast<uint16_t>(std::max(0, inode.Rec.i_links_count() - count)));
  inode.Modified = true;
}

// As the kernel's ext2: a count past this is refused before anything changes
// (the 16-bit field would wrap at 65,536).
constexpr uint16_t MaxLinks = 32000;

void CheckRoomForLink(const TINode& inode)
{
  if (inode.Rec.i_links_count() >= MaxLinks)
    throw EEngineError("Too many links");
}

void AddLink(TINode& inode)
{
  inode.Rec.Set_i_links_count(static_cast<uint16_t>(inode.Rec.i_links_count() + 1));
  inode.Modified = true;
}

void CountDirectory(TLinuxPartition& volume, TGroupNo group, int delta)
{
  TGroupDescriptor d = volume.Geometry().GroupDescriptor(group);
  d.Set_bg_used_dirs_count(static_cast<uint16_t>(std::max(0, static_cast<int>(d.bg_used_dirs_count()) + delta)));
  volume.WriteBack().MarkDescriptorsModified();
}

// Entries go only into directories: anything else would be overwritten.
void CheckDirectory(const TINode& inode)
{
  if (!inode.Rec.IsDirectory())
    throw EEngineError("INode " + std::to_string(inode.InodeNumber.Value()) + " is not a directory");
}

// A name that cannot be entered is refused before anything changes.
void CheckNewName(TLinuxPartition& volume, TINodeNo directory, const std::string& name)
{
  TINode dir(volume, directory);
  CheckDirectory(dir);
  TDirectory(volume, dir).CheckNewEntry(name);
}

bool INodeInUse(TLinuxPartition& volume, TINodeNo n)
{
  TINode inode(volume, n); // holds the group loaded and locked
  TBlockGroup* group = volume.Groups().LoadedBlockGroup(inode.Group);
  return group && group->INodeAllocated(inode.Index);
}

// Takes a new inode back after a failed create: no links, no blocks, its bit
// clear. Failing here too would hide the first error, so it is only logged.
void TakeBack(TLinuxPartition& volume, TINodeNo n, bool countedDirectory)
{
  try {
    {
      TINode inode(volume, n);
      inode.Rec.Set_i_links_count(0);
      inode.Modified = true;
      if (countedDirectory)
        CountDirectory(volume, inode.Group, -1);
    }
    DeleteINode(volume, n);
  } catch (const std::exception& e) {
    DebugLog("Error taking back INode " + std::to_string(n.Value()) + ": " + e.what(), dlOff);
  }
}

// The root, the bad-blocks list, the resize and journal inodes and the rest
// below the first ordinary inode belong to the filesystem: an entry of a
// corrupt image naming one of them never takes it away.
bool IsReserved(const TLinuxPartition& volume, TINodeNo n)
{
  const TSuperblock& s = volume.Geometry().Superblock();
  return n < std::max<uint32_t>(11, s.s_rev_level() >= 1 ? s.s_first_ino() : 0);
}

// A tree delete descends only into directories whose ".." names the one
// being deleted (parent; 0 at the top): a directory that a corrupt image also
// names from somewhere else lives there and is left alone.
bool InsideParent(const TEntryList& list, TINodeNo parent)
{
  auto dotdot = std::find_if(list.begin(), list.end(), [](const TDirEntry& e) { return e.Name == ".."; });
  return parent == 0 || (dotdot != list.end() && dotdot->InodeNumber == parent);
}

[[noreturn]] void ThrowInsideItself(TINodeNo n)
{
  throw EEngineError("Directory " + std::to_string(n.Value()) + " lies inside itself; delete stopped");
}

// The read-only pass before a tree delete: a corrupt image whose entries lead
// back to a directory being deleted is refused before anything is freed.
void CheckTreeHasNoLoop(TLinuxPartition& volume, TINodeNo n, TINodeNo parent, TTreePath& path)
{
  if (IsReserved(volume, n) || !INodeInUse(volume, n))
    return;
  TEntryList list;
  {
    TINode inode(volume, n);
    if (!inode.Rec.IsDirectory())
      return;
    if (path.Contains(n))
      ThrowInsideItself(n);
    TDirectory(volume, inode).ReadEntries(list);
  }
  if (!InsideParent(list, parent))
    return;
  const auto step = path.Enter(n);
  for (const TDirEntry& e : list)
    if (e.Name != "." && e.Name != "..")
      CheckTreeHasNoLoop(volume, e.InodeNumber, n, path);
}

bool DeleteTreeBelow(TLinuxPartition& volume, TINodeNo n, TINodeNo parent, TTreePath& path)
{
  if (IsReserved(volume, n)) {
    DebugWarning("INode " + std::to_string(n.Value()) + " is reserved; left alone");
    return false;
  }
  if (!INodeInUse(volume, n)) {
    DebugWarning("INode " + std::to_string(n.Value()) + " is not in use; passed over");
    return false;
  }
  TINode inode(volume, n);
  if (!inode.Rec.IsDirectory()) {
    DropLinks(inode, 1);
    if (inode.Rec.i_links_count() == 0)
      DeleteINode(volume, n);
    return false;
  }
  // A corrupt image may lead back to a directory being deleted.
  if (path.Contains(n))
    ThrowInsideItself(n);
  TEntryList list;
  TDirectory(volume, inode).ReadEntries(list);
  if (!InsideParent(list, parent)) {
    DebugWarning("Directory " + std::to_string(n.Value()) + " lies outside directory " + std::to_string(parent.Value()) + "; left alone");
    return false;
  }
  const auto step = path.Enter(n);
  for (const TDirEntry& e : list)
    if (e.Name != "." && e.Name != ".." && DeleteTreeBelow(volume, e.InodeNumber, n, path))
      DropLinks(inode, 1);
  // What lay below is freed only in memory so far: with the directory emptied
  // on the device first (deepest first), a crash leaves no entry naming an
  // inode that is free there.
  TDirectory(volume, inode).ClearEntries();
  DropLinks(inode, 2);
  DebugLog("Directory link count is " + std::to_string(inode.Rec.i_links_count()), dlLow);
  CountDirectory(volume, inode.Group, -1);
  DeleteINode(volume, n);
  return true;
}

} // namespace

void LinkINode(TLinuxPartition& volume, TINodeNo directory, TINodeNo n, const std::string& name)
{
  TINode inode(volume, n); // an inode number that does not exist is refused first
  {
    TINode dir(volume, directory);
    CheckDirectory(dir);
  }
  CheckRoomForLink(inode);
  // The link is counted, and the inode with its bits and blocks is on the
  // device, before any entry names it: a crash in between leaks the inode
  // at worst, it never leaves an entry naming a free one.
  AddLink(inode);
  try {
    volume.WriteBack().WriteInOrder();
    TINode dir(volume, directory);
    TDirectory(volume, dir).AddEntry(n, LastComponent(name));
  } catch (...) {
    DropLinks(inode, 1);
    throw;
  }
}

void UnlinkINode(TLinuxPartition& volume, TINodeNo directory, TINodeNo n)
{
  int removed;
  {
    TINode dir(volume, directory);
    CheckDirectory(dir);
    removed = TDirectory(volume, dir).RemoveEntry(n);
  }
  // One link per entry that went; none when no entry named the inode, nor
  // for a reserved inode, which no entry should name.
  TINode inode(volume, n);
  if (removed > 0 && !IsReserved(volume, n))
    DropLinks(inode, removed);
}

void DeleteINode(TLinuxPartition& volume, TINodeNo n)
{
  if (!INodeInUse(volume, n)) {
    DebugWarning("INode " + std::to_string(n.Value()) + " is not in use; nothing freed");
    return;
  }
  if (IsReserved(volume, n)) {
    DebugWarning("INode " + std::to_string(n.Value()) + " is reserved; not deleted");
    return;
  }
  TINode inode(volume, n);
  if (inode.Rec.i_links_count() != 0) {
    DebugLog("Deleting INode with link count > 0", dlOff);
    return;
  }
  inode.Rec.Set_i_dtime(static_cast<uint32_t>(UnixTimeNow()));
  inode.Modified = true;
  FreeINodeBlocks(inode);
  ReleaseAttributeBlock(inode);
  volume.Groups().FreeINode(n);
}

void RemoveFile(TLinuxPartition& volume, TINodeNo directory, TINodeNo n)
{
  UnlinkINode(volume, directory, n);
  bool unlinked;
  {
    TINode inode(volume, n);
    unlinked = inode.Rec.i_links_count() == 0;
  }
  if (unlinked)
    DeleteINode(volume, n);
}

TINodeNo NewINode(TLinuxPartition& volume, TINodeNo directory, uint16_t mode)
{
  TGroupNo preference = directory > 0 ? volume.Geometry().GroupOfINode(directory) : TGroupNo(0);
  const TINodeNo n = AllocateINode(volume, preference);
  DebugLog("New INode " + std::to_string(n.Value()), dlMedium);
  try {
    TINode inode(volume, n);
    inode.InitNew(mode);
  } catch (...) {
    TakeBack(volume, n, false);
    throw;
  }
  return n;
}

void DiscardINode(TLinuxPartition& volume, TINodeNo n) { TakeBack(volume, n, false); }

TINodeNo ReplaceEntry(TLinuxPartition& volume, TINodeNo directory, const std::string& name, TINodeNo n)
{
  TINodeNo old;
  {
    TINode dir(volume, directory);
    CheckDirectory(dir);
    TEntryList list;
    TDirectory(volume, dir).ReadEntries(list);
    auto match = std::find_if(list.begin(), list.end(), [&](const TDirEntry& e) {
      return e.Name == name && e.Name != "." && e.Name != "..";
    });
    if (match == list.end())
      throw EEngineError("No entry named \"" + name + "\"");
    old = match->InodeNumber;
  }
  if (old == n)
    return old;
  {
    TINode previous(volume, old);
    if (previous.Rec.IsDirectory())
      throw EEngineError("\"" + name + "\" is a directory");
  }
  TINode inode(volume, n);
  CheckRoomForLink(inode);
  AddLink(inode);
  try {
    volume.WriteBack().WriteInOrder();
    TINode dir(volume, directory);
    old = TDirectory(volume, dir).RepointEntry(name, n);
  } catch (...) {
    DropLinks(inode, 1);
    throw;
  }
  if (old != 0 && !IsReserved(volume, old) && INodeInUse(volume, old)) {
    bool unlinked;
    {
      TINode previous(volume, old);
      DropLinks(previous, 1);
      unlinked = previous.Rec.i_links_count() == 0;
    }
    if (unlinked)
      DeleteINode(volume, old);
  }
  return old;
}

TINodeNo CreateFileINode(TLinuxPartition& volume, TINodeNo directory, const std::string& name)
{
  CheckNewName(volume, directory, LastComponent(name));
  TGroupNo preference = directory > 0 ? volume.Geometry().GroupOfINode(directory) : TGroupNo(0);
  TINodeNo n;
  try {
    n = AllocateINode(volume, preference);
  } catch (const EEngineError& e) {
    DebugLog(std::string("Error allocating new INode: ") + e.what(), dlOff);
    return TINodeNo();
  }
  DebugLog("New INode " + std::to_string(n.Value()), dlMedium);
  try {
    {
      TINode inode(volume, n);
      inode.InitNew(S_IFREG_TYPE);
    }
    LinkINode(volume, directory, n, name);
  } catch (const std::exception& e) {
    DebugLog("Error linking INode, deleting it...", dlOff);
    DebugLog(e.what(), dlOff);
    TakeBack(volume, n, false);
    return TINodeNo();
  }
  return n;
}

TINodeNo MakeDirectory(TLinuxPartition& volume, TINodeNo parent, const std::string& name)
{
  CheckNewName(volume, parent, LastComponent(name));
  {
    TINode dir(volume, parent); // the new ".." links to it
    CheckRoomForLink(dir);
  }
  TGroupNo preference = parent > 0 ? volume.Geometry().GroupOfINode(parent) : TGroupNo(0);
  DebugLog("Using group " + std::to_string(preference.Value()), dlHigh);
  TINodeNo n = AllocateINode(volume, preference);
  DebugLog("New INode " + std::to_string(n.Value()), dlMedium);
  bool counted = false;
  try {
    {
      TINode inode(volume, n);
      inode.InitNew(S_IFDIR_TYPE);
      const uint8_t type = volume.Geometry().HasFileType() ? EXT2_FT_DIR : EXT2_FT_UNKNOWN;
      TDirectory(volume, inode).WriteEntries({{".", n, type}, {"..", parent, type}});
      CountDirectory(volume, inode.Group, +1);
      counted = true;
      AddLink(inode);
    }
    // The parent counts the new "..", before the entry can be found.
    {
      TINode dir(volume, parent);
      AddLink(dir);
    }
    try {
      LinkINode(volume, parent, n, name);
    } catch (...) {
      TINode dir(volume, parent);
      DropLinks(dir, 1);
      throw;
    }
  } catch (...) {
    TakeBack(volume, n, counted);
    throw;
  }
  return n;
}

void RemoveDirectory(TLinuxPartition& volume, TINodeNo parent, TINodeNo n)
{
  if (n == RootINode)
    throw EEngineError("The root directory cannot be deleted");
  bool wasDirectory = DeleteTree(volume, n);
  TINode dir(volume, parent);
  CheckDirectory(dir);
  TDirectory(volume, dir).RemoveEntry(n);
  // The parent loses the link of the directory's "..", on the device only
  // once the directory is gone there (until then its ".." still counts).
  if (wasDirectory) {
    volume.WriteBack().WriteInOrder();
    DropLinks(dir, 1);
  }
}

bool DeleteTree(TLinuxPartition& volume, TINodeNo n)
{
  TTreePath path;
  CheckTreeHasNoLoop(volume, n, TINodeNo(), path);
  return DeleteTreeBelow(volume, n, TINodeNo(), path);
}

void Rename(TLinuxPartition& volume, TINodeNo directory, TINodeNo n, const std::string& newName)
{
  TINode dir(volume, directory);
  CheckDirectory(dir);
  TDirectory(volume, dir).RenameEntry(n, newName);
}
