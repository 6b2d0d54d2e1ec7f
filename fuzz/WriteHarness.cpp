/*
 * Makes a fixed series of changes to an image, then opens the result afresh and walks it, so
 * whatever the changes left behind meets the reading code. Each change runs through Try, so a
 * refused one leaves the later ones to go on with what exists; an inode number still unset tells
 * them that nothing was made. An engine error that escapes the sequence skips the walk.
 */
#include "fuzz/Harnesses.h"
#include "fuzz/MemoryImage.h"
#include "fuzz/Quiet.h"
#include "fuzz/VolumeWalk.h"

#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "transfer/ImportData.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

// The host files the sequence imports, made once per process.
const std::string& HostFile(size_t size)
{
  static std::string small, large;
  // One file serves all sizes under 1000 and another the rest, each made at the first size asked
  // for; a second size in the same class would get the first one's file.
  std::string& path = size < 1000 ? small : large;
  if (path.empty()) {
    path = "/tmp/zarnfeld-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(size);
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i)
      out.put(static_cast<char>('a' + i % 23));
  }
  return path;
}

void Try(const std::function<void()>& change)
{
  try {
    change();
  } catch (const EEngineError& e) {
    if (getenv("ZARNFELD_FUZZ_VERBOSE")) fprintf(stderr, "refused: %s\n", e.what());
  }
}

// If the import throws, the caller's number stays unset although the inode was created, so the
// later remove or rename passes that file by.
TINodeNo ImportFile(TLinuxPartition& volume, TINodeNo directory, const std::string& name, size_t size)
{
  TINodeNo n = CreateFileINode(volume, directory, name);
  if (n) {
    TINode file(volume, n);
    ImportData(file, HostFile(size), nullptr);
  }
  return n;
}

constexpr TINodeNo Root(2);

} // namespace

bool RunWriteSequence(const std::string& image)
{
  TLinuxPartition volume(image);
  volume.EnableWriting();
  try {
    volume.Open();
  } catch (const EEngineError&) {
    return false;
  }
  if (!volume.IsWritable())
    return false;
  TINodeNo folder, small, large;
  Try([&] { folder = MakeDirectory(volume, Root, "fuzz-folder"); });
  Try([&] { small = ImportFile(volume, Root, "fuzz-small", 100); });
  Try([&] { large = ImportFile(volume, folder ? folder : Root, "fuzz-large", 40000); });
  Try([&] {
    if (small)
      RemoveFile(volume, Root, small);
  });
  Try([&] {
    if (large)
      Rename(volume, folder ? folder : Root, large, "fuzz-renamed");
  });
  // A subtree the image brought, if it has one, else the folder made above.
  Try([&] {
    TEntryList entries;
    {
      TINode root(volume, Root);
      TDirectory(volume, root).ReadEntries(entries);
    }
    for (const TDirEntry& e : entries) {
      if (e.Name == "." || e.Name == ".." || e.Name == "lost+found" || e.InodeNumber == folder)
        continue;
      // The first directory found ends the step. An inode that cannot be read throws out of the
      // whole step, so the folder made above is not removed either.
      if (TINode(volume, e.InodeNumber).Rec.IsDirectory()) {
        RemoveDirectory(volume, Root, e.InodeNumber);
        return;
      }
    }
    if (folder)
      RemoveDirectory(volume, Root, folder);
  });
  Try([&] { volume.WriteBack().Flush(); });
  // Outside Try, unlike the flush: an engine error here reaches the caller, which then skips both
  // the leak check and the walk.
  volume.Close();
  return true;
}

int FuzzWrite(const uint8_t* data, size_t size)
{
  TMemoryImage image(data, size);
  if (!image.IsValid())
    return 0;
  TQuietSeams seams;
  bool closed = false;
  try {
    closed = RunWriteSequence(image.Path());
  } catch (const EEngineError&) {
    // A write-back the sealed image refused: its leak report is not ours to judge here.
    return 0;
  }
  if (closed)
    seams.CheckNoLeakReport();
  try {
    TLinuxPartition volume(image.Path());
    volume.Open();
    WalkVolume(volume);
    volume.Close();
  } catch (const EEngineError&) {
  }
  return 0;
}
