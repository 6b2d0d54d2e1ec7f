#pragma once
// A directory export, walked the same way by the window (over its tree nodes)
// and the command line (over the volume): a directory becomes a new host
// folder holding its regular files, then its subdirectories the same way. A
// name that cannot be a host file name is passed over, and so is a directory
// that a corrupt volume lists inside itself; both are logged. A cancel ends
// the whole walk.
#include "files/TreePath.h"

#include <concepts>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

class TLinuxPartition;

// What the walk asks of the front end. TNode is a directory as the front end
// holds it; Entry gives its inode and name (InodeNumber, Name) once it can be
// listed, or null for a node without one; Volume holds its inode; MakeFolder makes a new host folder
// or raises the front end's error; ExportFiles writes the directory's entries
// that are not folders into the folder and answers its subdirectories in the
// order they go, stopping at a cancel; Cancelled tells whether one was asked
// for; FinishFolder gives the folder of directory n what it keeps of the inode
// once its contents are in (TEntryExport::FinishFolder).
template <class T>
concept ExportTree = requires(T tree, typename T::TNode node, const std::string& folder) {
  { tree.Cancelled() } -> std::convertible_to<bool>;
  { tree.Entry(node)->InodeNumber } -> std::convertible_to<TINodeNo>;
  { tree.Entry(node)->Name } -> std::convertible_to<std::string>;
  { tree.Volume(node) } -> std::same_as<TLinuxPartition&>;
  tree.MakeFolder(folder);
  { tree.ExportFiles(node, folder) } -> std::same_as<std::vector<typename T::TNode>>;
  tree.FinishFolder(node, TINodeNo{}, folder);
};

// The folder below folder that directory n (named name) goes into; nothing
// when the directory is passed over, the reason logged. named: the name is
// checked (a volume's top node has none and goes into "folder/" itself).
std::optional<std::string> ExportFolder(TINodeNo n, const std::string& name, const std::string& folder,
                                        const TTreePath& path, bool named = true);

// A new host folder, or EInOutError naming it with the host's reason.
void CreateHostFolder(const std::string& path);

// The exported folder takes its directory's permissions and modification
// time, after its contents (writing them would change the time; a read-only
// folder could not take them); EInOutError naming it on a host failure.
void FinishHostFolder(const std::string& path, uint32_t mode, time_t mtime);

// The directory's contents into folder, which exists. False when cancelled.
template <ExportTree T>
bool ExportContents(T& tree, const typename T::TNode& node, TINodeNo n, const std::string& folder, TTreePath& path);

// The directory into a new folder of its name below folder. False when
// cancelled; the folders made so far still get their permissions, so that a
// private folder holding the files saved does not stay open to others.
template <ExportTree T>
bool ExportDirectory(T& tree, const typename T::TNode& node, const std::string& folder, TTreePath& path,
                     bool named = true)
{
  const auto* entry = tree.Entry(node);
  if (!entry)
    return true;
  const TINodeNo n = entry->InodeNumber;
  const auto target = ExportFolder(n, entry->Name, folder, path, named);
  if (!target)
    return true;
  tree.MakeFolder(*target);
  const bool finished = ExportContents(tree, node, n, *target, path);
  tree.FinishFolder(node, n, *target);
  return finished;
}

template <ExportTree T>
bool ExportContents(T& tree, const typename T::TNode& node, TINodeNo n, const std::string& folder, TTreePath& path)
{
  const auto step = path.Enter(n);
  for (const auto& directory : tree.ExportFiles(node, folder))
    if (tree.Cancelled() || !ExportDirectory(tree, directory, folder, path))
      return false;
  return !tree.Cancelled();
}
