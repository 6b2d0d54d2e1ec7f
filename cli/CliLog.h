#pragma once
// Where the engine's debug log and message boxes go in the CLI.
#include "engine/DebugLog.h"
#include "engine/Messages.h"

#include <optional>
#include <string>
#include <vector>

// With --debug the log lines up to that level go to standard error. Without
// it nothing is shown, but level-0 lines (the engine's own error reports)
// are kept, so a command can quote them when the engine reports a failure
// only through the log.
class TCliLog : public IDebugSink
{
public:
  explicit TCliLog(std::optional<int> level);
  ~TCliLog() override;
  TCliLog(const TCliLog&) = delete;
  TCliLog& operator=(const TCliLog&) = delete;

  void Log(const std::string& line) override;
  bool Shown() const { return Show; }
  // Level-0 lines kept since the last call (empty when --debug shows them).
  std::vector<std::string> TakeErrors();

  static TCliLog* Current();

private:
  bool Show;
  std::vector<std::string> Errors;
  IDebugSink* PreviousSink;
  int PreviousLevel;
};

// Error boxes are held back: when the error that follows repeats a box's text
// (the device-open box and its error), one line says both.
class TCliMessages : public IMessages
{
public:
  TCliMessages();
  ~TCliMessages() override;
  TCliMessages(const TCliMessages&) = delete;
  TCliMessages& operator=(const TCliMessages&) = delete;

  void Error(const std::string& text) override;
  void Information(const std::string& text) override;

  // Prints the held boxes; with an error message, the last box that begins
  // with it stands in for it, otherwise the message is printed after them.
  void Report(const std::string* error);

private:
  std::vector<std::string> Pending;
  IMessages* Previous;
};

// One line on standard error, prefixed with the program's name.
void PrintError(const std::string& text);

// For one scope, the debug log at its highest level goes to standard output:
// `stat` and `super` print the dumps the explorer writes to its log.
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
