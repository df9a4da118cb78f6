#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

// Texts laid out for a terminal. Widths count characters (code points of UTF-8): the texts of
// this program and the names of devices hold no characters that take two columns.

// The text with every byte that would act on the terminal instead of showing written out: the C0
// controls and DEL as \n, \r, \t or \xNN, the C1 controls (U+0080 to U+009F, which a terminal
// may take as escape sequences) as \u0080 to \u009F, and bytes that are no UTF-8 as \xNN. A name
// with a line end in it stays on its line.
std::string Printable(std::string_view text);

size_t Columns(std::string_view text);
// The first width characters.
std::string Clipped(std::string_view text, size_t width);
// Filled up with blanks to width characters; a longer text stays as it is.
std::string Padded(std::string_view text, size_t width);

// At most width characters: a longer text loses its middle to "…", keeping its first head
// characters and as many of its end as fit.
std::string ElidedMiddle(std::string_view text, size_t width, size_t head);
// Every name of the list at most width characters, shortened in the middle where longer, the end
// kept longer than the beginning (devices differ at the end: ttyUSB0, ttyUSB1, port0). The cut is
// moved until names that differ still differ, where a cut allows it.
std::vector<std::string> ShortNames(const std::vector<std::string>& names, size_t width);

// The text in lines of at most width characters, broken at blanks; a word longer than a line is
// cut. At least one line, also for an empty text.
std::vector<std::string> Wrapped(std::string_view text, size_t width);

}  // namespace morvane::cli
