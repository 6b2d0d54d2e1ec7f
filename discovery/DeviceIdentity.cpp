/*
 * Identifies an open handle through fstat, so different device nodes for one block device compare
 * equal.
 */
#include "discovery/DeviceIdentity.h"

#include "platform/FileHandle.h"

#include <sys/stat.h>

TDeviceIdentity IdentityOf(const TFileHandle& device)
{
  struct stat st {};
  if (::fstat(device.Descriptor(), &st) != 0)
    return {~0ull, ~0ull};
  if (S_ISBLK(st.st_mode))
    return {0, st.st_rdev};
  return {st.st_dev, st.st_ino};
}
