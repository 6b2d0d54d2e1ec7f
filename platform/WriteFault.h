#pragma once
// A test hook standing in for a crash: after a given number of writes to
// devices opened for update (volumes), every later write is dropped, as if
// the program had been killed or the power lost at that moment. Syncs still
// succeed. Off unless a test turns it on.
#include <cstdint>

// Lets the next `writes` device writes through and drops every one after
// them; a negative count turns the hook off (the default).
void DropDeviceWritesAfter(int64_t writes);
// Device writes asked for since the hook was last set (dropped ones included).
int64_t DeviceWritesSeen();

// Turns the hook on for one scope and off again at its end.
class TScopedWriteFault
{
public:
  explicit TScopedWriteFault(int64_t writes) { DropDeviceWritesAfter(writes); }
  ~TScopedWriteFault() { DropDeviceWritesAfter(-1); }
  TScopedWriteFault(const TScopedWriteFault&) = delete;
  TScopedWriteFault& operator=(const TScopedWriteFault&) = delete;
};
