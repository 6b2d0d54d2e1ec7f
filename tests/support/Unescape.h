#pragma once
// The reverse of EscapedText: the bytes an escaped name or line stands for.
// Throws on a backslash that starts no escape the program writes.
#include <string>
#include <string_view>
#include <vector>

std::string UnescapedText(std::string_view text);

// Names that try to hide, split or fake output: terminal escapes, a newline,
// a tab, DEL, bytes 0x80-0xFF, invalid UTF-8, backslashes (also one followed
// by what looks like an escape), C1 and bidirectional controls, and valid
// UTF-8 that must stay as it is.
std::vector<std::string> HostileNames();
