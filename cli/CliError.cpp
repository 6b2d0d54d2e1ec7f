#include "cli/CliError.h"

#include "platform/ErrorCodes.h"

std::string SystemErrorLine(const std::string& object, uint32_t code, int error)
{
  // The lock that keeps a second writer off says nothing of who holds it.
  if (code == ERROR_SHARING_VIOLATION && error == 0)
    return object + ": already open for writing by another program";
  return object + ": " + ErrorText(code, error);
}
