#include "operations/ChipDetection.h"

#include <algorithm>
#include <array>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "platform/HexText.h"
#include "settings/ChipFacts.h"

namespace morvane {
namespace {

std::string Bytes(const std::string& answer) {
  std::string text;
  for (char c : answer) {
    if (!text.empty()) text += ' ';
    text += HexFixed(static_cast<uint8_t>(c), 2);
  }
  return text;
}

// An answer of expected bytes that begins and ends with ACK.
std::string Fault(const std::string& answer, size_t expected) {
  if (answer.empty()) return "keine Antwort";
  if (static_cast<uint8_t>(answer[0]) != ACK) return "abgelehnt (" + Bytes(answer) + ")";
  if (answer.size() < expected)
    return "unvollständig, " + std::to_string(answer.size()) + " von " + std::to_string(expected) +
           " Bytes (" + Bytes(answer) + ")";
  if (answer.size() > expected)
    return "zu lang, " + std::to_string(answer.size()) + " statt " + std::to_string(expected) +
           " Bytes (" + Bytes(answer) + ")";
  if (static_cast<uint8_t>(answer.back()) != ACK)
    return "ohne abschließendes ACK (" + Bytes(answer) + ")";
  return {};
}

// N + 4 bytes as the count byte says; a single ACK leaves the count unknown.
size_t CountedLength(const std::string& answer) {
  return answer.size() >= 2 ? static_cast<uint8_t>(answer[1]) + size_t{4} : 4;
}

}  // namespace

std::string GetAnswerFault(const std::string& answer) {
  return Fault(answer, CountedLength(answer));
}

std::string VersionAnswerFault(const std::string& answer) {
  return Fault(answer, 5);
}

std::string IdAnswerFault(const std::string& answer) {
  const std::string fault = Fault(answer, CountedLength(answer));
  if (!fault.empty()) return fault;
  // Two ID bytes; a count that promises another number of them is no answer to rely on.
  if (static_cast<uint8_t>(answer[1]) != 1) return "unerwartete Länge (" + Bytes(answer) + ")";
  return {};
}

uint32_t ProductIdOf(const std::string& idAnswer) {
  return static_cast<uint8_t>(idAnswer[2]) * 256u + static_cast<uint8_t>(idAnswer[3]);
}

bool ReadChipBytes(TComPort& port, uint32_t address, int32_t length, std::string& bytes,
                   std::string& message) {
  if (length <= 0 || length > 256) {
    message = "ungültige Länge " + std::to_string(length);
    return false;
  }
  // ReadMemory reads into the read-back buffer at address - ReadBase: the bytes come to its start
  // and that start is put back afterwards, so that no read-out loses what it holds.
  const auto n = static_cast<size_t>(length);
  std::array<uint8_t, 256> kept{};
  std::copy_n(ReadBackImage.begin(), n, kept.begin());
  const uint32_t base = ReadBase;
  ReadBase = address;
  const bool read = ReadMemory(port, address, length, message);
  ReadBase = base;
  if (read) bytes.assign(ReadBackImage.begin(), ReadBackImage.begin() + length);
  std::copy_n(kept.begin(), n, ReadBackImage.begin());
  // A refusal may come as two NACKs (AN3155, read protection): the second one must not be taken
  // for the answer to the next command.
  if (!read) {
    const int32_t baud = port.Baud();
    port.AwaitInput(baud > 0 ? std::max<uint32_t>(100, static_cast<uint32_t>(36'000'000 / baud))
                             : 1000);
    DrainInput(port);
  }
  return read;
}

namespace {

uint32_t FlashSizeOf(const std::string& bytes, const TChipFacts& facts) {
  const uint32_t value = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8;
  return value & facts.FlashSizeMask;
}

std::string UidDigits(const std::string& bytes) {
  std::string digits;
  for (char c : bytes) digits += HexFixed(static_cast<uint8_t>(c), 2);
  return digits;
}

// Registers that lie this close are read together: the few bytes between them cost less than
// the exchanges of a second Read Memory (three round trips, each behind a USB adapter's latency).
constexpr uint32_t kOneReadSpan = 36;

}  // namespace

std::optional<uint32_t> ReadFlashSizeKiB(TComPort& port, uint32_t productId) {
  const TChipFacts* facts = FindChipFacts(productId);
  if (!facts || facts->FlashSizeAddress == 0) return std::nullopt;
  std::string bytes;
  std::string message;
  if (!ReadChipBytes(port, facts->FlashSizeAddress, 2, bytes, message)) return std::nullopt;
  return FlashSizeOf(bytes, *facts);
}

std::optional<std::string> ReadUniqueId(TComPort& port, uint32_t productId) {
  const TChipFacts* facts = FindChipFacts(productId);
  if (!facts || facts->UidAddress == 0) return std::nullopt;
  std::string bytes;
  std::string message;
  if (!ReadChipBytes(port, facts->UidAddress, 12, bytes, message)) return std::nullopt;
  return UidDigits(bytes);
}

TChipSignature ReadChipSignature(TComPort& port, uint32_t productId) {
  const TChipFacts* facts = FindChipFacts(productId);
  if (facts && facts->FlashSizeAddress != 0 && facts->UidAddress != 0) {
    const uint32_t first = std::min(facts->FlashSizeAddress, facts->UidAddress);
    const uint64_t end =
        std::max(uint64_t{facts->FlashSizeAddress} + 2, uint64_t{facts->UidAddress} + 12);
    std::string bytes;
    std::string message;
    if (end - first <= kOneReadSpan &&
        ReadChipBytes(port, first, static_cast<int32_t>(end - first), bytes, message))
      return {FlashSizeOf(bytes.substr(facts->FlashSizeAddress - first, 2), *facts),
              UidDigits(bytes.substr(facts->UidAddress - first, 12)), true};
    // Refused as a whole (a byte between them the bootloader will not read, say): one by one.
  }
  TChipSignature signature{ReadFlashSizeKiB(port, productId), ReadUniqueId(port, productId)};
  signature.answered = !facts || ((facts->FlashSizeAddress == 0 || signature.flashKiB) &&
                                  (facts->UidAddress == 0 || signature.uid));
  return signature;
}

bool DetectChip(TComPort& port, uint32_t& productId, std::string& message, bool* synced) {
  if (synced) *synced = false;
  if (!SyncBootloader(port)) {
    message = "Bootlader reagiert nicht " + LinkMessage;
    return false;
  }
  if (synced) *synced = true;
  const std::string id = CmdGetId(port);
  message = IdAnswerFault(id);
  if (!message.empty()) {
    message = "Get ID: " + message;
    return false;
  }
  productId = ProductIdOf(id);
  return true;
}

}  // namespace morvane
