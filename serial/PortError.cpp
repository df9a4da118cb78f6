#include "serial/PortError.h"

namespace morvane {

std::string DescribePortError(const PortError& e) {
  const std::string why = e.systemText.empty() ? std::string() : " (" + e.systemText + ")";
  switch (e.kind) {
    case PortErrorKind::None:
      return e.device + " ist offen";
    case PortErrorKind::NotFound:
      return "Port " + e.device + " nicht gefunden" + why +
             ": ist der Adapter angesteckt und der Name richtig?";
    case PortErrorKind::AccessDenied:
      if (e.ownerGroup.empty())
        return "kein Zugriff auf " + e.device + why + ": Rechte des Geräts prüfen";
      return "kein Zugriff auf " + e.device + why + ": das Gerät gehört der Gruppe " +
             e.ownerGroup + "; den Benutzer aufnehmen mit  sudo usermod -aG " + e.ownerGroup +
             " $USER  und danach neu anmelden";
    case PortErrorKind::Busy:
      return e.device + " ist belegt" + why + ": ein anderes Programm hat den Port offen";
    case PortErrorKind::NotASerialPort:
      return e.device + " ist kein serieller Port" + why + ", nichts gesendet";
    case PortErrorKind::SettingsRefused:
      return e.device + " nimmt die Leitungseinstellungen (Baudrate, Parität) nicht an" + why;
    case PortErrorKind::Gone:
      return "Gerät " + e.device + " verschwunden" + why + ": ist der Adapter noch angesteckt?";
    case PortErrorKind::Other:
      break;
  }
  return e.device + " lässt sich nicht öffnen" + why;
}

}  // namespace morvane
