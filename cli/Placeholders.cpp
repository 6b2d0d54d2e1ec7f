#include "cli/Actions.h"
#include "cli/CliError.h"

// Placeholders until the engine pieces they use are in.
int RunImport(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
