#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bootloader/StatusBar.h"

namespace morvane::cli {

// What a run on several devices shows: a progress line per board on standard error, redrawn in
// place, then the table of results on standard output and a summary. On a terminal every line
// fits its width: a line that wrapped would take two rows and the redraw, which moves up one row
// per board, would leave copies behind. Names and texts come in printable (Printable).

enum class BoardResult { Running, Ok, Failed, Stopped };

// "ok", "FEHLER", "abgebrochen" (a stop signal ended it), "läuft".
const char* ResultWord(BoardResult result);

// The widest a name may be on a terminal of that width (the rest is the state or the table),
// from 10 characters up.
size_t NameWidthLimit(size_t columns);

// One board's progress line of at most width characters: its name padded to nameWidth, then the
// running phase (its bar as wide as the rest allows, 20 at most, and without the rate when it
// does not fit), or "läuft" before the first event, or the result word once it has ended.
std::string ProgressLine(const std::string& name, size_t nameWidth,
                         const std::optional<TProgressEvent>& progress, uint32_t phaseMs,
                         BoardResult result, size_t width);

struct TableRow {
  std::string name;
  BoardResult result = BoardResult::Failed;
  int64_t ms = 0;
  std::string text;
};

// The heading and a row per board: name, result, duration, text. width 0 (no terminal): one line
// per board whatever its length, for scripts. Otherwise no line is longer than width: a text
// that does not fit is wrapped in its column, or, where the column would be narrower than 30
// characters, on lines of its own below the row, indented by 4 (and the heading has no "Text").
std::vector<std::string> ResultTable(const std::vector<TableRow>& rows, size_t nameWidth,
                                     size_t width);

// "4 Geräte: 2 erfolgreich, 1 fehlgeschlagen (sim 2), 1 abgebrochen (COM3)"; the texts are in the
// table.
std::string Summary(const std::vector<TableRow>& rows);

// A line that a board's process printed besides its result, under the board's name ("sim 1:
// Bootlader Version 2.2"), wrapped within width with its further lines indented under the text
// (width 0: one line).
std::vector<std::string> Attributed(const std::string& name, const std::string& line, size_t width);

}  // namespace morvane::cli
