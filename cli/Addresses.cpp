#include "cli/Addresses.h"

#include "platform/HexText.h"

namespace morvane::cli {
namespace {

// "$08000000 bis $0807FFFF; als Offset 0 bis 7FFFF"
std::string FlashText(const FlashSpan& flash) {
  if (flash.length == 0) return "FLENG 0: kein Flash";
  const uint32_t lastOffset = flash.length - 1;
  // Appended piece by piece: GCC 12 takes "literal" + std::string&& for an overlapping copy (a
  // false -Wrestrict in Release builds).
  std::string text = "$";
  text += HexFixed(flash.start, 8);
  text += " bis $";
  text += HexFixed(static_cast<uint32_t>(uint64_t{flash.start} + lastOffset), 8);
  text += "; als Offset 0 bis ";
  text += HexPlain(lastOffset);
  return text;
}

}  // namespace

std::optional<uint32_t> ParseAddress(std::string_view text) {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
    text.remove_prefix(2);
  else if (text.rfind('$', 0) == 0)
    text.remove_prefix(1);
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

std::string NotAnAddress(const std::string& text) {
  return "\"" + text +
         "\" ist keine Adresse (hexadezimal, mit oder ohne 0x oder $, höchstens 8 Stellen)";
}

uint64_t ResolveAddress(uint32_t value, uint32_t flash) {
  return value < flash ? uint64_t{flash} + value : value;
}

FlashAddress AddressInFlash(const std::string& option, const std::string& text,
                            const FlashSpan& flash) {
  const std::optional<uint32_t> value = ParseAddress(text);
  if (!value) return {std::nullopt, option + ": " + NotAnAddress(text)};
  const uint64_t address = ResolveAddress(*value, flash.start);
  if (flash.Holds(address)) return {static_cast<uint32_t>(address), {}};
  return {std::nullopt, option + " " + text + " liegt nicht im Flash (" + FlashText(flash) + ")"};
}

FlashAddress ChipAddress(const std::string& option, const std::string& text,
                         const FlashSpan& flash) {
  const std::optional<uint32_t> value = ParseAddress(text);
  if (!value) return {std::nullopt, option + ": " + NotAnAddress(text)};
  const uint64_t address = ResolveAddress(*value, flash.start);
  if (address > UINT32_MAX)
    return {std::nullopt, option + " " + text + " liegt als Offset ab $" +
                              HexFixed(flash.start, 8) + " hinter dem Adressraum"};
  return {static_cast<uint32_t>(address), {}};
}

FlashAddress GoTargetAddress(const std::string& option, const std::string& text,
                             const FlashSpan& flash, uint32_t ramStart) {
  const std::optional<uint32_t> value = ParseAddress(text);
  if (!value) return {std::nullopt, option + ": " + NotAnAddress(text)};
  const uint64_t address = ResolveAddress(*value, flash.start);
  if (!flash.Holds(address) && address < ramStart)
    return {std::nullopt, option + " " + text + " liegt weder im Flash (" + FlashText(flash) +
                              ") noch im RAM (ab $" + HexFixed(ramStart, 8) + ")"};
  if (address > UINT32_MAX)
    return {std::nullopt, option + " " + text + " liegt als Offset ab $" +
                              HexFixed(flash.start, 8) + " hinter dem Adressraum"};
  if (address % 4 != 0)
    return {std::nullopt,
            option + " " + text + ": $" + HexFixed(static_cast<uint32_t>(address), 8) +
                " ist kein Vielfaches von 4; Go nimmt den Anfang der Vektortabelle, nicht den "
                "(ungeraden) Thumb-Reset-Vektor"};
  return {static_cast<uint32_t>(address), {}};
}

}  // namespace morvane::cli
