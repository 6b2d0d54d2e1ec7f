/*
 * Declares the functions that the command table points to. They share the signature of
 * TCommandAction, so RunCli can call the chosen one without knowing which it is. The int returned
 * is the exit status, unless an exception, a held error or a strict warning overrides it.
 */
#pragma once
// The commands' actions, one file per group (read, transfer, edit, scan).
#include "cli/Command.h"

int RunLs(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunStat(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunReadlink(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunSuper(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunCat(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunExport(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunImport(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunMkdir(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunRm(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunMv(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
int RunScan(const TCommand&, const TGlobalOptions&, const TCommandArgs&);
