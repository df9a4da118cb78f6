#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace morvane::cli {

// CLI11's help, with each option that another excludes named once: two commands' --go both
// exclude --start, which would list "--go --go".
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override;
};

}  // namespace morvane::cli
