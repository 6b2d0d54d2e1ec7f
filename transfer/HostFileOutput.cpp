/*
 * Puts an exported file's bytes into a host file, then gives that file its mode and time, or its
 * archive facts, and its name. Write gathers bytes in Pending, which hands them on to WriteOut;
 * Skip and Copy flush that buffer first, since both work from the handle's position. Finish sends
 * out what is still gathered, so it belongs before EndHostFile, which commits the file.
 * FileEndingOf takes what is needed from the inode, so EndHostFile works without one.
 */
#include "transfer/HostFileOutput.h"

#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "platform/ErrorCodes.h"
#include "platform/HostDirectory.h"
#include "platform/KernelCopy.h"
#include "files/INode.h"
#include "transfer/HostFile.h"

#include <algorithm>

namespace {

constexpr uint64_t BatchBytes = 1 << 20;

[[noreturn]] void RaiseHostError(const std::string& what, const std::string& path, uint32_t code)
{
  throw EInOutError("Can't " + what + " '" + path + "': " + HostErrorText(code), code);
}

// The system's own words: "File too large" says more than a mapped code.
[[noreturn]] void RaiseLastHostError(const std::string& what, const std::string& path)
{
  const uint32_t code = GetLastError();
  throw EInOutError("Can't " + what + " '" + path + "': " + ErrorText(code, LastErrno()), code);
}

} // namespace

// The buffer is twice the size, held between 2 bytes and 1 MiB: a 300-byte file gets 600, one of
// 512 KiB or more the full 1 MiB.
THostFileOutput::THostFileOutput(THostFile& file, uint64_t size, bool direct)
  : File(file), Direct(direct),
    // Small files take small buffers.
    Pending(static_cast<size_t>(std::clamp<uint64_t>(2 * size, 2, BatchBytes)),
            [this](const uint8_t* data, size_t count) { WriteOut(data, count); })
{
  if (!File.File().SetSize(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX))))
    RaiseLastHostError("make a file of " + std::to_string(size) + " bytes at", File.Target());
}

void THostFileOutput::Write(const uint8_t* data, size_t count) { Pending.Write(data, count); }

void THostFileOutput::Skip(uint64_t bytes)
{
  Pending.Flush();
  TFileHandle& handle = File.File();
  if (!handle.Seek(handle.Position() + static_cast<int64_t>(bytes)))
    RaiseHostError("write", File.Target(), GetLastError());
}

TKernelCopy THostFileOutput::Copy(const TDeviceSpan& span)
{
  // Gathered bytes belong before the span, and only after the flush does Position tell where the
  // span starts.
  Pending.Flush();
  TFileHandle& handle = File.File();
  int64_t offset = handle.Position();
  const TKernelCopy copy = CopyFileRange(span.Descriptor, span.Offset, handle.Descriptor(), &offset, span.Bytes);
  // The copy counts in the local offset, so the handle is moved there for the next write.
  handle.Seek(offset);
  if (copy.Error) {
    SetLastErrno(copy.Error);
    RaiseHostError("write", File.Target(), GetLastError());
  }
  // Copies answers false from here on.
  if (copy.Unsupported)
    Direct = false;
  return copy;
}

void THostFileOutput::Finish(bool endsInHole)
{
  Pending.Flush();
  TFileHandle& handle = File.File();
  // A seek alone adds no length, so a closing hole exists only once the size is set to the
  // position.
  if (endsInHole && !handle.SetSize(handle.Position()))
    RaiseLastHostError("set the size of", File.Target());
}

void THostFileOutput::WriteOut(const uint8_t* data, size_t count)
{
  uint32_t moved = 0;
  if (!File.File().Write(data, static_cast<uint32_t>(count), &moved))
    RaiseHostError("write", File.Target(), GetLastError());
  if (moved < count)
    RaiseHostError("write", File.Target(), 101);
}

TFileEnding FileEndingOf(TINode& inode, const THostFacts* archive)
{
  TFileEnding ending;
  // The exporter owns the copy: its set-id bits go, as cp drops them.
  ending.Mode = inode.Rec.i_mode() & ~06000u;
  ending.MTime = static_cast<time_t>(inode.Large().ModificationTime().Seconds);
  if (archive)
    ending.Archive = archive->Of(inode);
  return ending;
}

std::vector<std::string> EndHostFile(THostFile& file, const TFileEnding& ending)
{
  std::vector<std::string> refused;
  const int descriptor = file.File().Descriptor();
  if (ending.Archive) {
    refused = THostFacts::Put(*ending.Archive, descriptor, file.Target());
  } else {
    if (!HostSetPermissions(descriptor, ending.Mode))
      RaiseHostError("set the permissions of", file.Target(), GetLastError());
    if (!HostSetFileTime(descriptor, ending.MTime))
      RaiseHostError("set the time of", file.Target(), GetLastError());
  }
  // Last, so that an ending that raises leaves the file uncommitted.
  file.Commit();
  return refused;
}
