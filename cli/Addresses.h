#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::cli {

// Addresses on the command line (--address, --from, --until, go, --go) are read by this one
// parser, counts (port, baud, codes) by ParseDecimal: hexadecimal, "0x", "0X" or "$" in front
// or not, one to eight digits, nothing else. nullopt for anything else.
std::optional<uint32_t> ParseAddress(std::string_view text);

// The German reason that text is no address, for a message that names the option before it.
std::string NotAnAddress(const std::string& text);

// The address a value names for a flash that starts at flash: below it an offset from it, at or
// above it the address itself. Wider than 32 bits, as an offset may reach past the top.
uint64_t ResolveAddress(uint32_t value, uint32_t flash);

// The flash as the settings describe it: FLASH and FLENG.
struct FlashSpan {
  uint32_t start = 0;
  uint32_t length = 0;
  bool Holds(uint64_t address) const {
    return address >= start && address < uint64_t{start} + length;
  }
};

// What option, given text, names in the flash: the address, or the German reason why it names
// none (empty address then).
struct FlashAddress {
  std::optional<uint32_t> address;
  std::string fault;
};
FlashAddress AddressInFlash(const std::string& option, const std::string& text,
                            const FlashSpan& flash);

// The same for an address anywhere in the chip (what read --from reaches): no range but the
// 32 bits.
FlashAddress ChipAddress(const std::string& option, const std::string& text,
                         const FlashSpan& flash);

// The same for a start address of Go: in the flash or in the RAM (from ramStart up, where the
// chip's RAM lies), and a multiple of four, since Go takes the start of a vector table, whose
// first word is the stack pointer (AN3155, Go command).
FlashAddress GoTargetAddress(const std::string& option, const std::string& text,
                             const FlashSpan& flash, uint32_t ramStart);

}  // namespace morvane::cli
