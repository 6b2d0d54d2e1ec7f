/*
 * Runs one command from argv to exit status. Parse errors, help and version end the run before a
 * TCliOutput exists; past that point it collects the engine's messages while the command's action
 * runs. Exceptions from the action are caught here by type, and the handler decides which object
 * the printed message names.
 */
#include "cli/Cli.h"

#include "cli/CliError.h"
#include "cli/CliLog.h"
#include "cli/CommandLine.h"
#include "cli/Signals.h"
#include "cli/Usage.h"
#include "volume/EngineError.h"
#include "volume/EscapedText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

int UsageError(const EUsageError& error)
{
  PrintError(error.what());
  std::fputs(UsageText(FindCommand(error.Command)).c_str(), stderr);
  return ExitUsage;
}

} // namespace

int RunCli(const std::vector<std::string>& argv)
{
  TCommandLine line;
  try {
    line = ParseCommandLine(argv);
  } catch (const EUsageError& error) {
    return UsageError(error);
  }
  if (line.Version && !line.Help) {
    std::fputs(VersionText().c_str(), stdout);
    return ExitSuccess;
  }
  if (line.Help) {
    std::fputs((line.Command ? CommandHelp(*line.Command) : ProgramHelp()).c_str(), stdout);
    return ExitSuccess;
  }

  // Neither help nor version was asked for, so the parser has set Command; its operand minimum
  // also makes at(0) valid for a command on a volume.
  TCliOutput output(line.Options.DebugLevel, line.Options.Strict);
  // An engine error of a command on a volume is about that volume.
  const std::string volume = line.Command->OnVolume ? line.Args.Operands.at(0) : std::string();
  int status = ExitError;
  try {
    status = line.Command->Action(*line.Command, line.Options, line.Args);
    // Output may still sit in stdio's buffer, so a full disk can show up only at this flush; it
    // then fails the command.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
    // A held engine error fails the command even when the action returned 0.
    if (output.Report(nullptr))
      status = ExitError;
  } catch (const EUsageError& error) {
    output.Report(nullptr);
    status = UsageError(error);
  } catch (const EPathError& error) {
    // The path names entries of the volume: it shows their exact bytes.
    output.Report(&error.Reason, volume + ": " + EscapedText(error.Path));
    status = ExitError;
  } catch (const ECliError& error) {
    // EPathError derives from ECliError, so its handler has to stay above this one, or its message
    // would lose the volume's name.
    std::string text = error.what();
    output.Report(&text);
    status = ExitError;
  } catch (const EInOutError& error) {
    std::string text = error.what(); // names the host file itself
    output.Report(&text);
    status = ExitError;
  } catch (const EEngineError& error) {
    std::string text = error.what();
    output.Report(&text, volume);
    status = ExitError;
  } catch (const std::bad_alloc&) {
    std::string text = "out of memory";
    output.Report(&text);
    status = ExitError;
  } catch (const std::exception& error) {
    std::string text = error.what();
    output.Report(&text);
    status = ExitError;
  }
  // Every volume is closed by now: a held Ctrl-C may end the program.
  ReleaseSignals();
  return status;
}
