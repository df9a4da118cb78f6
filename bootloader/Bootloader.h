#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bootloader/StatusBar.h"
#include "serial/ComPort.h"

namespace morvane {

// Report or failure reason of the last routine that wrote it. Empty at start.
extern std::string LinkMessage;

constexpr uint8_t ACK = 0x79;
constexpr uint8_t NACK = 0x1F;

// Waits shared by all commands: busy polls of GetTickMs, at least one poll each.
// Drops every byte that is waiting.
void DrainInput(TComPort& port);
// ACK, else the last byte that came (NACK does not end the wait), 0 when nothing came.
uint8_t WaitForAck(TComPort& port, uint32_t timeoutMs);
// First nonzero byte, 0 when none came in time.
uint8_t WaitForReply(TComPort& port, uint32_t timeoutMs);

// Drive the reset and BOOT0 lines as the RESET and BOOT settings say (codes 1-4; others none).
void SetResetLine(TComPort& port, bool active);
void SetBootLine(TComPort& port, bool active);
// Restarts the chip into its application (reset with BOOT0 released, 20 ms); nothing when start
// is false.
void StartApplication(TComPort& port, bool start);
// Restarts into the bootloader (even parity) and sends up to ten 0x7F, 30 ms each. True on ACK or
// NACK with "verbunden beim n. Sync, nach t ms" or "Antwort 1F beim ..." in LinkMessage; false
// with " Timeout beim Synchronisieren" after about 420 ms, BOOT0 released. Under PromptSync the
// first 0x7F follows the reset at once and another one every 5 ms; false once the port's
// BootStartupMs and 400 ms for the link have passed. A port marked as listening (SetListening)
// is taken as synchronised once, without a byte sent.
bool SyncBootloader(TComPort& port);
// After a command that restarts the chip (Write Unprotect, Readout Protect, Readout Unprotect): its
// bootloader is back after a moment. Up to four synchronisations, about 1.7 s in all when none
// answers; LinkMessage as the last one left it.
bool ResynchroniseAfterRestart(TComPort& port);
// Four address bytes and their XOR; the byte WaitForAck(200) yields. No message.
uint8_t SendAddress(TComPort& port, uint32_t address);

// Raw answers of the identification commands, acknowledge bytes included (at most 255 bytes,
// 300 ms in all; empty when nothing came). LinkMessage is not touched.
std::string CmdGet(TComPort& port);
std::string CmdGetVersion(TComPort& port);
std::string CmdGetId(TComPort& port);

// Reads length (1..256) bytes at address into ReadBackImage[address - ReadBase ...]. At most
// 100 + 200 + 100 + 2000 ms. message holds the failure reason when the result is false.
bool ReadMemory(TComPort& port, uint32_t address, int32_t length, std::string& message);
// Writes FlashImage[offset ...] (length a multiple of 4, at most 256) to FLASH + offset. At most
// 1000 + 200 + 2000 ms. message is empty on success, the failure reason otherwise.
bool WriteMemory(TComPort& port, int32_t offset, int32_t length, std::string& message);

// Where a Read Memory or Write Memory ended that did not succeed, for callers that send a block
// again: refused before a byte went out (the arguments), or at the command (a stray byte before
// it included), its address, its count, or its data (the reply after them and a stray byte after
// that). Under Write Memory, nothing of the data has reached the chip before the Data stage.
enum class TMemoryStage { Arguments, Command, Address, Count, Data };
struct TMemoryFailure {
  TMemoryStage stage = TMemoryStage::Arguments;
  bool refused = false;  // the chip answered NACK there
  bool silent = false;   // no answer in time there (for read data: fewer bytes than asked)
};
// What follows the last byte of a Read Memory block under StrictReplies. A block whose bytes
// nothing else judges (a read-out) waits a few byte times for a byte too many, which would show
// that the block came shifted by one (Awaited). A block that its caller compares with what it
// should hold needs no wait (Compared): a shift shows as a difference.
enum class TReadCheck { Awaited, Compared };
// The same commands, also telling where one that failed ended. Under StrictReplies a byte waiting
// before the command or before Write Memory's count is one left from before and fails it
// (message "unerwartetes Byte nach der Antwort"), as one that follows Write Memory's final ACK
// within a few byte times does. Under ReplyTiming on a paced line (TComPort::LinePaced) the write
// does not wait for that byte: a reply of Write Memory that comes sooner than the line allows
// fails it the same way, at its stage.
bool ReadMemory(TComPort& port, uint32_t address, int32_t length, std::string& message,
                TMemoryFailure& failure, TReadCheck check = TReadCheck::Awaited);
bool WriteMemory(TComPort& port, int32_t offset, int32_t length, std::string& message,
                 TMemoryFailure& failure);

// Whole-flash Erase (0x43); mode, page count and status bar are not used. 100 + 700 ms.
// LinkMessage is set only on failure.
bool EraseMemory(TComPort& port, int mode, int pageCount, TStatusBar& statusBar);
// Extended Erase (0x44): modes 0/1 whole flash (100 + 700 ms), 2/3 pages 0..pageCount-1 one by
// one (100 + 5000 ms each, progress in the status bar, "größte Löschzeit: t ms" at the end);
// other modes send nothing and succeed. LinkMessage holds the reason of a failure.
bool ExtendedErase(TComPort& port, int mode, int pageCount, TStatusBar& statusBar);
// 5000 + 1000 ms; LinkMessage always set. The chip restarts afterwards: synchronise again.
bool WriteUnprotect(TComPort& port);
// 1000 + 3000 ms; LinkMessage not touched. The chip restarts afterwards: synchronise again.
bool ReadoutUnprotect(TComPort& port);

// Readout Protect (0x82): the command's ACK (1000 ms), then a second ACK once the read protection
// is set (WaitForReply, 5000 ms). The chip restarts afterwards by itself: synchronise again.
// LinkMessage holds the reason of a failure.
bool ReadoutProtect(TComPort& port);
// Go (0x21) to address: the command's ACK (100 ms), then the address with its checksum and its
// ACK (SendAddress, 200 ms). The bootloader then jumps to the application whose vector table lies
// at address and answers no more. LinkMessage holds the reason of a failure.
bool Go(TComPort& port, uint32_t address);

// A reply of a command after which the chip restarts, as the command line tells them apart.
enum class TRestartReply {
  None,       // nothing came within the limit (or a stop ended the wait)
  Ack,        // the acknowledge
  Nack,       // the refusal
  Other,      // another byte: a garbled reply
  Listening,  // a byte after a 0x7F went out: the reply, or a bootloader back after the restart
};
struct TRestartExchange {
  TRestartReply command = TRestartReply::None;  // the reply to the command itself
  TRestartReply done = TRestartReply::None;     // once the work is done; None after a refusal
  uint8_t commandByte = 0;                      // the bytes themselves (0: none)
  uint8_t doneByte = 0;
};
// For the command line: Write Unprotect (0x73), Readout Protect (0x82) or Readout Unprotect (0x92)
// with code. The command's reply within commandMs; unless it is a refusal, the reply once the work
// is done within doneMs. Any byte ends a wait. A chip whose reply is lost restarts all the same:
// after each second of silence a 0x7F goes out, never a reset (which would cut the work short),
// and a bootloader that answers it ends the wait. Resynchronise and probe the chip afterwards
// whatever came. LinkMessage is not touched.
TRestartExchange RestartingCommand(TComPort& port, uint8_t code, uint32_t commandMs,
                                   uint32_t doneMs);

// Under StrictReplies, after a NACK: a read-protected bootloader may refuse a command with two
// NACKs back to back; what follows within a few byte times is dropped, so that the next command
// does not take it for its reply. Nothing for the window.
void DropRepeatedRefusal(TComPort& port);

// Whether the bootloader allows Read Memory, asked with the command alone: a read-protected chip
// refuses it with NACK (100 ms; a second NACK dropped as DropRepeatedRefusal says). An accepted
// command is finished with a read of one byte at address, so that the bootloader waits for a
// command again. Nothing goes into ReadBackImage.
enum class TReadAccess { Refused, Allowed, NoAnswer };
TReadAccess ProbeReadAccess(TComPort& port, uint32_t address);

// The same commands with the caller's limit on the erase itself (the command's acknowledge keeps
// its 100 ms), for front ends that size the limit to the flash; failure texts as above.
bool EraseMemoryWithin(TComPort& port, uint32_t limitMs);
bool ExtendedEraseWholeWithin(TComPort& port, uint32_t limitMs);
// Readout Unprotect erases the whole flash before its second acknowledge.
bool ReadoutUnprotectWithin(TComPort& port, uint32_t limitMs);
// One page with Erase (0x43): 0x00, the page, its checksum.
bool EraseMemoryPage(TComPort& port, uint8_t page, uint32_t limitMs);
// One Extended Erase (0x44) of these pages or sectors: count minus one, the numbers, checksum,
// all 16 bits high byte first.
bool ExtendedErasePages(TComPort& port, const std::vector<uint16_t>& pages, uint32_t limitMs);

// The same erases for front ends that fall back to smaller ones: Refused when the chip answered
// the erase's frame with NACK (the command itself was taken, so the chip waits for the next one),
// Failed for every other failure (the command refused, no answer). LinkMessage as above.
enum class TEraseReply { Erased, Refused, Failed };
// The whole flash with Extended Erase (0xFFFF) or Erase (0xFF).
TEraseReply EraseWholeReply(TComPort& port, bool extended, uint32_t limitMs);
TEraseReply EraseMemoryPageReply(TComPort& port, uint8_t page, uint32_t limitMs);
TEraseReply ExtendedErasePagesReply(TComPort& port, const std::vector<uint16_t>& pages,
                                    uint32_t limitMs);

}  // namespace morvane
