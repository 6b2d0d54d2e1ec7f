/*
 * Decides when and in what form engine messages reach the terminal. While a TCliOutput lives it is
 * installed as debug sink and message receiver; level-0 lines and error boxes are held until
 * Report prints them, merged with the error that ended the command, while warnings go out at once.
 * Both classes save the previous sink and level and put them back when destroyed, so their scopes
 * must nest.
 */
#include "cli/CliLog.h"

#include "volume/EscapedText.h"

#include <cstdio>

namespace {
TCliOutput* Installed = nullptr;

// Messages and log lines quote names from the volume (escaped where they are
// put in) and paths from the host: each stays one line that shows what it says.
void PrintLine(FILE* stream, const std::string& text)
{
  const std::string line = EscapedLine(text);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

} // namespace

void PrintError(const std::string& text)
{
  // Flushing first keeps the message after the output already written when both streams go to one
  // place.
  std::fflush(stdout);
  PrintLine(stderr, "zarnfeld-cli: " + text);
}

void PrintWarning(const std::string& text) { PrintError("warning: " + text); }

TCliOutput::TCliOutput(std::optional<int> debugLevel, bool strict)
  : ShowLog(debugLevel.has_value()), Strict(strict), PreviousSink(SetDebugSink(this)), PreviousLevel(DebugLevel()),
    PreviousMessages(SetMessages(this))
{
  SetDebugLevel(debugLevel.value_or(dlOff));
  Installed = this;
}

TCliOutput::~TCliOutput()
{
  // Errors still held are printed before the object stops being the receiver.
  Report(nullptr);
  Installed = nullptr;
  SetMessages(PreviousMessages);
  SetDebugSink(PreviousSink);
  SetDebugLevel(PreviousLevel);
}

TCliOutput* TCliOutput::Current() { return Installed; }

void TCliOutput::LogAt(const std::string& line, int level)
{
  if (ShowLog)
    PrintLine(stderr, line);
  if (level <= dlOff)
    Held.push_back({line, ShowLog});
}

void TCliOutput::Warning(const std::string& line)
{
  PrintWarning(line);
  Warned = true;
}

void TCliOutput::Failure(const std::string& line)
{
  if (ShowLog)
    PrintLine(stderr, line);
}

void TCliOutput::Error(const std::string& text) { Held.push_back({text, false}); }

void TCliOutput::Information(const std::string& text)
{
  Report(nullptr);
  PrintError(text);
}

std::vector<std::string> TCliOutput::TakeErrors()
{
  std::vector<std::string> texts;
  for (const THeld& h : Held)
    texts.push_back(h.Text);
  Held.clear();
  return texts;
}

bool TCliOutput::Report(const std::string* error, const std::string& object)
{
  // Taken before Held is cleared below; a warning alone counts only when strict.
  bool failed = !Held.empty() || error || (Strict && Warned);
  // An error that names the object itself ("Write failed: NAME: reason") needs no prefix.
  const bool named = error && !object.empty() && error->find(": " + object + ": ") != std::string::npos;
  const std::string prefix = object.empty() || named ? "" : object + ": ";
  bool said = false;
  for (size_t i = 0; i < Held.size(); ++i) {
    // rfind at 0 tests for a prefix: with error "open failed" and a last held line "open failed:
    // no access", the held line is printed with the object's name and the shorter error is
    // dropped.
    if (error && i + 1 == Held.size() && Held[i].Text.rfind(*error, 0) == 0)
      said = true;
    if (said)
      PrintError(prefix + Held[i].Text);
    else if (!Held[i].Shown && !(error && error->find(Held[i].Text) != std::string::npos))
      PrintError(Held[i].Text); // unless the error says it already
  }
  Held.clear();
  if (error && !said)
    PrintError(prefix + *error);
  return failed;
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

void TLogToStdout::Log(const std::string& line) { PrintLine(stdout, line); }
