#pragma once
// The bytes an escaped name or line of the program's output stands for.
// Throws on a backslash that starts no escape the program writes, where
// UnescapedText takes it as it stands.
#include <string>
#include <string_view>
#include <vector>

std::string StrictlyUnescaped(std::string_view text);

// Names that try to hide, split or fake output: terminal escapes, a newline,
// a tab, DEL, bytes 0x80-0xFF, invalid UTF-8, backslashes (also one followed
// by what looks like an escape), C1 and bidirectional controls, and valid
// UTF-8 that must stay as it is.
std::vector<std::string> HostileNames();
