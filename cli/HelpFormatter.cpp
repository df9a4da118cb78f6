#include "cli/HelpFormatter.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace morvane::cli {

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  std::string text = CLI::Formatter::make_option_opts(option);
  // The exclusions come last, as " <label>: --a --b".
  const std::string label = " " + get_label("Excludes") + ":";
  const size_t at = text.find(label);
  if (at == std::string::npos) return text;
  std::istringstream names(text.substr(at + label.size()));
  std::vector<std::string> seen;
  for (std::string name; names >> name;)
    if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
  text.erase(at + label.size());
  for (const std::string& name : seen) text += " " + name;
  return text;
}

}  // namespace morvane::cli
