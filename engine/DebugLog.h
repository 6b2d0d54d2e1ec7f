#pragma once
// The program's one logging call. Lines at or below the current level reach the
// installed sink (the main window's pane, a test recorder, stderr in the CLI).
#include <string>

enum TDebugLevel { dlOff = 0, dlLow = 1, dlMedium = 2, dlHigh = 3 };

class IDebugSink
{
public:
  virtual ~IDebugSink() = default;
  virtual void Log(const std::string& line) = 0;
  // With the line's level, for sinks that keep levels apart (the CLI treats
  // level-0 lines as errors).
  virtual void LogAt(const std::string& line, int /*level*/) { Log(line); }
};

void DebugLog(const std::string& message, int level);

// True when a line of this level would be shown; check it before building
// messages on hot paths.
bool DebugLogWants(int level);

void SetDebugLevel(int level);
int DebugLevel();

// Installs the sink (nullptr drops every line); returns the previous one.
IDebugSink* SetDebugSink(IDebugSink* sink);

// Installs a sink for one scope and puts the previous one back.
class TScopedDebugSink
{
public:
  explicit TScopedDebugSink(IDebugSink* sink) : Previous(SetDebugSink(sink)) {}
  ~TScopedDebugSink() { SetDebugSink(Previous); }
  TScopedDebugSink(const TScopedDebugSink&) = delete;
  TScopedDebugSink& operator=(const TScopedDebugSink&) = delete;

private:
  IDebugSink* Previous;
};
