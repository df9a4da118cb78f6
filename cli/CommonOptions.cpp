#include "cli/CommonOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

#include "cli/SlotNames.h"
#include "image/FlashImage.h"
#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "serial/PortError.h"
#include "serial/PortMapping.h"
#include "settings/ConfigFileCheck.h"
#include "settings/ProgramFiles.h"
#include "settings/Settings.h"
#include "settings/StartupSettings.h"
#include "settings/Targets.h"

namespace morvane::cli {
namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The catalogue entry of that name: exact first, then regardless of case.
int FindTargetByName(const std::string& name) {
  for (int i = 0; i < TargetCount; ++i)
    if (TargetTable[static_cast<size_t>(i)].Name == name) return i;
  for (int i = 0; i < TargetCount; ++i)
    if (AsciiLower(TargetTable[static_cast<size_t>(i)].Name) == AsciiLower(name)) return i;
  return -1;
}

size_t CommonPrefix(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Names that share the longest beginning with the wanted one, and names a typo away from it.
std::string UnknownChipMessage(const std::string& name) {
  std::string message = "unbekannter Chip \"" + name + "\"";
  if (TargetCount == 0) return message + ": der Katalog targets.cfi fehlt oder ist leer";
  const std::string wanted = AsciiLower(name);
  size_t best = 0;
  for (int i = 0; i < TargetCount; ++i)
    best =
        std::max(best, CommonPrefix(AsciiLower(TargetTable[static_cast<size_t>(i)].Name), wanted));
  std::vector<std::string> close;
  for (int i = 0; i < TargetCount && close.size() < 8; ++i) {
    const std::string candidate = AsciiLower(TargetTable[static_cast<size_t>(i)].Name);
    const bool sharesBeginning = best >= 5 && CommonPrefix(candidate, wanted) == best;
    if (sharesBeginning || candidate.find(wanted) != std::string::npos ||
        EditDistance(candidate, wanted) <= 2)
      close.push_back(TargetTable[static_cast<size_t>(i)].Name);
  }
  message += close.empty() ? "" : "; ähnlich:";
  for (const std::string& c : close) message += " \"" + c + "\"";
  return message + "; alle Chips zeigt: morvane-cli chips";
}

// The settings without a configuration file, for the help's defaults.
const TIniRec& BuiltInSettings() {
  static const TIniRec builtIn = [] {
    const TIniRec kept = IniRec;
    ClearIniRec();
    ApplyDefaults();
    const TIniRec defaults = IniRec;
    IniRec = kept;
    return defaults;
  }();
  return builtIn;
}

// What an option that overrides a setting falls back to: the configuration's value, which is the
// built-in one without a configuration file.
std::string Fallback(const std::string& key, int32_t builtIn) {
  return "; ohne Angabe " + key + " der Einstellungen (eingebaut " + std::to_string(builtIn) + ")";
}

}  // namespace

std::string ParseDecimal(const std::string& text, int min, int max, int& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t first = negative ? 1 : 0;
  if (text.size() == first) return "\"" + text + "\" ist keine ganze Zahl";
  long long number = 0;
  bool beyond = false;
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return "\"" + text + "\" ist keine ganze Zahl";
    // Beyond every int: no need to count on, only to see that all are digits.
    if (number > 100'000'000'000LL) beyond = true;
    if (!beyond) number = number * 10 + (c - '0');
  }
  if (negative) number = -number;
  if (beyond || number < min || number > max)
    return text + " liegt nicht zwischen " + std::to_string(min) + " und " + std::to_string(max);
  value = static_cast<int>(number);
  return {};
}

CLI::Option* AddDecimalOption(CLI::App& app, const std::string& name, std::optional<int>& target,
                              int min, int max, const std::string& description) {
  CLI::Option* option = app.add_option(name, description);
  option->transform(CLI::Validator(
      [&target, min, max](std::string& text) -> std::string {
        int value = 0;
        std::string failure = ParseDecimal(text, min, max, value);
        if (!failure.empty()) return failure;
        target = value;
        // What later steps see of the value (the per-device arguments of a parallel run) is the
        // number, not the spelling.
        text = std::to_string(value);
        return {};
      },
      ""));
  return option;
}

void SetupCommonOptions(CLI::App& app, CommonOptions& o) {
  const std::string group = "Einstellungen";
  const TIniRec& builtIn = BuiltInSettings();
  app.add_option("--config", o.config,
                 "Konfigurationsdatei (.cfp); sonst default.cfp des Einstellungsordners (neben "
                 "dem Programm oder ~/.config/morvane), wenn es sie gibt, sonst die eingebauten "
                 "Vorgaben")
      ->type_name("DATEI")
      ->group(group);
  AddDecimalOption(app, "--port", o.port, 1, 255,
                   "Nummer des COM-Ports (COM), 1 bis 255; mehrfach: auf allen Ports zugleich" +
                       Fallback("COM", builtIn.Com))
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->each([&o](const std::string& value) { o.ports.push_back(value); })
      ->group(group);
  app.add_option("--device", o.device,
                 "Gerät des Ports: ein Pfad wie /dev/ttyUSB0, COM7 oder \\\\.\\COM42, oder sim für "
                 "den simulierten Chip; mehrfach: auf allen Geräten zugleich, jedes in einem "
                 "eigenen Prozess. NAME=PFAD gibt dem Gerät einen kurzen Namen für die Tabelle "
                 "und den Bericht (linie1=/dev/serial/by-path/...); geteilt wird am ersten =, "
                 "wenn davor kein / und kein \\ steht; ohne Angabe das Gerät des Ports (--port)")
      ->type_name("[NAME=]PFAD")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->transform(CLI::Validator(
          [&o](std::string& text) -> std::string {
            std::string name, device;
            if (std::string refusal = SplitNamedDevice(text, name, device); !refusal.empty())
              return refusal;
            o.devices.push_back(device);
            o.deviceNames.push_back(name);
            if (!name.empty()) o.slot = name;
            text = device;
            return {};
          },
          ""))
      ->group(group);
  AddDecimalOption(app, "--baud", o.baud, 1, 10000000,
                   "Baudrate für das Programmieren (BAUD)" + Fallback("BAUD", builtIn.Baud))
      ->type_name("BAUD")
      ->group(group);
  AddDecimalOption(
      app, "--reset", o.reset, 0, 4,
      "Leitung für den Chip-Reset (RESET): 0 aus, 1 DTR hi, 2 DTR lo, 3 RTS hi, 4 RTS lo" +
          Fallback("RESET", builtIn.Reset))
      ->type_name("CODE")
      ->group(group);
  AddDecimalOption(app, "--boot", o.boot, 0, 4,
                   "Leitung für BOOT0 (BOOT), Codes wie --reset" + Fallback("BOOT", builtIn.Boot))
      ->type_name("CODE")
      ->group(group);
  AddDecimalOption(app, "--mode", o.mode, 0, 4,
                   "Lösch-Modus (UNLOCK): 0 nur löschen (Bulk), 1 entsperren+löschen (Bulk), 2 nur "
                   "löschen (pageweise), 3 entsperren+löschen (pageweise), 4 nur die Pages oder "
                   "Sektoren, in denen die Datei Bytes hat (eine angeschnittene ganz), ohne "
                   "Entsperren, der übrige Flash bleibt unberührt (für auto und erase DATEI); in "
                   "jedem Modus schreiben und vergleichen auto, program und verify nur die Bytes "
                   "der Datei" +
                       Fallback("UNLOCK", builtIn.Unlock))
      ->type_name("0-4")
      ->group(group);
  auto* start = app.add_flag("--start", o.start,
                             "nach Programmieren, Verifizieren, Leertest, Auslesen und Automatik "
                             "die Applikation starten (APSTART 1)")
                    ->group(group);
  auto* stay = app.add_flag("--stay", o.stay,
                            "im Bootlader bleiben (APSTART 0); ohne --start und --stay APSTART der "
                            "Einstellungen (eingebaut " +
                                std::to_string(builtIn.ApStart) + ")")
                   ->group(group);
  start->excludes(stay);
  app.add_option("--chip", o.chip,
                 "Chip aus dem Katalog targets.cfi nach Namen wählen (setzt CHIPNAM, FLASH, FLENG, "
                 "PAGES, PAGETYP; die Namen zeigt der Befehl chips), oder auto: den Chip erkennen. "
                 "Ohne --chip und --config erkennen erase, blank, program, verify, read und auto "
                 "den Chip immer zuerst")
      ->type_name("NAME")
      ->group(group);
  app.add_flag("-q,--quiet", o.quiet, "nur den Schlusstext ausgeben")->group("Ausgabe");
  app.add_flag("--stats", o.stats,
               "am Ende gesendete und empfangene Bytes und die Dauer auf stderr ausgeben")
      ->group("Ausgabe");
  app.add_option("--report", o.report,
                 "je Gerät und Befehl eine Zeile JSON an die Datei anhängen (Gerät, Chip, Befehl, "
                 "Ergebnis, Schlusstext, Bytes, Dauer, Datei und ihre CRC-32)")
      ->type_name("DATEI")
      ->group("Ausgabe");
  // The parent of a run on several devices starts itself once per device with these.
  app.add_flag("--events", o.events)->group("");
  app.add_option("--slot", o.slot)->group("");
}

PreparedSettings PrepareSettings(const CommonOptions& o, std::vector<std::string>& chipList) {
  ClearIniRec();
  ApplyDefaults();
  FlashImage.fill(0xFF);
  const TProgramFiles files = LocateProgramFiles(ProgramDir());
  chipList.clear();
  if (FileExists(files.Catalogue)) LoadTargets(files.Catalogue, chipList);

  if (!o.config.empty()) {
    // Any other file (an image named by mistake) would read as settings of all zeros.
    if (!IsConfigurationFile(o.config) || !ReadConfigFile(o.config))
      throw UsageError(o.config + " fehlerhaft!" +
                       (FileExists(o.config) ? " (keine Konfigurationsdatei)" : " (fehlt)"));
    IniRec.Ini = o.config;
  } else {
    ReadStartupSettings(files, TStartupWrites::None);
  }

  PreparedSettings prepared;
  // default.cfp holds whatever chip was used last; only a choice made for this call counts.
  prepared.detectChip = o.config.empty();
  if (AsciiLower(o.chip) == "auto") {
    prepared.detectChip = true;
  } else if (!o.chip.empty()) {
    const int index = FindTargetByName(o.chip);
    if (index < 0) throw UsageError(UnknownChipMessage(o.chip));
    ApplyTarget(index);
    prepared.detectChip = false;
  }
  if (!prepared.detectChip) {
    const int index = FindTargetByName(IniRec.ChipNam);
    if (index >= 0) prepared.productId = TargetTable[static_cast<size_t>(index)].ChipId;
  }
  if (o.port) IniRec.Com = *o.port;
  if (o.baud) IniRec.Baud = *o.baud;
  if (o.reset) IniRec.Reset = *o.reset;
  if (o.boot) IniRec.Boot = *o.boot;
  if (o.mode) IniRec.Unlock = *o.mode;
  if (o.start) IniRec.ApStart = 1;
  if (o.stay) IniRec.ApStart = 0;
  if (const int com = ComNumberOfDevice(o.device); com > 0) IniRec.Com = com;
  return prepared;
}

std::unique_ptr<SerialDriver> PortDriver(const CommonOptions& o) {
  return o.device.empty() ? DefaultSerialDriver() : DeviceSerialDriver(o.device);
}

std::string OpenPortOrDescribe(TComPort& port, int32_t baud, int32_t parity) {
  port.SetPort(IniRec.Com);
  port.SetBaud(baud);
  port.SetParity(parity);
  if (port.Open()) return {};
  const PortError error = port.LastError();
  port.Close();
  return DescribePortError(error);
}

}  // namespace morvane::cli
