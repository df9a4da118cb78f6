#include <cstdint>
#include <string>
#include <vector>

#include "bootloader/Bootloader.h"
#include "bootloader/CommandFraming.h"
#include "bootloader/Deadline.h"
#include "platform/Tick.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

// Page numbers go out as 16 bits.
constexpr int MaxPages = 65536;

// Sends the command and notes when it went out; false with LinkMessage set when it is refused.
bool StartExtendedErase(TComPort& port, uint32_t& sentAt) {
  SendCommand(port, CmdCodeExtendedErase);
  sentAt = GetTickMs();
  const uint8_t reply = WaitForAck(port, 100);
  if (reply == ACK) return true;
  LinkMessage = reply == NACK ? "NAK auf ExtErase Kommando " : "Timeout auf ExtErase Kommando";
  return false;
}

TEraseReply EraseWholeFlashReply(TComPort& port, uint32_t limitMs) {
  uint32_t sentAt = 0;
  if (!StartExtendedErase(port, sentAt)) return TEraseReply::Failed;
  DrainInput(port);
  const uint8_t frame[] = {0xFF, 0xFF, 0x00};
  SendFrame(port, frame, sizeof frame);
  const uint8_t reply = WaitForReply(port, limitMs);
  if (reply == ACK) return TEraseReply::Erased;
  LinkMessage = reply == NACK ? "NAK nach Löschen (ExtErase) " : "Timeout beim Löschen (ExtErase) ";
  return reply == NACK ? TEraseReply::Refused : TEraseReply::Failed;
}

bool EraseWholeFlash(TComPort& port, uint32_t limitMs) {
  return EraseWholeFlashReply(port, limitMs) == TEraseReply::Erased;
}

bool ErasePages(TComPort& port, int pageCount, TStatusBar& statusBar) {
  if (pageCount > MaxPages) {
    LinkMessage = "zu viele Pages für ExtErase: " + std::to_string(pageCount);
    return false;
  }
  uint32_t longest = 0;
  for (int page = 0; page < pageCount; ++page) {
    statusBar.SetText("Lösche Page " + std::to_string(page));
    statusBar.Repaint();
    // Pages share FLENG evenly, so the bytes before this page tell how far the erase got.
    const auto done = static_cast<uint32_t>(uint64_t{IniRec.FLeng} * static_cast<uint32_t>(page) /
                                            static_cast<uint32_t>(pageCount));
    statusBar.Progress({TProgressPhase::Erase, done, IniRec.FLeng, IniRec.Flash + done});
    uint32_t start = 0;
    if (!StartExtendedErase(port, start)) return false;
    DrainInput(port);
    const auto high = static_cast<uint8_t>(page >> 8);
    const auto low = static_cast<uint8_t>(page);
    // One page: count minus one, 16 bits, the page, the checksum.
    const uint8_t frame[] = {0x00, 0x00, high, low, static_cast<uint8_t>(high ^ low)};
    SendFrame(port, frame, sizeof frame);
    const uint8_t reply = WaitForReply(port, 5000);
    if (reply != ACK) {
      LinkMessage = (reply == NACK ? "NAK nach Löschen (ExtErase) Page "
                                   : "Timeout beim Löschen (ExtErase) Page ") +
                    std::to_string(page);
      return false;
    }
    const uint32_t took = GetTickMs() - start;
    if (took > longest) longest = took;
  }
  LinkMessage = "größte Löschzeit: " + std::to_string(longest) + " ms";
  return true;
}

// Erase (0x43) with its frame: 0xFF 0x00 for the whole flash, or N, N + 1 page bytes, checksum.
TEraseReply SendEraseReply(TComPort& port, const std::vector<uint8_t>& frame, uint32_t limitMs) {
  SendCommand(port, CmdCodeErase);
  const uint8_t commandReply = WaitForAck(port, 100);
  if (commandReply != ACK) {
    LinkMessage = commandReply == NACK ? " NAK auf EraseMemory-Kommando "
                                       : " Timeout bei EraseMemory-Kommando ";
    return TEraseReply::Failed;
  }
  DrainInput(port);
  SendFrame(port, frame.data(), frame.size());
  const uint8_t reply = WaitForReply(port, limitMs);
  if (reply == ACK) return TEraseReply::Erased;
  LinkMessage = reply == NACK ? "NAK nach Löschen " : " Timeout beim Löschen ";
  return reply == NACK ? TEraseReply::Refused : TEraseReply::Failed;
}

bool SendErase(TComPort& port, const std::vector<uint8_t>& frame, uint32_t limitMs) {
  return SendEraseReply(port, frame, limitMs) == TEraseReply::Erased;
}

TRestartReply RestartReplyOf(uint8_t b) {
  if (b == ACK) return TRestartReply::Ack;
  if (b == NACK) return TRestartReply::Nack;
  return TRestartReply::Other;
}

// The first nonzero byte within limitMs, into byte. After each second of silence (and the link's
// reply time) a 0x7F asks whether a bootloader listens again; a byte after one is Listening.
TRestartReply AwaitRestartReply(TComPort& port, uint32_t limitMs, uint8_t& byte) {
  const Deadline deadline(ReplyLimitMs(port, limitMs));
  const uint32_t intervalMs = ReplyLimitMs(port, 1000);
  bool asked = false;
  for (;;) {
    const uint32_t leftMs = (deadline.RemainingUs() + 999) / 1000;
    const Deadline slice(leftMs < intervalMs ? leftMs : intervalMs);
    for (;;) {
      const bool any = port.InCount() != 0;
      if (any) {
        byte = port.ReadByte();
        if (byte != 0) return asked ? TRestartReply::Listening : RestartReplyOf(byte);
      }
      if (!slice.Pending()) break;
      if (!any) AwaitInput(port, slice);
    }
    if (!deadline.Pending()) return TRestartReply::None;
    port.WriteByte(SyncByte);
    asked = true;
  }
}

}  // namespace

TRestartExchange RestartingCommand(TComPort& port, uint8_t code, uint32_t commandMs,
                                   uint32_t doneMs) {
  TRestartExchange exchange;
  DrainInput(port);
  SendCommand(port, code);
  exchange.commandByte = WaitForReply(port, commandMs);
  // A command whose reply was lost may have been taken all the same: the chip then works and
  // restarts as after an acknowledge, so the second reply is waited for.
  if (exchange.commandByte != 0) exchange.command = RestartReplyOf(exchange.commandByte);
  // AN3155: a refused command changes nothing and is not followed by a restart.
  if (exchange.command == TRestartReply::Nack) {
    DropRepeatedRefusal(port);
    return exchange;
  }
  exchange.done = AwaitRestartReply(port, doneMs, exchange.doneByte);
  return exchange;
}

bool EraseMemory(TComPort& port, int /*mode*/, int /*pageCount*/, TStatusBar& /*statusBar*/) {
  return EraseMemoryWithin(port, 700);
}

bool EraseMemoryWithin(TComPort& port, uint32_t limitMs) {
  return SendErase(port, {0xFF, 0x00}, limitMs);
}

bool EraseMemoryPage(TComPort& port, uint8_t page, uint32_t limitMs) {
  return EraseMemoryPageReply(port, page, limitMs) == TEraseReply::Erased;
}

TEraseReply EraseMemoryPageReply(TComPort& port, uint8_t page, uint32_t limitMs) {
  return SendEraseReply(port, {0x00, page, page}, limitMs);
}

bool ExtendedEraseWholeWithin(TComPort& port, uint32_t limitMs) {
  return EraseWholeReply(port, true, limitMs) == TEraseReply::Erased;
}

TEraseReply EraseWholeReply(TComPort& port, bool extended, uint32_t limitMs) {
  if (!extended) return SendEraseReply(port, {0xFF, 0x00}, limitMs);
  DrainInput(port);
  return EraseWholeFlashReply(port, limitMs);
}

bool ExtendedErasePages(TComPort& port, const std::vector<uint16_t>& pages, uint32_t limitMs) {
  return ExtendedErasePagesReply(port, pages, limitMs) == TEraseReply::Erased;
}

TEraseReply ExtendedErasePagesReply(TComPort& port, const std::vector<uint16_t>& pages,
                                    uint32_t limitMs) {
  if (pages.empty() || pages.size() > 0xFFF0) {
    LinkMessage = "ungültige Zahl von Pages für ExtErase: " + std::to_string(pages.size());
    return TEraseReply::Failed;
  }
  DrainInput(port);
  uint32_t sentAt = 0;
  if (!StartExtendedErase(port, sentAt)) return TEraseReply::Failed;
  DrainInput(port);
  // Count minus one, then every page number, 16 bits each, high byte first; then their XOR.
  std::vector<uint8_t> frame;
  frame.reserve(2 * pages.size() + 3);
  const auto n = static_cast<uint16_t>(pages.size() - 1);
  frame.push_back(static_cast<uint8_t>(n >> 8));
  frame.push_back(static_cast<uint8_t>(n));
  for (uint16_t p : pages) {
    frame.push_back(static_cast<uint8_t>(p >> 8));
    frame.push_back(static_cast<uint8_t>(p));
  }
  uint8_t checksum = 0;
  for (uint8_t b : frame) checksum ^= b;
  frame.push_back(checksum);
  port.WriteBlock(frame.data(), static_cast<int32_t>(frame.size()));
  const uint8_t reply = WaitForReply(port, limitMs);
  if (reply == ACK) return TEraseReply::Erased;
  LinkMessage = reply == NACK ? "NAK nach Löschen (ExtErase) " : "Timeout beim Löschen (ExtErase) ";
  return reply == NACK ? TEraseReply::Refused : TEraseReply::Failed;
}

bool ExtendedErase(TComPort& port, int mode, int pageCount, TStatusBar& statusBar) {
  DrainInput(port);
  switch (mode) {
    case 0:
    case 1:
      return EraseWholeFlash(port, 700);
    case 2:
    case 3:
      return ErasePages(port, pageCount, statusBar);
    default:
      return true;  // no erase asked for
  }
}

bool WriteUnprotect(TComPort& port) {
  SendCommand(port, CmdCodeWriteUnprotect);
  const uint8_t commandReply = WaitForAck(port, 5000);
  LinkMessage = "no cmd wunprot " + Hex2(commandReply);
  if (commandReply != ACK) return false;
  const uint8_t doneReply = WaitForAck(port, 1000);
  LinkMessage = "no proc wunprot " + Hex2(doneReply);
  return doneReply == ACK;
}

bool ReadoutUnprotect(TComPort& port) {
  return ReadoutUnprotectWithin(port, 3000);
}

bool ReadoutUnprotectWithin(TComPort& port, uint32_t limitMs) {
  DrainInput(port);
  SendCommand(port, CmdCodeReadoutUnprotect);
  if (WaitForAck(port, 1000) != ACK) return false;
  return WaitForAck(port, limitMs) == ACK;
}

bool ReadoutProtect(TComPort& port) {
  DrainInput(port);
  SendCommand(port, CmdCodeReadoutProtect);
  const uint8_t commandReply = WaitForAck(port, 1000);
  if (commandReply != ACK) {
    LinkMessage = commandReply == NACK ? "NAK auf ReadoutProtect-Kommando"
                                       : "Timeout auf ReadoutProtect-Kommando";
    return false;
  }
  // The second reply comes once the option bytes are written; like the end of an erase, a
  // refusal there ends the wait.
  const uint8_t doneReply = WaitForReply(port, 5000);
  if (doneReply == ACK) return true;
  LinkMessage = doneReply == NACK ? "NAK nach ReadoutProtect" : "Timeout nach ReadoutProtect";
  return false;
}

}  // namespace morvane
