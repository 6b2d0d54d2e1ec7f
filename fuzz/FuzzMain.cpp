// One libFuzzer entry; FUZZ_HARNESS names the harness this target runs.
#include "fuzz/Harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FUZZ_HARNESS(data, size);
}
