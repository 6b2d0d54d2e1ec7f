/*
 * Swaps itself in as log sink and message receiver on construction and puts the earlier ones back
 * on destruction, so instances have to end in reverse order of their making.
 */
#include "fuzz/Quiet.h"

#include <cstdio>
#include <cstdlib>

TQuietSeams::TQuietSeams()
  : PreviousLevel(DebugLevel()), PreviousSink(SetDebugSink(this)), PreviousMessages(SetMessages(this))
{
  SetDebugLevel(dlHigh);
}

TQuietSeams::~TQuietSeams()
{
  SetMessages(PreviousMessages);
  SetDebugSink(PreviousSink);
  SetDebugLevel(PreviousLevel);
}

void TQuietSeams::CheckNoLeakReport() const
{
  for (const std::string& box : Boxes)
    if (box.find("still allocated") != std::string::npos) {
      std::fprintf(stderr, "leak report after a successful close: %s\n", box.c_str());
      std::abort();
    }
}

void TQuietSeams::Log(const std::string& line)
{
  // Read once per process: later changes to the environment have no effect.
  static const bool verbose = std::getenv("ZARNFELD_FUZZ_VERBOSE") != nullptr;
  if (verbose)
    std::fprintf(stderr, "%s\n", line.c_str());
}
