/*
 * Each recorder installs itself on construction and puts its predecessor back on destruction, so
 * nested ones must end in reverse order.
 */
#include "support/Recorders.h"

#include <algorithm>

TLogRecorder::TLogRecorder(int level) : PreviousSink(SetDebugSink(this)), PreviousLevel(DebugLevel())
{
  SetDebugLevel(level);
}

TLogRecorder::~TLogRecorder()
{
  SetDebugSink(PreviousSink);
  SetDebugLevel(PreviousLevel);
}

bool TLogRecorder::Contains(const std::string& line) const { return Count(line) > 0; }

// Counts lines equal to the whole text, not lines that merely contain it.
size_t TLogRecorder::Count(const std::string& line) const
{
  return static_cast<size_t>(std::count(Lines.begin(), Lines.end(), line));
}

TMessageRecorder::TMessageRecorder() : Previous(SetMessages(this)) {}
TMessageRecorder::~TMessageRecorder() { SetMessages(Previous); }
