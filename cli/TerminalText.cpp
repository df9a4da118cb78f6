#include "cli/TerminalText.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "platform/HexText.h"

namespace morvane::cli {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text[at] and its code point; 0 when the bytes
// there are none (a stray continuation byte, a cut or overlong sequence, a surrogate).
size_t DecodeAt(std::string_view text, size_t at, uint32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

// Byte offset of the character after the first n characters (the text's size when it has fewer).
size_t OffsetOfCharacter(std::string_view text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(text[i]))) continue;
    if (chars++ == n) return i;
  }
  return text.size();
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t codePoint = 0;
    const size_t length = DecodeAt(text, i, codePoint);
    if (length == 0) {
      out += "\\x" + HexFixed(b, 2);
      ++i;
      continue;
    }
    if (codePoint == '\n') {
      out += "\\n";
    } else if (codePoint == '\r') {
      out += "\\r";
    } else if (codePoint == '\t') {
      out += "\\t";
    } else if (codePoint < 0x20 || codePoint == 0x7F) {
      out += "\\x" + HexFixed(codePoint, 2);
    } else if (codePoint >= 0x80 && codePoint <= 0x9F) {
      out += "\\u" + HexFixed(codePoint, 4);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

size_t Columns(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return !IsContinuation(static_cast<unsigned char>(c));
  }));
}

std::string Clipped(std::string_view text, size_t width) {
  return std::string(text.substr(0, OffsetOfCharacter(text, width)));
}

std::string Padded(std::string_view text, size_t width) {
  const size_t n = Columns(text);
  std::string out(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string ElidedMiddle(std::string_view text, size_t width, size_t head) {
  const size_t n = Columns(text);
  if (n <= width) return std::string(text);
  if (width == 0) return {};
  head = std::min(head, width - 1);
  const size_t tail = width - 1 - head;
  std::string out(text.substr(0, OffsetOfCharacter(text, head)));
  out += kEllipsis;
  out.append(text.substr(OffsetOfCharacter(text, n - tail)));
  return out;
}

std::vector<std::string> ShortNames(const std::vector<std::string>& names, size_t width) {
  const auto shortened = [&](size_t head) {
    std::vector<std::string> out;
    for (const std::string& name : names) out.push_back(ElidedMiddle(name, width, head));
    return out;
  };
  const size_t distinct = std::set<std::string>(names.begin(), names.end()).size();
  const auto keepsApart = [&](const std::vector<std::string>& out) {
    return std::set<std::string>(out.begin(), out.end()).size() == distinct;
  };
  if (width == 0) return shortened(0);
  // A third for the beginning first, then cuts ever further from it, either way.
  const size_t preferred = (width - 1) / 3;
  for (size_t step = 0; step < width; ++step) {
    for (const size_t head : {preferred - std::min(step, preferred), preferred + step}) {
      if (head > width - 1) continue;
      std::vector<std::string> out = shortened(head);
      if (keepsApart(out)) return out;
    }
  }
  return shortened(preferred);
}

std::vector<std::string> Wrapped(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  const auto flush = [&] {
    lines.push_back(line);
    line.clear();
  };
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (width == 0) {
      if (!line.empty()) line += ' ';
      line += word;
      continue;
    }
    if (!line.empty() && Columns(line) + 1 + Columns(word) <= width) {
      line += ' ';
      line += word;
      continue;
    }
    if (!line.empty()) flush();
    while (Columns(word) > width) {
      const size_t cut = OffsetOfCharacter(word, width);
      line = std::string(word.substr(0, cut));
      flush();
      word.remove_prefix(cut);
    }
    line = std::string(word);
  }
  if (!line.empty() || lines.empty()) flush();
  return lines;
}

}  // namespace morvane::cli
