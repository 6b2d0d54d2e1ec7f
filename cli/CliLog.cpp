#include "cli/CliLog.h"

#include <cstdio>

namespace {
TCliLog* Installed = nullptr;
}

void PrintError(const std::string& text)
{
  std::fprintf(stderr, "zarnfeld-cli: %s\n", text.c_str());
  std::fflush(stderr);
}

TCliLog::TCliLog(std::optional<int> level)
  : Show(level.has_value()), PreviousSink(SetDebugSink(this)), PreviousLevel(DebugLevel())
{
  SetDebugLevel(level.value_or(dlOff));
  Installed = this;
}

TCliLog::~TCliLog()
{
  Installed = nullptr;
  SetDebugSink(PreviousSink);
  SetDebugLevel(PreviousLevel);
}

TCliLog* TCliLog::Current() { return Installed; }

void TCliLog::Log(const std::string& line)
{
  if (Show) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  } else {
    Errors.push_back(line);
  }
}

std::vector<std::string> TCliLog::TakeErrors()
{
  std::vector<std::string> taken;
  taken.swap(Errors);
  return taken;
}

TCliMessages::TCliMessages() : Previous(SetMessages(this)) {}
TCliMessages::~TCliMessages()
{
  Report(nullptr);
  SetMessages(Previous);
}

void TCliMessages::Error(const std::string& text) { Pending.push_back(text); }

void TCliMessages::Information(const std::string& text)
{
  Report(nullptr);
  PrintError(text);
}

void TCliMessages::Report(const std::string* error)
{
  bool merged = false;
  for (size_t i = 0; i < Pending.size(); ++i) {
    bool last = i + 1 == Pending.size();
    if (last && error && Pending[i].rfind(*error, 0) == 0)
      merged = true;
    PrintError(Pending[i]);
  }
  Pending.clear();
  if (error && !merged)
    PrintError(*error);
}

TLogToStdout::TLogToStdout() : PreviousSink(SetDebugSink(this)), PreviousLevel(DebugLevel())
{
  SetDebugLevel(dlHigh);
}

TLogToStdout::~TLogToStdout()
{
  SetDebugSink(PreviousSink);
  SetDebugLevel(PreviousLevel);
}

void TLogToStdout::Log(const std::string& line)
{
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}
