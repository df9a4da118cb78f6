#include <cstdint>
#include <string>

#include "bootloader/Bootloader.h"
#include "operations/Operations.h"
#include "platform/Beep.h"
#include "platform/HexText.h"
#include "platform/Tick.h"
#include "settings/Settings.h"
#include "settings/Targets.h"

namespace morvane {
namespace {

std::string CommandName(uint8_t code) {
  switch (code) {
    case 0x00:
      return "00 Get Commands";
    case 0x01:
      return "01 Get Laderversion";
    case 0x02:
      return "02 Get Chip ID";
    case 0x11:
      return "11 Read Memory";
    case 0x21:
      return "21 Go Command";
    case 0x31:
      return "31 Write Memory";
    case 0x43:
      return "43 Simple Erase Memory";
    case 0x44:
      return "44 Extended Erase Memory";
    case 0x63:
      return "63 Write Protect";
    case 0x73:
      return "73 Disable Write Protect";
    case 0x82:
      return "82 Enable Read Protect";
    case 0x92:
      return "92 Disable Read Protect";
    default:
      return HexFixed(code, 2) + " etc";
  }
}

uint8_t At(const std::string& answer, size_t position) {  // position counted from 1
  return static_cast<uint8_t>(answer[position - 1]);
}

}  // namespace

void TOperations::TestChipButtonClick() {
  succeeded_ = false;
  answers_ = {};
  TStatusBar& bar = view_.StatusBar();
  view_.RepaintButton(TOperationButton::TestChip);
  view_.ClearAnswers();
  view_.SetChipText("suche..");
  view_.RepaintChipList();
  port_.Open();  // a port that did not open shows up as a failed synchronisation
  bar.SetText("warte..");
  bar.Repaint();
  if (!SyncBootloader(port_)) {
    bar.SetText("Bootlader reagiert nicht " + LinkMessage);
    return;
  }
  bar.SetText(LinkMessage);
  bar.Repaint();
  SleepMs(500);

  const std::string g = CmdGet(port_);
  answers_.get = g;
  const size_t n = g.size();
  if (n == 0) {
    bar.SetText("keine gültige Antwort vom Bootlader");
    return;
  }
  if (At(g, 1) != ACK) {
    bar.SetText("kein Ack vom Bootlader");
    return;
  }
  succeeded_ = true;
  std::string s = "Len " + std::to_string(n >= 2 ? At(g, 2) : 0) + ": ";
  // Bytes 3 to n - 1; the last byte is only judged as acknowledge.
  for (size_t i = 3; i < n; ++i) {
    const uint8_t b = At(g, i);
    s += HexFixed(b, 2) + " ";
    if (i == 3)
      view_.AddAnswer("Bootlader Version " + std::to_string(b >> 4) + "." +
                      std::to_string(b & 0x0F));
    else
      view_.AddAnswer(CommandName(b));
  }
  const uint8_t last = At(g, n);
  if (last == ACK) {
    s += " ack ";
  } else {
    s += '?';
    s += HexFixed(last, 2);
  }

  const std::string v = CmdGetVersion(port_);
  answers_.version = v;
  std::string options;
  for (size_t i = 2; i < v.size(); ++i) {
    options += HexFixed(At(v, i), 2) + " ";
  }
  s += options;
  view_.AddAnswer("Opts:" + options);

  // An answer without both ID bytes names no chip; searching the catalogue with a made-up ID
  // could select a wrong chip and take over its flash layout.
  const std::string id = CmdGetId(port_);
  answers_.id = id;
  const bool haveId = id.size() >= 4;
  const uint32_t pid = haveId ? At(id, 3) * 256u + At(id, 4) : 0;
  if (haveId) {
    view_.AddAnswer("Chip ID: " + HexFixed(pid, 4));
    view_.ChipIdRead(pid);
  } else {
    view_.AddAnswer("Chip ID: Antwort zu kurz (" + std::to_string(id.size()) + " Bytes)");
  }
  view_.RepaintAnswers();

  bar.SetText(s);
  if (!haveId) return;
  const int k = FindTargetById(pid);
  if (k < 0) return;
  view_.SelectChip(k);
  view_.SetChipText(view_.ChipItemText(k));
  view_.RepaintChipList();
  ApplyTarget(k);
  view_.ShowChipInfo();
  MessageBeep(BeepKind::Ok);
}

}  // namespace morvane
