#include "cli/Actions.h"
#include "cli/CliError.h"

// Placeholders until the engine's read path is in.
int RunLs(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunStat(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunSuper(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunCat(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunExport(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunImport(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunMkdir(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunRm(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunMv(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
int RunScan(const TCommand&, const TGlobalOptions&, const TCommandArgs&) { throw ECliError("not yet"); }
