#include "cli/SlotNames.h"

#include <algorithm>
#include <set>

namespace morvane::cli {

std::string SplitNamedDevice(const std::string& text, std::string& name, std::string& device) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || text.find_first_of("/\\") < equals) {
    name.clear();
    device = text;
    return {};
  }
  if (equals == 0) return "\"" + text + "\": vor dem = fehlt der Name (NAME=PFAD)";
  if (equals + 1 == text.size()) return "\"" + text + "\": nach dem = fehlt das Gerät (NAME=PFAD)";
  name = text.substr(0, equals);
  device = text.substr(equals + 1);
  return {};
}

std::string SlotLabels(const std::vector<std::string>& devices,
                       const std::vector<std::string>& names, bool ports,
                       std::vector<std::string>& labels) {
  labels.clear();
  const auto unnamed = [&](size_t i) { return i >= names.size() || names[i].empty(); };
  for (size_t i = 0; i < devices.size(); ++i) {
    if (!unnamed(i)) {
      labels.push_back(names[i]);
      continue;
    }
    std::string label = ports ? "COM" + devices[i] : devices[i];
    size_t same = 0, before = 0;
    for (size_t k = 0; k < devices.size(); ++k) {
      if (!unnamed(k) || devices[k] != devices[i]) continue;
      ++same;
      if (k < i) ++before;
    }
    if (same > 1) {
      label += ' ';
      label += std::to_string(before + 1);
    }
    labels.push_back(label);
  }
  std::set<std::string> seen;
  for (const std::string& label : labels)
    if (!seen.insert(label).second)
      return "Name " + label + " für mehrere Geräte vergeben; jedes Gerät braucht seinen eigenen";
  return {};
}

}  // namespace morvane::cli
