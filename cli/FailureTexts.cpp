#include "cli/FailureTexts.h"

#include <cstdlib>
#include <functional>
#include <regex>
#include <vector>

#include "platform/HexText.h"

namespace morvane::cli {
namespace {

constexpr uint8_t kNack = 0x1F;

uint32_t HexNumber(const std::string& digits) {
  return static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

std::string Address(uint32_t address) {
  return "$" + HexFixed(address, 8);
}

// What the chip answered in place of an ACK to something sent: nothing, a NACK, or another byte.
// thing is named with its article ("das Schreibkommando") and without ("Schreibkommando").
std::string ReplyText(uint8_t reply, const std::string& withArticle, const std::string& bare) {
  if (reply == 0) return "keine Antwort auf " + withArticle;
  if (reply == kNack) return bare + " abgelehnt (NAK)";
  return "Antwort " + HexFixed(reply, 2) + " statt ACK auf " + withArticle;
}

// Without the blanks at either end that some of the window's texts carry; blanks inside stay
// (two of them set off a command to type).
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The chip address that a text names by its offset from the flash start.
uint32_t AtOffset(const std::string& digits, const RunPosition& position) {
  return position.flashBase + HexNumber(digits);
}

// The block a text without an address was at: the one the progress was at.
std::string BlockAddress(const RunPosition& position) {
  return position.progress ? " bei " + Address(position.progress->Address) : std::string();
}

struct Rule {
  const char* pattern;
  std::function<std::string(const std::smatch&, const RunPosition&)> text;
};

uint8_t ByteOf(const std::ssub_match& m) {
  return static_cast<uint8_t>(HexNumber(m.str()));
}

// The replies of Read Memory, after the offset of the block in the texts of the blank check and
// the read-out.
std::string ReadFailure(const std::string& message, uint32_t at) {
  static const std::regex address("\\(([0-9A-F]{2})\\) NAK auf Adresse ([0-9A-F]{8})");
  static const std::regex timeout("Timeout, gelesen: ([0-9]+) Bytes");
  std::smatch m;
  // The window's words say NAK for any reply that was no ACK, a missing one included.
  if (message == "NAK auf Lesekommando") return "Lesekommando nicht bestätigt bei " + Address(at);
  if (message == "NAK auf Länge")
    return "Länge des Lesekommandos nicht bestätigt bei " + Address(at);
  if (std::regex_match(message, m, address))
    return ReplyText(ByteOf(m[1]), "die Leseadresse " + Address(HexNumber(m[2].str())),
                     "Leseadresse " + Address(HexNumber(m[2].str())));
  if (std::regex_match(message, m, timeout))
    return m[1].str() == "0" ? "keine Daten auf das Lesekommando bei " + Address(at)
                             : "nach " + m[1].str() + " Bytes keine Daten mehr bei " + Address(at);
  if (message == "unerwartetes Byte nach der Antwort")
    return "unerwartetes Byte nach den Daten des Blocks bei " + Address(at);
  return "Lesen bei " + Address(at) + ": " + message;
}

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      // The automatic sequence puts the verification's text between its two times; the time
      // after a failed one is no result.
      {"(programmiert in [0-9]+ ms), (.+) in [0-9]+ ms",
       [](const std::smatch& m, const RunPosition& p) {
         return m[1].str() + ", " + FailureText(m[2].str(), p);
       }},
      // Write Memory, as programming reports it.
      {"Fehler: ([0-9A-F]{2}) Timeout auf Schreibkommando",
       [](const std::smatch& m, const RunPosition& p) {
         return ReplyText(ByteOf(m[1]), "das Schreibkommando", "Schreibkommando") + BlockAddress(p);
       }},
      {"Fehler: +NAK auf Schreibkommando",
       [](const std::smatch&, const RunPosition& p) {
         return "Schreibkommando abgelehnt (NAK)" + BlockAddress(p);
       }},
      {"Fehler: ([0-9A-F]{2}) Adresse \\(([0-9A-F]{8})\\) nicht angenommen",
       [](const std::smatch& m, const RunPosition&) {
         const std::string at = Address(HexNumber(m[2].str()));
         return ReplyText(ByteOf(m[1]), "die Schreibadresse " + at, "Schreibadresse " + at);
       }},
      {"Fehler: ([0-9A-F]{2}) (?:NAK|Timeout) bei \\$([0-9A-F]{8})",
       [](const std::smatch& m, const RunPosition& p) {
         return ReplyText(ByteOf(m[1]), "die Daten", "Daten") + " bei " +
                Address(AtOffset(m[2].str(), p));
       }},
      {"Fehler: unerwartetes Byte nach der Antwort",
       [](const std::smatch&, const RunPosition& p) {
         return "unerwartetes Byte nach der Antwort beim Schreiben" + BlockAddress(p);
       }},
      {"Fehler: +(.+)", [](const std::smatch& m, const RunPosition&) { return m[1].str(); }},
      // Verification.
      {"Fehler bei \\$([0-9A-F]{8})",
       [](const std::smatch& m, const RunPosition& p) {
         return "Lesen beim Vergleichen fehlgeschlagen bei " + Address(AtOffset(m[1].str(), p));
       }},
      {"Fehler bei ([0-9A-F]{8}) ist: ([0-9A-F]{2}) soll: ([0-9A-F]{2})",
       [](const std::smatch& m, const RunPosition& p) {
         return "Flash weicht ab bei " + Address(AtOffset(m[1].str(), p)) + ": gelesen " +
                m[2].str() + ", erwartet " + m[3].str();
       }},
      // Blank check and read-out: the offset of the block, then what Read Memory said.
      {"([0-9A-F]{8}) (.+)",
       [](const std::smatch& m, const RunPosition& p) {
         return ReadFailure(m[2].str(), AtOffset(m[1].str(), p));
       }},
      // Unprotecting before an erase (modes 1 and 3).
      {"Fehler beim Readout Unprotect",
       [](const std::smatch&, const RunPosition&) {
         return std::string("Readout Unprotect nicht bestätigt");
       }},
      {"no cmd wunprot ([0-9A-F]{2}) ?Fehler beim Write Unprotect",
       [](const std::smatch& m, const RunPosition&) {
         return ReplyText(ByteOf(m[1]), "Write Unprotect", "Write Unprotect");
       }},
      {"no proc wunprot ([0-9A-F]{2}) ?Fehler beim Write Unprotect",
       [](const std::smatch& m, const RunPosition&) {
         return "Write Unprotect nicht abgeschlossen: " +
                ReplyText(ByteOf(m[1]), "das Ende", "Ende");
       }},
  };
  return rules;
}

// The synchronisation's time-out inside longer texts ("Chip nicht erkannt: Bootlader reagiert
// nicht  Timeout beim Synchronisieren").
std::string SyncWords(std::string text) {
  static const std::regex timeout("(?:Bootlader reagiert nicht +)?Timeout beim Synchronisieren");
  return std::regex_replace(text, timeout, "keine Antwort auf die Synchronisation (0x7F)");
}

struct PhaseNames {
  TProgressPhase phase;
  const char* during;  // "beim Programmieren"
  const char* after;   // "nach dem Programmieren"
};
constexpr PhaseNames kPhaseNames[] = {
    {TProgressPhase::Erase, "beim Löschen", "nach dem Löschen"},
    {TProgressPhase::Program, "beim Programmieren", "nach dem Programmieren"},
    {TProgressPhase::Verify, "beim Vergleichen", "nach dem Vergleichen"},
    {TProgressPhase::BlankCheck, "beim Leertest", "nach dem Leertest"},
    {TProgressPhase::ReadOut, "beim Auslesen", "nach dem Auslesen"},
};

}  // namespace

std::string WhereText(const RunPosition& position) {
  if (!position.progress) return {};
  const TProgressEvent& e = *position.progress;
  for (const PhaseNames& names : kPhaseNames) {
    if (names.phase != e.Phase) continue;
    if (e.Total != 0 && e.Done >= e.Total) return std::string(" ") + names.after;
    if (e.Phase == TProgressPhase::Erase) return std::string(" ") + names.during;
    return std::string(" ") + names.during + " bei " + Address(e.Address);
  }
  return {};
}

std::string FailureText(const std::string& text, const RunPosition& position) {
  const std::string trimmed = Trimmed(text);
  for (const Rule& rule : Rules()) {
    std::smatch m;
    if (std::regex_match(trimmed, m, std::regex(rule.pattern))) return rule.text(m, position);
  }
  return SyncWords(trimmed);
}

std::string StopText(const RunPosition& position) {
  return "abgebrochen" + WhereText(position);
}

std::string VanishedText(const PortError& error, const RunPosition& position) {
  std::string text = "Gerät verschwunden" + WhereText(position);
  if (!error.device.empty()) text += ": " + error.device;
  if (!error.systemText.empty()) text += " (" + error.systemText + ")";
  return text;
}

}  // namespace morvane::cli
