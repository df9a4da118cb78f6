#include "cli/ParallelDisplay.h"

#include <algorithm>

#include "cli/Progress.h"
#include "cli/TerminalText.h"

namespace morvane::cli {
namespace {

constexpr int kMaxBar = 20;
constexpr size_t kResultWidth = 11;    // "abgebrochen"
constexpr size_t kDurationWidth = 10;  // "123456 ms"
constexpr size_t kMinTextColumn = 30;  // narrower, and the text goes below its row
constexpr size_t kTextIndent = 4;
constexpr size_t kMinAttributedText = 20;

std::string RightAligned(const std::string& text, size_t width) {
  const size_t n = Columns(text);
  return n >= width ? text : std::string(width - n, ' ') + text;
}

std::string RowPrefix(const std::string& name, const std::string& result,
                      const std::string& duration, size_t nameWidth) {
  return Padded(name, nameWidth) + "  " + Padded(result, kResultWidth) + " " +
         RightAligned(duration, kDurationWidth) + "  ";
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

const char* ResultWord(BoardResult result) {
  switch (result) {
    case BoardResult::Ok:
      return "ok";
    case BoardResult::Failed:
      return "FEHLER";
    case BoardResult::Stopped:
      return "abgebrochen";
    case BoardResult::Running:
      break;
  }
  return "läuft";
}

size_t NameWidthLimit(size_t columns) {
  return std::max<size_t>(10, columns / 3);
}

std::string ProgressLine(const std::string& name, size_t nameWidth,
                         const std::optional<TProgressEvent>& progress, uint32_t phaseMs,
                         BoardResult result, size_t width) {
  const std::string head = Padded(Clipped(name, nameWidth), nameWidth) + "  ";
  const size_t room = width > Columns(head) ? width - Columns(head) : 0;
  std::string state;
  if (result != BoardResult::Running || !progress)
    state = ResultWord(result);
  else
    state = FittedProgressText(*progress, phaseMs, kMaxBar, false, room);
  return Clipped(head + state, width);
}

std::vector<std::string> ResultTable(const std::vector<TableRow>& rows, size_t nameWidth,
                                     size_t width) {
  std::vector<std::string> lines;
  const std::string heading = RowPrefix("Gerät", "Ergebnis", "Dauer", nameWidth);
  // Where the texts go below their rows, there is no column to head.
  const bool textColumn = width == 0 || width >= Columns(heading) + kMinTextColumn;
  lines.push_back(textColumn ? heading + "Text" : heading);
  for (const TableRow& row : rows) {
    const std::string prefix =
        RowPrefix(row.name, ResultWord(row.result), std::to_string(row.ms) + " ms", nameWidth);
    if (width == 0) {
      lines.push_back(prefix + row.text);
      continue;
    }
    const size_t used = Columns(prefix);
    if (width >= used + kMinTextColumn) {
      const std::vector<std::string> text = Wrapped(row.text, width - used);
      lines.push_back(WithoutTrailingBlanks(prefix + text.front()));
      for (size_t i = 1; i < text.size(); ++i) lines.push_back(std::string(used, ' ') + text[i]);
      continue;
    }
    lines.push_back(WithoutTrailingBlanks(prefix));
    if (row.text.empty()) continue;
    const size_t room = width > kTextIndent ? width - kTextIndent : 1;
    for (const std::string& line : Wrapped(row.text, room))
      lines.push_back(std::string(kTextIndent, ' ') + line);
  }
  if (width != 0)
    for (std::string& line : lines) line = WithoutTrailingBlanks(Clipped(line, width));
  return lines;
}

std::string Summary(const std::vector<TableRow>& rows) {
  std::vector<std::string> failed, stopped;
  for (const TableRow& row : rows) {
    if (row.result == BoardResult::Stopped) stopped.push_back(row.name);
    if (row.result == BoardResult::Failed || row.result == BoardResult::Running)
      failed.push_back(row.name);
  }
  const size_t n = rows.size();
  std::string text = std::to_string(n) + " Geräte: ";
  if (failed.empty() && stopped.empty()) return text + "alle erfolgreich";
  text += std::to_string(n - failed.size() - stopped.size()) + " erfolgreich";
  const auto named = [&text](const std::vector<std::string>& names, const char* word) {
    if (names.empty()) return;
    text += ", " + std::to_string(names.size()) + " " + word + " (";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    text += ")";
  };
  named(failed, "fehlgeschlagen");
  named(stopped, "abgebrochen");
  return text;
}

std::vector<std::string> Attributed(const std::string& name, const std::string& line,
                                    size_t width) {
  const std::string prefix = name + ": ";
  if (width == 0) return {prefix + line};
  const size_t used = Columns(prefix);
  std::vector<std::string> lines;
  if (width >= used + kMinAttributedText) {
    const std::vector<std::string> text = Wrapped(line, width - used);
    lines.push_back(prefix + text.front());
    for (size_t i = 1; i < text.size(); ++i) lines.push_back(std::string(used, ' ') + text[i]);
  } else {
    lines.push_back(Clipped(name + ":", width));
    for (const std::string& piece : Wrapped(line, width > 2 ? width - 2 : 1))
      lines.push_back("  " + piece);
  }
  for (std::string& l : lines) l = WithoutTrailingBlanks(l);
  return lines;
}

}  // namespace morvane::cli
