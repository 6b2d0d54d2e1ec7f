#pragma once
// A volume opened for writing keeps its bitmaps, inode tables and descriptors
// in memory until it closes; a Ctrl-C in between would leave data and
// directory blocks on disk that the metadata does not account for. While
// such a volume is open, SIGINT, SIGTERM and SIGHUP are held and take effect
// once it is closed.

// From now until the end of the command.
void HoldSignals();
// A held signal has arrived (a command may stop early at a safe point).
bool SignalHeld();
// Ends holding; a signal that arrived meanwhile ends the program now.
void ReleaseSignals();
