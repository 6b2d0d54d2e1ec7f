/*
 * Counts device writes against a limit: with 2 allowed, the third and later ones are refused.
 */
#include "platform/WriteFault.h"

#include "platform/WriteFaultHook.h"

namespace {

int64_t Allowed = -1;
int64_t Seen = 0;

} // namespace

void DropDeviceWritesAfter(int64_t writes)
{
  Allowed = writes;
  Seen = 0;
}

int64_t DeviceWritesSeen() { return Seen; }

bool DeviceWriteGoesThrough()
{
  if (Allowed < 0)
    return true;
  return ++Seen <= Allowed;
}
