#include "operations/ChipDetection.h"

#include "bootloader/Bootloader.h"
#include "platform/HexText.h"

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

bool DetectChip(TComPort& port, uint32_t& productId, std::string& message) {
  if (!SyncBootloader(port)) {
    message = "Bootlader reagiert nicht " + LinkMessage;
    return false;
  }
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
