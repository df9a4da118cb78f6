// Talks to the bootloader behind COM<n> through the system's own serial driver, as the program
// does: the Windows driver's proof against a chip (under Wine: morvane-chipsim on a pty that is
// linked as a COM port). Exit code 0 when synchronisation, Get and Get ID answer as expected.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string text;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    text += buf;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvane;
  if (argc < 2) {
    std::fprintf(stderr, "Aufruf: com_link_check <COM-Nummer> [Produkt-ID hexadezimal]\n");
    return 2;
  }
  const int number = std::atoi(argv[1]);
  const unsigned long pid = argc > 2 ? std::strtoul(argv[2], nullptr, 16) : 0x414;

  bool ok = true;
  auto check = [&](bool good, const std::string& what) {
    std::printf("%s %s\n", good ? "ok    " : "FEHLER", what.c_str());
    ok = ok && good;
  };

  ApplyDefaults();
  TComPort port(SystemSerialDriver());
  port.SetPort(number);
  port.SetBaud(IniRec.Baud);
  const bool applied = port.Open();
  check(port.Opened(), "COM" + std::to_string(number) + " geöffnet");
  if (!port.Opened()) return 1;
  check(applied, "Leitungseinstellungen übernommen");

  const bool synced = SyncBootloader(port);
  check(synced, "Synchronisation: " + LinkMessage);

  const std::string get = CmdGet(port);
  const bool getFramed = get.size() >= 5 && uint8_t(get[0]) == ACK &&
                         get.size() == uint8_t(get[1]) + size_t{4} && uint8_t(get.back()) == ACK;
  check(getFramed && get.find('\x02', 3) != std::string::npos, "Get: " + Hex(get));

  const std::string id = CmdGetId(port);
  const std::string expected = {char(ACK), 1, char(pid >> 8), char(pid & 0xFF), char(ACK)};
  check(id == expected, "Get ID: " + Hex(id));

  // The same link with the waits blocked in the driver, as the command line runs it: the same
  // answers, a whole block read, and a wait without an answer that lasts its limit.
  port.SetWaitStrategy(TWaitStrategy::Block);
  check(SyncBootloader(port), "blockierend: Synchronisation: " + LinkMessage);
  check(CmdGetId(port) == expected, "blockierend: Get ID");
  ReadBase = IniRec.Flash;
  std::string message;
  const bool read = ReadMemory(port, IniRec.Flash, 256, message);
  check(read, "blockierend: 256 Bytes gelesen" + (read ? std::string() : ": " + message));
  const auto start = std::chrono::steady_clock::now();
  const uint8_t silent = WaitForAck(port, 200);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  check(silent == 0 && ms >= 199 && ms < 300,
        "blockierend: Warten ohne Antwort endet nach " + std::to_string(ms) + " ms");

  // A pty has no modem lines, so the platform refuses them there; reported, not judged.
  std::printf("info   DTR/RTS: %s\n",
              port.SetDTR(false) && port.SetRTS(false) ? "gesetzt" : "vom Gerät abgelehnt");
  port.Purge();
  check(port.InCount() == 0, "nach Purge nichts mehr im Eingang");
  port.Close();
  check(!port.Opened(), "geschlossen");
  return ok ? 0 : 1;
}
