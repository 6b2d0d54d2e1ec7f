/*
 * Keeps the one sink and level that all logging calls share, and drops lines that have no sink or
 * lie above the level.
 */
#include "volume/DebugLog.h"

namespace {
IDebugSink* Sink = nullptr;
int Level = dlOff;
}

// At the default level dlOff, level-0 lines still pass (0 <= 0) once a sink is installed.
bool DebugLogWants(int level) { return Sink != nullptr && level <= Level; }

void DebugLog(const std::string& message, int level)
{
  if (DebugLogWants(level))
    Sink->LogAt(message, level);
}

void DebugWarning(const std::string& message)
{
  if (DebugLogWants(dlOff))
    Sink->Warning(message);
}

void DebugFailure(const std::string& message)
{
  if (DebugLogWants(dlOff))
    Sink->Failure(message);
}

void SetDebugLevel(int level) { Level = level; }
int DebugLevel() { return Level; }

IDebugSink* SetDebugSink(IDebugSink* sink)
{
  IDebugSink* previous = Sink;
  Sink = sink;
  return previous;
}
