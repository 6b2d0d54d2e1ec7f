#pragma once
// A seam for tests that signal the program while it copies, on a machine of
// any speed: when ZARNFELD_CLI_FILE_GATE holds the number of an open socket,
// the command writes one byte to it before each file it copies and waits for
// one byte back. Without the variable, or once the other end is closed, it
// does nothing.

void PassFileGate();
