#pragma once
// A new host file, written where no one sees it and named once complete:
// whatever was at the name (a file, another link to one, a symbolic link) is
// replaced, never written into, and a cancelled or failed copy, or a program
// killed on the way, leaves nothing behind. The file has no name while it is
// written (O_TMPFILE); where the host has no such files it takes a temporary
// name beside the target, removed on failure.
#include "platform/FileHandle.h"

#include <string>

class THostFile
{
public:
  // EInOutError "Can't create 'target': reason" when the host refuses.
  explicit THostFile(std::string target);
  ~THostFile();
  THostFile(const THostFile&) = delete;
  THostFile& operator=(const THostFile&) = delete;

  TFileHandle& File() { return Handle; }
  const std::string& Target() const { return TargetPath; }

  // Names the file target and closes it; EInOutError as above.
  void Commit();

private:
  [[noreturn]] void RaiseCreate() const;
  // A name beside the target that nothing has, given by name(path).
  template <class Name> void TakeTemporaryName(Name name);

  std::string TargetPath;
  std::string TemporaryPath; // the file's name until Commit, if it has one
  TFileHandle Handle;
};
