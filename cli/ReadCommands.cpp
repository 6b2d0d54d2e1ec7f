#include "cli/Actions.h"
#include "cli/CliError.h"

// Placeholders until the engine pieces they use are in.
int RunLs(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunStat(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunSuper(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunCat(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunExport(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunImport(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunMkdir(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunRm(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunMv(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
int RunScan(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("this command is not available yet"); }
