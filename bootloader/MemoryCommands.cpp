#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bootloader/Bootloader.h"
#include "bootloader/CommandFraming.h"
#include "bootloader/Deadline.h"
#include "image/FlashImage.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

constexpr const char* StrayByteText = "unerwartetes Byte nach der Antwort";

// Under StrictReplies, whether a byte waits that no reply accounts for: one left by the last
// reply (a repeated ACK, say), which would shift every byte of this one.
bool StrayInput(TComPort& port) {
  return port.StrictReplies() && port.InCount() != 0;
}

// Three frames of 12 bits (start, 8 data, parity, 2 stop) at the line's rate.
uint32_t StrayWaitUs(int32_t baud) {
  return baud > 0 ? std::max<uint32_t>(100, static_cast<uint32_t>(36'000'000 / baud)) : 1000;
}

// Under StrictReplies, whether a byte follows the last one of a reply: it would be the last
// byte of a shifted block and may still be on the wire, so it is given the time of a few bytes
// to show.
bool StrayAfterReply(TComPort& port) {
  if (!port.StrictReplies()) return false;
  port.AwaitInput(StrayWaitUs(port.Baud()));
  return port.InCount() != 0;
}

// Whether a reply read now came sooner than one that answers the bytes sent from sentUs on could:
// those and the reply itself take at least ten bits each at the line's rate, and a reply is read
// after it arrived, never before. Half of that time is the bound, which no timer or scheduler
// error reaches.
bool Sooner(TComPort& port, uint64_t sentUs, int32_t bytesSent) {
  if (port.Baud() <= 0) return false;
  const uint64_t leastUs = uint64_t(bytesSent + 1) * 10'000'000 / uint64_t(port.Baud());
  return Clock().NowUs() - sentUs < leastUs / 2;
}

// Under ReplyTiming on a link known to pace its bytes, whose replies are judged by their time.
bool TimedLine(const TComPort& port) {
  return port.ReplyTiming() && port.LinePaced() == true;
}

// On a timed line, a reply sooner than possible answers something earlier.
bool TooEarly(TComPort& port, uint64_t sentUs, int32_t bytesSent) {
  return TimedLine(port) && Sooner(port, sentUs, bytesSent);
}

// Where a failed exchange stopped: the stage, and what came there instead of the ACK.
TMemoryFailure FailedAt(TMemoryStage stage, uint8_t reply) {
  return {stage, reply == NACK, reply == 0};
}

}  // namespace

void DropRepeatedRefusal(TComPort& port) {
  if (!port.StrictReplies()) return;
  // The whole window, polled or blocked alike.
  const uint64_t end = Clock().NowUs() + StrayWaitUs(port.Baud());
  for (uint64_t now = Clock().NowUs(); now < end; now = Clock().NowUs()) {
    if (port.InCount() != 0)
      port.ReadByte();
    else
      port.AwaitInput(static_cast<uint32_t>(end - now));
  }
  DrainInput(port);
}

bool ReadMemory(TComPort& port, uint32_t address, int32_t length, std::string& message) {
  TMemoryFailure failure;
  return ReadMemory(port, address, length, message, failure);
}

bool ReadMemory(TComPort& port, uint32_t address, int32_t length, std::string& message,
                TMemoryFailure& failure, TReadCheck check) {
  failure = {};
  message = "len zu gross";
  if (length > 256) return false;
  message = "len zu klein";
  if (length <= 0) return false;
  message = "adr < anfang";
  if (address < ReadBase) return false;
  // The callers stay inside ReadBackImage; a block that would leave it is refused before any
  // byte is sent rather than written past the buffer.
  const uint64_t index = address - ReadBase;
  if (index + static_cast<uint64_t>(length) > ImageSize) {
    message = "Block ausserhalb des Puffers";
    return false;
  }

  message = StrayByteText;
  failure = FailedAt(TMemoryStage::Command, ACK);
  if (StrayInput(port)) return false;
  SendCommand(port, CmdCodeReadMemory);
  const uint8_t commandReply = WaitForAck(port, 100);
  message = "NAK auf Lesekommando ";
  failure = FailedAt(TMemoryStage::Command, commandReply);
  if (commandReply != ACK) return false;

  const uint8_t addressReply = SendAddress(port, address);
  message = "NAK auf Adresse " + Hex8(address);
  if (addressReply != ACK) {
    failure = FailedAt(TMemoryStage::Address, addressReply);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + a temporary.
    std::string text = "(";
    text += Hex2(addressReply);
    text += ") ";
    message = text + message;
    return false;
  }

  const auto n = static_cast<uint8_t>((length - 1) % 256);
  const uint8_t lengthFrame[] = {n, static_cast<uint8_t>(n ^ 0xFF)};
  SendFrame(port, lengthFrame, sizeof lengthFrame);
  const uint8_t lengthReply = WaitForAck(port, 100);
  message = "NAK auf Länge";
  failure = FailedAt(TMemoryStage::Count, lengthReply);
  if (lengthReply != ACK) return false;

  const Deadline deadline(ReplyLimitMs(port, 2000));
  int32_t count = 0;
  for (;;) {
    // All that waits is taken in one go: a query of the queue per byte costs more than the byte.
    // A pause that lasted to the deadline is followed by this take, as a busy poll would be.
    const int32_t waiting = InputWaiting(port, deadline, static_cast<uint32_t>(length - count));
    for (int32_t i = 0; i < waiting; ++i) {
      ReadBackImage[static_cast<size_t>(index) + static_cast<size_t>(count)] = port.ReadByte();
      if (++count == length) {
        message = StrayByteText;
        failure = FailedAt(TMemoryStage::Data, ACK);
        return check == TReadCheck::Compared || !StrayAfterReply(port);
      }
    }
    if (!deadline.Pending()) break;
    // Also after a take: the rest of the block is still on its way, and looking at the queue
    // again at once would only find the next byte or two.
    if (port.WaitStrategy() != TWaitStrategy::Block)
      AwaitInput(port, deadline, static_cast<uint32_t>(length - count));
  }
  message = "Timeout, gelesen: " + std::to_string(count) + " Bytes";
  failure = FailedAt(TMemoryStage::Data, 0);
  return false;
}

bool WriteMemory(TComPort& port, int32_t offset, int32_t length, std::string& message) {
  TMemoryFailure failure;
  return WriteMemory(port, offset, length, message, failure);
}

bool WriteMemory(TComPort& port, int32_t offset, int32_t length, std::string& message,
                 TMemoryFailure& failure) {
  failure = {};
  message = "odd len";
  if (length % 4 != 0 || length > 256) return false;
  message = "len zu klein";
  if (length <= 0) return false;
  // The callers stay inside FlashImage; a block outside it is refused before any byte is sent
  // rather than read from past the buffer.
  if (offset < 0 || int64_t{offset} + length > int64_t{ImageSize}) {
    message = "Block ausserhalb des Puffers";
    return false;
  }

  message = StrayByteText;
  failure = FailedAt(TMemoryStage::Command, ACK);
  if (StrayInput(port)) return false;
  const uint64_t commandSent = Clock().NowUs();
  SendCommand(port, CmdCodeWriteMemory);
  const uint8_t commandReply = WaitForAck(port, 1000);
  if (commandReply == ACK && TooEarly(port, commandSent, 2)) return false;
  failure = FailedAt(TMemoryStage::Command, commandReply);
  if (commandReply == NACK) {
    message = " NAK auf Schreibkommando";
    return false;
  }
  if (commandReply != ACK) {
    message = Hex2(commandReply) + " Timeout auf Schreibkommando";
    return false;
  }

  const uint32_t address = IniRec.Flash + static_cast<uint32_t>(offset);
  const uint64_t addressSent = Clock().NowUs();
  const uint8_t addressReply = SendAddress(port, address);
  if (addressReply != ACK) {
    failure = FailedAt(TMemoryStage::Address, addressReply);
    message = Hex2(addressReply) + " Adresse (" + Hex8(address) + ") nicht angenommen";
    return false;
  }
  if (TooEarly(port, addressSent, 5)) {
    message = StrayByteText;
    failure = FailedAt(TMemoryStage::Address, ACK);
    return false;
  }

  // The chip has taken the address and waits for the count: from here on the block cannot be
  // withdrawn.
  message = StrayByteText;
  failure = FailedAt(TMemoryStage::Count, ACK);
  if (StrayInput(port)) return false;
  // Under StrictReplies the input was just found empty.
  if (!port.StrictReplies()) DrainInput(port);
  const auto n = static_cast<uint8_t>(length - 1);
  const uint8_t* data = FlashImage.data() + offset;
  uint8_t checksum = n;
  for (int32_t i = 0; i < length; ++i) checksum ^= data[i];
  const uint64_t dataSent = Clock().NowUs();
  if (port.WholeFrames()) {
    std::array<uint8_t, 258> frame;
    frame[0] = n;
    std::copy_n(data, length, frame.begin() + 1);
    frame[static_cast<size_t>(length) + 1] = checksum;
    port.WriteBlock(frame.data(), length + 2);
  } else {
    port.WriteByte(n);
    port.WriteBlock(data, length);
    port.WriteByte(checksum);
  }

  const uint8_t reply = WaitForReply(port, 2000);
  failure = FailedAt(TMemoryStage::Data, reply);
  // A repeated ACK left in the input would be taken for the next command's ACK and shift every
  // reply after it by one. Under ReplyTiming it shows there, sooner than that command's reply
  // can come; otherwise it is waited for here.
  if (reply == ACK) {
    message = StrayByteText;
    if (port.ReplyTiming() && !port.LinePaced())
      port.SetLinePaced(!Sooner(port, dataSent, length + 2));
    else if (TooEarly(port, dataSent, length + 2))
      return false;
    // On a paced line a repeated ACK is left to the next command, which fails before its data
    // and is sent again: this block's data were taken.
    if (!TimedLine(port) && StrayAfterReply(port)) return false;
    message.clear();
    return true;
  }
  const auto at = static_cast<uint32_t>(offset);
  message = Hex2(reply) + (reply == NACK ? " NAK bei $" : " Timeout bei $") + Hex8(at);
  return false;
}

bool Go(TComPort& port, uint32_t address) {
  DrainInput(port);
  SendCommand(port, CmdCodeGo);
  const uint8_t commandReply = WaitForAck(port, 100);
  if (commandReply != ACK) {
    LinkMessage = commandReply == NACK ? "NAK auf Go-Kommando" : "Timeout auf Go-Kommando";
    return false;
  }
  const uint8_t addressReply = SendAddress(port, address);
  if (addressReply != ACK) {
    LinkMessage = Hex2(addressReply) + " Go-Adresse (" + Hex8(address) + ") nicht angenommen";
    return false;
  }
  return true;
}

TReadAccess ProbeReadAccess(TComPort& port, uint32_t address) {
  DrainInput(port);
  SendCommand(port, CmdCodeReadMemory);
  const uint8_t commandReply = WaitForAck(port, 100);
  if (commandReply == NACK) {
    DropRepeatedRefusal(port);
    return TReadAccess::Refused;
  }
  if (commandReply != ACK) return TReadAccess::NoAnswer;
  // Only read protection refuses the command itself; the rest finishes it so that the bootloader
  // listens for a command again, whatever it answers.
  if (SendAddress(port, address) == ACK) {
    port.WriteByte(0x00);  // one byte
    port.WriteByte(0xFF);
    if (WaitForAck(port, 100) == ACK) {
      const Deadline deadline(ReplyLimitMs(port, 100));
      while (port.InCount() == 0 && deadline.Pending()) AwaitInput(port, deadline);
      DrainInput(port);
    }
  }
  return TReadAccess::Allowed;
}

}  // namespace morvane
