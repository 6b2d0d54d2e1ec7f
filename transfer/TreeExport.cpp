/*
 * The host side of a directory export: choosing a directory's target path, making the folder and
 * finishing it, with host failures turned into EInOutError.
 */
#include "transfer/TreeExport.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "platform/ErrorCodes.h"
#include "platform/HostDirectory.h"
#include "transfer/HostNames.h"

std::optional<std::string> ExportFolder(TINodeNo n, const std::string& name, const std::string& folder,
                                        const TTreePath& path, bool named)
{
  if (named && !ExportableName(name, n))
    return std::nullopt;
  // ExportContents enters n only after this check, so a match is a directory still being walked;
  // going on would recurse without end.
  if (path.Contains(n)) {
    DebugLog("Not exported: directory inode " + std::to_string(n.Value()) + " lies within itself", dlOff);
    return std::nullopt;
  }
  return HostChildPath(folder, name);
}

void CreateHostFolder(const std::string& path)
{
  if (!HostCreateDirectory(path)) {
    // Taken before the message is built, since later calls may overwrite the last error.
    const uint32_t code = GetLastError();
    throw EInOutError("Can't create the folder '" + path + "': " + HostErrorText(code), code);
  }
}

void FinishHostFolder(const std::string& path, uint32_t mode, time_t mtime)
{
  if (!HostFinishFolder(path, mode, mtime)) {
    const uint32_t code = GetLastError();
    throw EInOutError("Can't set the permissions and time of the folder '" + path + "': " + HostErrorText(code), code);
  }
}
