#include "engine/platform/ErrorCodes.h"

#include <cerrno>

namespace {
uint32_t LastError = ERROR_SUCCESS;
}

uint32_t ErrorFromErrno(int error)
{
  switch (error) {
  case ENOENT:
  case ENXIO:
  case ENODEV:
    return ERROR_FILE_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR: // as Windows refuses to open a directory as a file; 21 would read as "not ready"
    return ERROR_ACCESS_DENIED;
  case ENOMEDIUM:
    return ERROR_NOT_READY;
  case EBUSY:
    return ERROR_SHARING_VIOLATION;
  default:
    return static_cast<uint32_t>(error);
  }
}

uint32_t GetLastError() { return LastError; }
void SetLastError(uint32_t code) { LastError = code; }
