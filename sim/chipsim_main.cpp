// morvane-chipsim: the simulated chip on a pseudo-terminal, in real time, for programs that open a
// real serial device (our POSIX driver, Wine, independent bootloader clients).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/Tick.h"
#include "platform/Version.h"
#include "sim/SimulatedChip.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
void OnStopSignal(int) {
  stopRequested = 1;
}

uint32_t ParseNumber(const std::string& text, const char* what) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull)
    throw CLI::ValidationError(what, "keine Zahl: " + text);
  return static_cast<uint32_t>(v);
}

// Counts are decimal, whatever their prefix.
uint32_t ParseCount(const std::string& text, const char* what, uint32_t max) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno != 0 || v > max)
    throw CLI::ValidationError(what, "keine Zahl von 0 bis " + std::to_string(max) + ": " + text);
  return static_cast<uint32_t>(v);
}

// "0x1FFF7A22:1024": where the flash size register lies and what it holds in KiB (0: the flash's
// own size); "none": the chip has none.
void ParseFlashSizeRegister(const std::string& text, morvane::sim::ChipConfig& config) {
  if (text == "none") {
    config.flashSizeReadable = false;
    return;
  }
  const size_t colon = text.find(':');
  if (colon == std::string::npos)
    throw CLI::ValidationError("--flash-size-register", "erwartet ADRESSE:KIB oder none: " + text);
  config.flashSizeAddress = ParseNumber(text.substr(0, colon), "--flash-size-register");
  try {
    config.flashSizeKiB =
        static_cast<uint16_t>(ParseCount(text.substr(colon + 1), "--flash-size-register", 0xFFFF));
  } catch (const CLI::ValidationError&) {
    throw CLI::ValidationError("--flash-size-register", "KiB von 0 bis 65535 erwartet: " + text);
  }
}

// 24 hex digits, byte 0 first.
std::array<uint8_t, 12> ParseUid(const std::string& text) {
  std::array<uint8_t, 12> uid{};
  const auto digit = [&](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw CLI::ValidationError("--uid", "keine Hexadezimalziffer in " + text);
  };
  if (text.size() != 2 * uid.size())
    throw CLI::ValidationError("--uid", "erwartet 24 Hexadezimalziffern: " + text);
  for (size_t i = 0; i < uid.size(); ++i)
    uid[i] = static_cast<uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
  return uid;
}

// "5:2000": five boards, each taken away 2 s after its last command, the next put in 2 s later.
void ParseBoards(const std::string& text, morvane::sim::ChipConfig& config) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos)
    throw CLI::ValidationError("--boards", "erwartet N:PAUSE_MS: " + text);
  config.boards = ParseCount(text.substr(0, colon), "--boards", 1'000'000);
  config.boardGapMs = ParseCount(text.substr(colon + 1), "--boards", 3'600'000);
  if (config.boards < 1 || config.boardGapMs < 1)
    throw CLI::ValidationError("--boards", "mindestens eine Platine und 1 ms Pause: " + text);
}

// "16,16,16,16,64,128x7": sizes in KiB, "x" repeats one.
std::vector<uint32_t> ParseSectors(const std::string& text) {
  std::vector<uint32_t> sizes;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const size_t times = item.find('x');
    const uint32_t kib = ParseNumber(item.substr(0, times), "--sectors");
    const uint32_t count =
        times == std::string::npos ? 1 : ParseNumber(item.substr(times + 1), "--sectors");
    if (kib == 0 || kib > 0x400000 || count == 0 || count > 0x10000)
      throw CLI::ValidationError("--sectors", "ungültige Angabe: " + item);
    sizes.insert(sizes.end(), count, kib * 1024);
    start = comma + 1;
  }
  return sizes;
}

// "fehlt:02:0:1:3": kind, command byte (hex), step, occurrence, byte index.
morvane::sim::Fault ParseFault(const std::string& text) {
  using morvane::sim::FaultKind;
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  if (parts.size() < 2 || parts.size() > 5)
    throw CLI::ValidationError("--fault", "erwartet ART:BEFEHL[:SCHRITT[:N[:BYTE]]]: " + text);
  morvane::sim::Fault fault;
  const std::string& kind = parts[0];
  if (kind == "stumm")
    fault.kind = FaultKind::Silence;
  else if (kind == "nak")
    fault.kind = FaultKind::Nack;
  else if (kind == "falsch")
    fault.kind = FaultKind::CorruptByte;
  else if (kind == "fehlt")
    fault.kind = FaultKind::DropByte;
  else if (kind == "reset")
    fault.kind = FaultKind::ResetMidTransfer;
  else if (kind == "doppelt")
    fault.kind = FaultKind::RepeatByte;
  else
    throw CLI::ValidationError("--fault", "unbekannte Art: " + kind);
  const uint32_t command = ParseNumber("0x" + parts[1], "--fault");
  if (command > 0xFF) throw CLI::ValidationError("--fault", "Befehl ist ein Byte: " + parts[1]);
  fault.command = static_cast<uint8_t>(command);
  if (parts.size() > 2) fault.step = static_cast<int>(ParseNumber(parts[2], "--fault"));
  if (parts.size() > 3) fault.occurrence = static_cast<int>(ParseNumber(parts[3], "--fault"));
  if (parts.size() > 4) fault.byteIndex = static_cast<int>(ParseNumber(parts[4], "--fault"));
  if (fault.step > 2 || fault.occurrence < 1)
    throw CLI::ValidationError("--fault", "Schritt 0 bis 2, N ab 1: " + text);
  return fault;
}

// "62:16": a USB serial adapter that hands bytes over in packets of up to 62 bytes, each at the
// latest 16 ms after its first byte.
void ParseUsb(const std::string& text, morvane::sim::ChipConfig& config) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos)
    throw CLI::ValidationError("--usb", "erwartet PAKET:LATENZ_MS: " + text);
  const uint32_t packet = ParseNumber(text.substr(0, colon), "--usb");
  const uint32_t latencyMs = ParseNumber(text.substr(colon + 1), "--usb");
  if (packet < 1 || packet > 4096)
    throw CLI::ValidationError("--usb", "Paketgröße 1 bis 4096 Bytes: " + text);
  if (latencyMs < 1 || latencyMs > 255)
    throw CLI::ValidationError("--usb", "Latenz 1 bis 255 ms: " + text);
  config.usbPacket = packet;
  config.usbLatencyUs = latencyMs * 1000;
}

void LogErases(std::FILE* log, const std::vector<morvane::sim::EraseRecord>& erases,
               size_t& logged) {
  for (; logged < erases.size(); ++logged) {
    const morvane::sim::EraseRecord& e = erases[logged];
    if (e.wholeFlash) {
      std::fprintf(log, "ganz\n");
      continue;
    }
    for (size_t i = 0; i < e.units.size(); ++i)
      std::fprintf(log, "%s%u", i == 0 ? "" : " ", static_cast<unsigned>(e.units[i]));
    std::fprintf(log, "\n");
  }
  std::fflush(log);
}

// One line per Go the chip carried out: the jump address, eight hex digits.
void LogJumps(std::FILE* log, const std::vector<uint32_t>& jumps, size_t& logged) {
  for (; logged < jumps.size(); ++logged)
    std::fprintf(log, "%08X\n", static_cast<unsigned>(jumps[logged]));
  std::fflush(log);
}

// The flash as a file: the chip's flash from its first byte, as a read-out would give it.
bool LoadFlash(const std::string& fileName, std::vector<uint8_t>& flash) {
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) {
    if (errno == ENOENT) return true;  // a new chip: erased
    std::perror(fileName.c_str());
    return false;
  }
  // A shorter file leaves the rest of the flash erased.
  std::fread(flash.data(), 1, flash.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) std::fprintf(stderr, "%s: Lesefehler\n", fileName.c_str());
  return !failed;
}

bool SaveFlash(const std::string& fileName, const std::vector<uint8_t>& flash) {
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  bool written =
      file != nullptr && std::fwrite(flash.data(), 1, flash.size(), file) == flash.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) std::perror(fileName.c_str());
  return written;
}

void Trace(const char* direction, const uint8_t* data, size_t n) {
  std::fprintf(stderr, "%s", direction);
  for (size_t i = 0; i < n; ++i) std::fprintf(stderr, " %02X", data[i]);
  std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  using morvane::sim::ChipConfig;
  ChipConfig config;
  std::vector<morvane::sim::Fault> chipFaults;
  std::string flashBase = "0x08000000", flashSize = "0x80000", pageSize = "0x800";
  std::string pid = "0x414", version = "0x22", erase = "44", sectors, eraseLogFile, flashFile, usb;
  std::vector<std::string> faults;
  std::string align, granule, flashSizeRegister, uid, uidAddress, boards;
  uint32_t baud = 0, latencyUs = config.replyLatencyUs;
  uint32_t massEraseMs = config.massEraseMs, pageEraseMs = config.pageEraseMs;
  bool readProtected = false, writeProtected = false, noParity = false, trace = false;

  CLI::App app{
      "Simulierter STM32 mit System-Bootloader an einem Pseudo-Terminal. Die erste Zeile der "
      "Ausgabe ist der Gerätepfad; Ende mit SIGTERM oder SIGINT."};
  app.add_option("--flash-base", flashBase, "Anfangsadresse des Flash")->capture_default_str();
  app.add_option("--flash-size", flashSize, "Größe des Flash in Bytes")->capture_default_str();
  app.add_option("--page-size", pageSize, "Größe einer Flash-Page")->capture_default_str();
  app.add_option("--sectors", sectors,
                 "Sektoren verschiedener Größe statt Pages, in KiB, x wiederholt: "
                 "16,16,16,16,64,128x7");
  app.add_option("--mass-erase-ms", massEraseMs, "Dauer einer Löschung des ganzen Flash in ms")
      ->capture_default_str();
  app.add_option("--page-erase-ms", pageEraseMs,
                 "Dauer der Löschung einer Page oder eines Sektors in ms")
      ->capture_default_str();
  app.add_option("--pid", pid, "Produkt-ID für Get ID")->capture_default_str();
  app.add_option("--bootloader-version", version, "Bootlader-Version (Byte)")
      ->capture_default_str();
  // Alone, --version shows the program's version; with a value it is the older spelling of
  // --bootloader-version, which scripts still use.
  std::vector<std::string> versionValue;
  CLI::Option* versionOption =
      app.add_option("--version", versionValue,
                     "ohne Wert: Programmversion zeigen; mit Wert wie --bootloader-version")
          ->expected(0, 1)
          ->type_name("[BYTE]");
  app.add_option("--erase", erase, "angebotener Löschbefehl: 43 (Erase) oder 44 (Extended Erase)")
      ->check(CLI::IsMember({"43", "44", "0x43", "0x44"}))
      ->capture_default_str();
  app.add_flag("--read-protected", readProtected, "startet mit Ausleseschutz");
  app.add_flag("--write-protected", writeProtected, "startet mit Schreibschutz");
  app.add_option("--baud", baud,
                 "Leitungstempo in Baud, nach dem die Bytes laufen; 0 = so schnell wie möglich")
      ->capture_default_str();
  app.add_option("--latency-us", latencyUs, "Verzögerung bis zum ersten Antwortbyte in µs")
      ->capture_default_str();
  app.add_flag("--no-parity", noParity,
               "Rahmen 8N1 statt 8E1 (nur für das Tempo; ein Pty trägt keine Parität)");
  app.add_flag("--trace", trace,
               "jedes Byte auf stderr zeigen, mit --boards auch jede Platine, die kommt oder geht");
  app.add_option("--usb", usb,
                 "USB-Seriell-Adapter nachbilden: Antwortbytes kommen in Paketen von höchstens "
                 "PAKET Bytes, jedes spätestens LATENZ_MS nach seinem ersten Byte (62:16 wie "
                 "übliche Adapter, 62:1 mit kleinem Latenz-Timer); ohne: Byte für Byte")
      ->type_name("PAKET:LATENZ_MS");
  app.add_option(
      "--fault", faults,
      "Fehler einmal einspeisen, ART:BEFEHL[:SCHRITT[:N[:BYTE]]]: ART stumm, nak, falsch "
      "(ein Antwortbyte gekippt), fehlt (ein Antwortbyte verloren), doppelt (ein Antwortbyte "
      "zweimal gesendet) oder reset; BEFEHL "
      "hexadezimal (7F für die Synchronisation); SCHRITT 0 Befehl, 1 Adresse/Anzahl, 2 "
      "Daten/Löschen; beim N-ten Mal (1); BYTE zählt die Antwort ab ihrem ersten Byte (0); "
      "mehrmals möglich");
  app.add_option("--erase-log", eraseLogFile,
                 "jede Löschung als Zeile in diese Datei: ganz, oder die Nummern der Pages oder "
                 "Sektoren");
  std::string goLogFile;
  app.add_option("--go-log", goLogFile,
                 "jeden Sprung in die Applikation (Go) als Zeile in diese Datei: die Adresse, "
                 "hexadezimal");
  app.add_option("--flash-file", flashFile,
                 "Inhalt des Flash: beim Start aus dieser Datei (ab der Anfangsadresse; was sie "
                 "nicht füllt, ist 0xFF), beim Ende hineingeschrieben; fehlt sie, beginnt der "
                 "Flash gelöscht");
  app.add_option("--align", align,
                 "Write Memory in den Flash nur an Adressen, die ein Vielfaches von N sind; eine "
                 "andere wird abgelehnt, und danach jedes Schreiben in den Flash bis zum "
                 "nächsten Reset (0: jede Adresse)")
      ->type_name("N");
  app.add_option("--granule", granule,
                 "Flash mit ECC: jedes Schreiben deckt ganze Blöcke von N Bytes ab Flash-Anfang, "
                 "jeder Block nur einmal nach seiner Löschung (0: keine Blöcke, bis 256)")
      ->type_name("N");
  bool strictFlash = false, noMassErase = false, eraseOne = false, rdpDoubleNack = false,
       doubleSyncAck = false;
  app.add_flag("--strict-flash", strictFlash,
               "Schreiben, das ein 0-Bit zu 1 machen müsste, wird abgelehnt (sonst UND)");
  app.add_flag("--no-mass-erase", noMassErase,
               "Löschen des ganzen Flash oder einer Bank wird abgelehnt (Erase 0xFF, Extended "
               "Erase 0xFFFF/0xFFFE/0xFFFD)");
  app.add_flag("--erase-one", eraseOne,
               "eine Löschung mehrerer Pages oder Sektoren wird abgelehnt");
  app.add_option("--flash-size-register", flashSizeRegister,
                 "Register der Flash-Größe (16 Bit, little endian, KiB; 0 = Größe des Flash) an "
                 "ADRESSE, oder none: kein Register, ein Lesen darüber wird abgelehnt "
                 "(Vorgabe 0x1FFFF7E0:0)")
      ->type_name("ADRESSE:KIB|none");
  std::string defaultUid;
  for (uint8_t b : config.uid) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    defaultUid += hex;
  }
  app.add_option("--uid", uid,
                 "eindeutige ID, 24 Hexadezimalziffern, Byte 0 zuerst (Vorgabe " + defaultUid + ")")
      ->type_name("HEX");
  app.add_option("--uid-address", uidAddress, "Adresse der eindeutigen ID (Vorgabe 0x1FFFF7E8)")
      ->type_name("ADRESSE");
  app.add_flag("--rdp-double-nack", rdpDoubleNack,
               "mit Ausleseschutz wird ein abgelehnter Befehl mit zwei NACK beantwortet");
  app.add_flag("--double-sync-ack", doubleSyncAck,
               "das erste 0x7F nach einem Reset wird mit zwei ACK beantwortet (L412/L422, "
               "Bootlader V13.1)");
  app.add_option("--boards", boards,
                 "Fertigungslinie aus N Platinen: eine Platine, die einen Befehl außer 0x7F "
                 "bekommen hat, wird PAUSE_MS nach der letzten Antwort entnommen (dann antwortet "
                 "nichts), PAUSE_MS später kommt die nächste: gelöscht, ungeschützt, im Bootlader, "
                 "ihre ID um ihre Nummer weitergezählt (Bytes 8..11, little endian)")
      ->type_name("N:PAUSE_MS");
  try {
    app.parse(argc, argv);
    if (versionOption->count() > 0) {
      // Without a value CLI11 hands over one empty text.
      if (versionValue.empty() || versionValue.front().empty()) {
        std::printf("morvane-chipsim %s\n", morvane::ProgramVersion);
        return 0;
      }
      version = versionValue.front();
    }
    config.flashBase = ParseNumber(flashBase, "--flash-base");
    config.flashSize = ParseNumber(flashSize, "--flash-size");
    config.pageSize = ParseNumber(pageSize, "--page-size");
    config.productId = static_cast<uint16_t>(ParseNumber(pid, "--pid"));
    config.bootloaderVersion = static_cast<uint8_t>(ParseNumber(version, "--bootloader-version"));
    if (!sectors.empty()) {
      config.sectorSizes = ParseSectors(sectors);
      uint64_t total = 0;
      for (uint32_t size : config.sectorSizes) total += size;
      if (total != config.flashSize)
        throw CLI::ValidationError("--sectors", "Summe ist nicht die Flash-Größe");
    } else if (config.pageSize == 0 || config.flashSize % config.pageSize != 0) {
      throw CLI::ValidationError("--page-size", "muss die Flash-Größe teilen");
    }
    for (const std::string& f : faults) chipFaults.push_back(ParseFault(f));
    if (!usb.empty()) ParseUsb(usb, config);
    if (!align.empty()) config.writeAlignment = ParseCount(align, "--align", 0x10000000);
    if (!granule.empty()) config.eccGranule = ParseCount(granule, "--granule", 256);
    if (!flashSizeRegister.empty()) ParseFlashSizeRegister(flashSizeRegister, config);
    if (!uid.empty()) config.uid = ParseUid(uid);
    if (!uidAddress.empty()) config.uidAddress = ParseNumber(uidAddress, "--uid-address");
    if (!boards.empty()) ParseBoards(boards, config);
    config.strictFlash = strictFlash;
    config.refuseMassErase = noMassErase;
    config.eraseOnePage = eraseOne;
    config.rdpDoubleNack = rdpDoubleNack;
    config.doubleSyncAck = doubleSyncAck;
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  config.eraseCommand = erase.back() == '3' ? 0x43 : 0x44;
  config.readProtected = readProtected;
  config.writeProtected = writeProtected;
  config.replyLatencyUs = latencyUs;
  config.massEraseMs = massEraseMs;
  config.pageEraseMs = pageEraseMs;
  // A pty has no modem lines: the chip sits in its bootloader and comes back to it after every
  // restart, as a board with BOOT0 strapped high and no reset wiring would.
  config.resetLineCode = 0;
  config.bootLineCode = 0;
  config.boot0Strap = true;
  config.startInBootloader = true;
  // A pty carries no parity bits, so the chip's expectation and the host's frame are the same
  // by construction; the choice only sets the frame length used for pacing.
  config.parity = noParity ? 0 : 2;

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 1;
  }
  const char* slaveName = ptsname(master);
  if (slaveName == nullptr) {
    std::perror("ptsname");
    return 1;
  }
  const std::string slavePath = slaveName;
  // Holding the slave open keeps the master from hanging up while no client has it open.
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    std::perror(slavePath.c_str());
    return 1;
  }
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Every reply byte goes out on a timer; the kernel's default slack of 50 µs would add to each
  // of the protocol's turnarounds what no UART does.
  prctl(PR_SET_TIMERSLACK, 1UL);

  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // The signals are let through only while waiting, so a stop request never goes unnoticed.
  sigset_t blocked, waitMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);

  std::FILE* eraseLog = nullptr;
  if (!eraseLogFile.empty() && (eraseLog = std::fopen(eraseLogFile.c_str(), "w")) == nullptr) {
    std::perror(eraseLogFile.c_str());
    return 1;
  }
  size_t erasesLogged = 0;
  std::FILE* goLog = nullptr;
  if (!goLogFile.empty() && (goLog = std::fopen(goLogFile.c_str(), "w")) == nullptr) {
    std::perror(goLogFile.c_str());
    return 1;
  }
  size_t jumpsLogged = 0;

  morvane::sim::SimulatedChip chip(config);
  for (const auto& fault : chipFaults) chip.InjectFault(fault);
  if (!flashFile.empty() && !LoadFlash(flashFile, chip.Flash())) return 1;
  auto driver = chip.MakeDriver();
  driver->Open("COM1");
  morvane::DeviceState state;
  driver->GetState(state);
  state.BaudRate = baud;
  state.Parity = static_cast<uint8_t>(config.parity);
  state.StopBits = 0;
  driver->SetState(state);

  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  std::vector<uint8_t> toHost;  // replies the pty has not taken yet
  uint32_t boardsSeen = chip.BoardsSeen();
  bool boardPresent = chip.BoardPresent();
  std::vector<uint8_t> buffer(4096);
  while (!stopRequested) {
    // Bring the chip to the present first: that may complete a reply, which then goes out at
    // once instead of after the wait.
    const uint64_t next = chip.NextEventUs();
    uint32_t queued = 0;
    driver->QueueLength(queued);
    if (queued > 0) {
      std::vector<uint8_t> reply(queued);
      uint32_t got = 0;
      driver->Read(reply.data(), queued, got);
      if (trace) Trace("<", reply.data(), got);
      toHost.insert(toHost.end(), reply.begin(), reply.begin() + got);
    }
    if (eraseLog != nullptr) LogErases(eraseLog, chip.Erases(), erasesLogged);
    if (goLog != nullptr) LogJumps(goLog, chip.Jumps(), jumpsLogged);
    if (trace && (chip.BoardsSeen() != boardsSeen || chip.BoardPresent() != boardPresent)) {
      boardsSeen = chip.BoardsSeen();
      boardPresent = chip.BoardPresent();
      std::fprintf(stderr, "Platine %u %s\n", static_cast<unsigned>(boardsSeen),
                   boardPresent ? "eingesetzt" : "entnommen");
    }
    while (!toHost.empty()) {
      const ssize_t n = write(master, toHost.data(), toHost.size());
      if (n <= 0) break;
      toHost.erase(toHost.begin(), toHost.begin() + n);
    }

    const uint64_t now = morvane::Clock().NowUs();
    timespec timeout{1, 0};
    if (next != std::numeric_limits<uint64_t>::max()) {
      const uint64_t waitUs = next > now ? next - now : 0;
      if (waitUs < 1'000'000) timeout = {0, static_cast<long>(waitUs * 1000)};
    }
    pollfd pfd{master, static_cast<short>(POLLIN | (toHost.empty() ? 0 : POLLOUT)), 0};
    const int ready = ppoll(&pfd, 1, &timeout, &waitMask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("ppoll");
      break;
    }
    if (ready > 0 && (pfd.revents & POLLIN)) {
      const ssize_t n = read(master, buffer.data(), buffer.size());
      if (n > 0) {
        if (trace) Trace(">", buffer.data(), static_cast<size_t>(n));
        uint32_t written = 0;
        driver->Write(buffer.data(), static_cast<uint32_t>(n), written);
      }
    }
  }
  driver->Close();
  if (eraseLog != nullptr) {
    LogErases(eraseLog, chip.Erases(), erasesLogged);
    std::fclose(eraseLog);
  }
  if (goLog != nullptr) {
    LogJumps(goLog, chip.Jumps(), jumpsLogged);
    std::fclose(goLog);
  }
  const bool saved = flashFile.empty() || SaveFlash(flashFile, chip.Flash());
  close(slave);
  close(master);
  return saved ? 0 : 1;
}
