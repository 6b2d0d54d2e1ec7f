#pragma once
// Where the engine's debug log and message boxes go in the CLI.
#include "volume/DebugLog.h"
#include "volume/Messages.h"

#include <optional>
#include <string>
#include <vector>

// With --debug the log lines up to that level go to standard error as they
// come. Level-0 lines are the engine's error reports (some failures reach the
// caller only that way), so they are always kept, like the error boxes, and
// make the command fail; without --debug they are printed as errors at the end.
// The engine's warnings (DebugWarning) are printed as they come, as
// "zarnfeld-cli: warning: ...", and fail the command only when strict.
class TCliOutput : public IDebugSink, public IMessages
{
public:
  TCliOutput(std::optional<int> debugLevel, bool strict);
  ~TCliOutput() override;
  TCliOutput(const TCliOutput&) = delete;
  TCliOutput& operator=(const TCliOutput&) = delete;

  void Log(const std::string& line) override { LogAt(line, dlHigh); }
  void LogAt(const std::string& line, int level) override;
  void Warning(const std::string& line) override;
  void Failure(const std::string& line) override;
  void Error(const std::string& text) override;
  void Information(const std::string& text) override;

  // The errors held so far, which the caller then reports itself.
  std::vector<std::string> TakeErrors();
  // Prints the errors held, then error unless the last held one already says
  // it (the device-open box and its error, a level-0 line and its error);
  // held lines the error quotes are not printed apart. A nonempty object goes
  // before that last line ("object: error") unless the error names it.
  // True when there was any error (or, when strict, any warning).
  bool Report(const std::string* error, const std::string& object = {});

  static TCliOutput* Current();

private:
  struct THeld
  {
    std::string Text;
    bool Shown; // already on stderr as part of the debug log
  };
  bool ShowLog;
  bool Strict;
  bool Warned = false;
  std::vector<THeld> Held;
  IDebugSink* PreviousSink;
  int PreviousLevel;
  IMessages* PreviousMessages;
};

// One line on standard error, prefixed with the program's name, escaped.
void PrintError(const std::string& text);
// The same, as a warning: "zarnfeld-cli: warning: text".
void PrintWarning(const std::string& text);

// For one scope, the debug log at its highest level goes to standard output,
// escaped: `stat` and `super` print the dumps the explorer writes to its log.
class TLogToStdout : public IDebugSink
{
public:
  TLogToStdout();
  ~TLogToStdout() override;
  TLogToStdout(const TLogToStdout&) = delete;
  TLogToStdout& operator=(const TLogToStdout&) = delete;
  void Log(const std::string& line) override;

private:
  IDebugSink* PreviousSink;
  int PreviousLevel;
};
