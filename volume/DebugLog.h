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
  // A line of DebugWarning; sinks that do not tell warnings apart show it as
  // any level-0 line.
  virtual void Warning(const std::string& line) { LogAt(line, dlOff); }
  // A line of DebugFailure; sinks that do not tell them apart show it as any
  // level-0 line.
  virtual void Failure(const std::string& line) { LogAt(line, dlOff); }
};

void DebugLog(const std::string& message, int level);

// A level-0 line that reports something noticed on the way, not a failure:
// a scan's limits, a checksum that does not match data still read, a journal
// not replayed. The operation goes on; the window's pane shows the line like
// any other, the CLI prints it as a warning and keeps its exit status.
void DebugWarning(const std::string& message);

// A level-0 line with the platform's code of a failure that the error raised
// right after it reports in full (the volume's name and the reason): the
// window's pane shows it like any other, the CLI only in its log, since its
// error line says it already.
void DebugFailure(const std::string& message);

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
