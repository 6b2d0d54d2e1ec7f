/*
 * Keeps a file's data apart from its target name until Commit. An empty TemporaryPath means the
 * file is still unnamed or already in place; otherwise the destructor removes that name.
 */
#include "transfer/HostFile.h"

#include "volume/EngineError.h"
#include "platform/ErrorCodes.h"
#include "platform/HostDirectory.h"
#include "transfer/HostNames.h"

#include <cerrno>

THostFile::THostFile(std::string target) : TargetPath(std::move(target))
{
  if (Handle.CreateUnnamedIn(HostFolderOf(TargetPath), 0600))
    return;
  // Another filesystem, or no /proc: the named way says why, if it fails too.
  TakeTemporaryName([this](const std::string& path) {
    return Handle.Open(path, TAccess::Write, TShare::None, TDisposition::CreateNew);
  });
}

THostFile::~THostFile()
{
  Handle.Close();
  if (!TemporaryPath.empty())
    HostRemoveFile(TemporaryPath);
}

template <class Name> void THostFile::TakeTemporaryName(Name name)
{
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = TemporaryNameBeside(TargetPath);
    if (name(path)) {
      TemporaryPath = path;
      return;
    }
    // Only a taken name is worth another try; any other error would come again.
    if (LastErrno() != EEXIST)
      break;
  }
  RaiseCreate();
}

void THostFile::Commit()
{
  if (TemporaryPath.empty()) {
    // A link never replaces an existing entry, so a free name needs just this step.
    if (Handle.LinkAs(TargetPath)) {
      Handle.Close();
      return;
    }
    if (LastErrno() != EEXIST)
      RaiseCreate();
    // The name is taken: the file goes beside it first, then over it.
    TakeTemporaryName([this](const std::string& path) { return Handle.LinkAs(path); });
  }
  Handle.Close();
  // On failure TemporaryPath stays set, so the destructor still removes the file.
  if (!HostRenameOver(TemporaryPath, TargetPath))
    RaiseCreate();
  // The file now belongs to the target name, and the destructor must remove nothing.
  TemporaryPath.clear();
}

void THostFile::RaiseCreate() const
{
  const uint32_t code = GetLastError();
  throw EInOutError("Can't create '" + TargetPath + "': " + HostErrorText(code), code);
}
