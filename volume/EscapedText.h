#pragma once
// Names from a volume are bytes an image chose: a terminal escape, a newline
// or a byte that is not UTF-8 would let them hide, split or fake a line of
// output. Every human-readable output (the CLI, the window's log pane) shows
// them as GNU ls --quoting-style=escape does, so the text decodes back to the
// exact bytes:
//   backslash  \\          \a \b \t \n \v \f \r  for those control bytes
//   \xNN       any other control byte (0x00-0x1F, 0x7F), each byte of a UTF-8
//              C1 control, line or paragraph separator or bidirectional
//              control, and each byte that is not part of a valid UTF-8
//              sequence
// Everything else, printable UTF-8 included, stays as it is.
// A line of output (EscapedLine) keeps its backslashes: the controls and
// bytes that would hide or split it are escaped still.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text that came from an image or the host as a whole (a path, a link's
// target).
std::string EscapedText(std::string_view bytes);
// One line of output (a message, a log line) in the program's own words,
// with what came from an image already escaped where it was put in: every
// escape above but the backslash's, so that the program's own backslashes
// show once and the escapes already there stay as they are.
std::string EscapedLine(std::string_view line);
// One entry name, where a '/' (which no real entry name holds) is \x2F too,
// so that a name never passes for a path.
std::string EscapedName(std::string_view name);

// The bytes a text written by EscapedText or EscapedName stands for: each
// escape they write is undone. A backslash that starts none of them stands
// for itself, as a user typing a name over the shown one may mean it.
std::string UnescapedText(std::string_view text);

// The length of the valid UTF-8 sequence at text[at] (shortest form, no
// surrogates, at most U+10FFFF) with its code point, or 0 when the byte
// there begins none.
size_t Utf8Sequence(std::string_view text, size_t at, char32_t* codePoint);
