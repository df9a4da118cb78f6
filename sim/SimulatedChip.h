#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "serial/SerialDriver.h"

namespace morvane::sim {

// What the model is: an STM32 with its system bootloader behind a UART, wired to DTR/RTS as a
// board would be.
struct ChipConfig {
  uint32_t flashBase = 0x08000000;
  uint32_t flashSize = 0x80000;  // an STM32F103 of high density
  uint32_t pageSize = 0x800;
  // Erase units of different sizes in flash order, numbered from 0 as the erase commands count
  // them (the sectors of an F4: 4 x 16, 64, 7 x 128 KiB); empty: pages of pageSize.
  std::vector<uint32_t> sectorSizes;
  uint16_t productId = 0x0414;
  uint8_t bootloaderVersion = 0x22;
  uint8_t eraseCommand = 0x44;  // 0x43 Erase or 0x44 Extended Erase
  uint8_t optionByte1 = 0x00;
  uint8_t optionByte2 = 0x00;
  bool readProtected = false;
  bool writeProtected = false;
  int resetLineCode = 1;         // wiring, codes as the RESET setting: 1 DTR hi = reset
  int bootLineCode = 4;          // as the BOOT setting: 4 RTS lo = BOOT0 high
  int32_t baud = 0;              // 0: follows whatever the host sets
  int parity = 2;                // frame the bootloader expects
  uint32_t replyLatencyUs = 50;  // from a complete request to the first reply byte
  uint32_t massEraseMs = 30;
  uint32_t pageEraseMs = 20;      // per page or sector
  uint32_t writeBlockUs = 1000;   // programming time of one Write Memory block
  uint32_t bootDelayMs = 2;       // from the end of reset to a listening bootloader
  uint32_t unprotectResetMs = 5;  // the chip restarts after an unprotect command
  std::string applicationText = "Morvane Demo-Applikation\r\nHallo vom Chip\r\n";

  // Power-up state: the chip runs its application (false) or waits in its bootloader for 0x7F.
  bool startInBootloader = false;
  // Level of BOOT0 when bootLineCode drives no line (a strap on the board).
  bool boot0Strap = false;
  // The application's UART: 8N1 at this rate; 0 follows the rate the host's port has.
  int32_t applicationBaud = 0;
  uint32_t optionWriteMs = 10;  // programming the option bytes (protect/unprotect)
  // Memories besides the flash that Read Memory reaches (Write Memory: RAM and option bytes).
  uint32_t ramBase = 0x20000000;
  uint32_t ramSize = 0x10000;
  uint32_t systemBase = 0x1FFFF000;  // the bootloader's own code
  uint32_t systemSize = 0x800;
  uint32_t optionBase = 0x1FFFF800;  // RDP, USER, DATA0/1, WRP0-3, each with its complement
  bool dualBank = false;             // Extended Erase 0xFFFE/0xFFFD erase a half; NACK otherwise
  // A USB serial adapter between the chip and the host: bytes from the chip collect into a packet
  // that reaches the host when it holds usbPacket bytes or usbLatencyUs after its first byte
  // (the adapter's latency timer). 0: no adapter, every byte reaches the host as it arrives.
  uint32_t usbPacket = 0;
  uint32_t usbLatencyUs = 16000;

  // The rules of real flash controllers, all off by default. Refused writes and erases change
  // nothing and are answered with NACK.
  // A Write Memory into flash whose address is not a multiple of this is refused, and the flash
  // controller's error then refuses every later flash write until the next reset (AN2606,
  // "Programming constraints"). 0: any address.
  uint32_t writeAlignment = 0;
  // Flash with ECC: writes cover whole granules of this many bytes (start and length multiples
  // of it, counted from flashBase), and each granule takes one write after its erase. 0: none.
  uint32_t eccGranule = 0;
  // A flash write that needs a 0 bit to become 1 is refused (otherwise programming ANDs).
  bool strictFlash = false;
  // Erase 0xFF and Extended Erase 0xFFFF, 0xFFFE, 0xFFFD are refused.
  bool refuseMassErase = false;
  // An erase that names more than one page or sector is refused.
  bool eraseOnePage = false;
  // The flash size register: 16 bits, little endian, in KiB (0: flashSize / 1024), read by Read
  // Memory wherever it lies, over whatever memory is there. Not readable: a read touching it is
  // refused.
  uint32_t flashSizeAddress = 0x1FFFF7E0;
  uint16_t flashSizeKiB = 0;
  bool flashSizeReadable = true;
  // The 96-bit unique ID, byte 0 first as Read Memory returns it; an overlay like the register.
  uint32_t uidAddress = 0x1FFFF7E8;
  std::array<uint8_t, 12> uid = {0x36, 0xFF, 0xD8, 0x05, 0x42, 0x4D,
                                 0x30, 0x38, 0x21, 0x43, 0x10, 0x57};
  // While read-protected, a command refused for the protection (AN3155, the commands NACKed
  // under RDP) is answered with two NACKs.
  bool rdpDoubleNack = false;
  // The first 0x7F after a reset is answered with two ACKs (AN2606: STM32L412xx/422xx,
  // bootloader V13.1).
  bool doubleSyncAck = false;
  // A production line of `boards` boards (boardGapMs 0: the first board stays). A board that has
  // taken a command other than 0x7F is taken away boardGapMs after the last one has been
  // answered, and answers nothing from then on; boardGapMs later the next board is put in:
  // erased, unprotected, waiting in its bootloader, its unique ID this one with the 32-bit
  // little-endian word at bytes 8..11 increased by its index (0 for the first board).
  uint32_t boards = 1;
  uint32_t boardGapMs = 0;
};

// Faults injected for the tests of failure paths. Each fires once, at the n-th matching event.
enum class FaultKind {
  Silence,           // the chip says nothing in reply to the matched step
  Nack,              // the matched step is refused
  CorruptByte,       // one reply byte flipped
  DropByte,          // one reply byte lost
  ResetMidTransfer,  // the chip resets in the middle of a data reply
  RepeatByte         // one reply byte sent twice (an ACK repeated before the data, say)
};
struct Fault {
  FaultKind kind = FaultKind::Silence;
  uint8_t command = 0xFF;  // command byte the fault applies to (0x7F for synchronisation)
  int step = 0;            // 0 the command itself, 1 address/count frame, 2 data/erase frame
  int occurrence = 1;      // fires on the n-th time this command reaches that step
  // Which byte of the step's reply is corrupted, dropped or repeated, counted from its first byte
  // (the ACK); for a reset, how many reply bytes still go out before it. The step's work (a write,
  // an erase) is done all the same, except under Nack. For Write/Readout (Un)protect, step 0 is
  // the first ACK and step 2 the second one.
  int byteIndex = 0;
  uint8_t corruptMask = 0xFF;  // XORed into the corrupted byte
};

// One erase that the chip carried out: its whole flash (also by Readout Unprotect), or the pages or
// sectors listed (a bank of a dual-bank flash lists its pages).
struct EraseRecord {
  bool wholeFlash = false;
  std::vector<uint32_t> units;
};

// A recorded byte on the wire, host to chip.
struct WireByte {
  uint64_t timeUs;
  uint8_t value;
};

// The chip runs in the installed clock (platform/Tick.h), driven by the calls of its driver: a
// reply becomes readable once its last bit has crossed the wire. The modem lines belong to the
// board, not to the driver: closing and reopening the port leaves them, and the chip, as they
// are. Bytes that arrive while no driver has the port open are lost. The state queries below
// tell the state as of the last call into the chip. Drivers must not outlive their chip.
class SimulatedChip {
 public:
  explicit SimulatedChip(ChipConfig config = {});
  ~SimulatedChip();

  const ChipConfig& Config() const;
  // Flash contents, index 0 at flashBase.
  std::vector<uint8_t>& Flash();
  bool ReadProtected() const;
  bool WriteProtected() const;
  void SetProtection(bool readProtected, bool writeProtected);
  bool InBootloader() const;  // false while in reset or running the application
  bool InApplication() const;
  bool Synchronised() const;  // the bootloader has taken its 0x7F and waits for commands
  int ResetCount() const;     // resets seen so far (lines, unprotect, Go excluded)
  // The times (installed clock, µs) at which the chip left reset and began to boot, in order.
  const std::vector<uint64_t>& BootStarts() const;
  // Every erase so far, in order.
  const std::vector<EraseRecord>& Erases() const;
  // The address of every Go so far, in order, as the chip jumped there; from then on it runs its
  // application, which does not speak the bootloader's protocol.
  const std::vector<uint32_t>& Jumps() const;
  // Boards put in so far, the first one included; whether one is in now.
  uint32_t BoardsSeen() const;
  bool BoardPresent() const;

  void InjectFault(const Fault& fault);
  void ClearFaults();

  // What the host sent, with the time its stop bit reaches the chip; cleared by ClearWireLog.
  const std::vector<WireByte>& HostBytes() const;
  std::vector<uint8_t> HostByteValues() const;
  void ClearWireLog();

  // A serial driver whose device is this chip (timing in the installed clock). The chip has one
  // port: while one driver has it open, another cannot open it.
  std::unique_ptr<SerialDriver> MakeDriver();

  // Runs the chip up to the installed clock's present and tells when it next does something
  // (a byte arrives at either end, an erase ends, a reset ends); UINT64_MAX when idle.
  uint64_t NextEventUs();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The chip that MORVANE_COM<n>=sim attaches to; one per process, so its flash survives reopening.
SimulatedChip& DefaultSimChip();
// Makes MORVANE_COM<n>=sim work (the programs call it at start).
void RegisterSimulatedChip();

}  // namespace morvane::sim
