#include "cli/ArgumentOrder.h"

#include <CLI/CLI.hpp>

#include "cli/Addresses.h"

namespace morvane::cli {
namespace {

bool IsOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && word != "--";
}

std::string OptionName(const std::string& word) {
  return word.substr(0, word.find('='));
}

// The option that word names in app; nullptr for none.
const CLI::Option* OptionOf(const CLI::App& app, const std::string& word) {
  return IsOption(word) ? app.get_option_no_throw(OptionName(word)) : nullptr;
}

const CLI::App* CommandOf(const CLI::App& app, const std::string& word) {
  try {
    return app.get_subcommand(word);
  } catch (const CLI::OptionNotFound&) {
    return nullptr;
  }
}

// How many of the following words the option takes: its value, unless the word holds it after '='
// or the value may be left out and the next word is no address.
size_t ValueWords(const CLI::Option& option, const std::string& word, const std::string* next) {
  if (word.find('=') != std::string::npos || option.get_items_expected_max() == 0) return 0;
  if (option.get_expected_min() == 0) return next && ParseAddress(*next) ? 1 : 0;
  return 1;
}

}  // namespace

std::vector<std::string> ArrangeArguments(const CLI::App& app,
                                          const std::vector<std::string>& words) {
  // The command: the first word that names one and is no value of a settings option.
  size_t command = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (IsOption(word)) {
      if (const CLI::Option* option = OptionOf(app, word))
        i += ValueWords(*option, word, i + 1 < words.size() ? &words[i + 1] : nullptr);
      continue;
    }
    // Any other word may be the value of a command's option that stands before the command.
    if (CommandOf(app, word) != nullptr) {
      command = i;
      break;
    }
  }
  if (command == words.size()) return words;
  const CLI::App& sub = *CommandOf(app, words[command]);

  std::vector<std::string> before, moved;
  for (size_t i = 0; i < command; ++i) {
    const std::string& word = words[i];
    const CLI::Option* own = OptionOf(app, word);
    const CLI::Option* option = own ? own : OptionOf(sub, word);
    // A value is taken from the words before the command only, never the command itself.
    const std::string* next = i + 1 < command ? &words[i + 1] : nullptr;
    const size_t values = option ? ValueWords(*option, word, next) : 0;
    std::vector<std::string>& to = own || !option ? before : moved;
    for (size_t k = 0; k <= values && i + k < command; ++k) to.push_back(words[i + k]);
    i += values;
  }

  std::vector<std::string> arranged = before;
  arranged.push_back(words[command]);
  arranged.insert(arranged.end(), moved.begin(), moved.end());
  arranged.insert(arranged.end(), words.begin() + static_cast<std::ptrdiff_t>(command) + 1,
                  words.end());

  // The parser would give an option whose value may be left out the next word whatever it is;
  // an empty value in between says that it has none.
  for (size_t i = before.size() + 1; i < arranged.size(); ++i) {
    const std::string& word = arranged[i];
    if (word == "--") break;
    const CLI::Option* option = OptionOf(sub, word);
    if (!option) continue;
    const std::string* next = i + 1 < arranged.size() ? &arranged[i + 1] : nullptr;
    const size_t values = ValueWords(*option, word, next);
    if (values == 0 && option->get_expected_min() == 0 && option->get_items_expected_max() > 0 &&
        word.find('=') == std::string::npos && next && !IsOption(*next) && *next != "--") {
      arranged.insert(arranged.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
      ++i;
    }
    i += values;
  }
  return arranged;
}

}  // namespace morvane::cli
