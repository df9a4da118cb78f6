#include "cli/ParseErrors.h"

#include <CLI/CLI.hpp>
#include <regex>
#include <string>
#include <vector>

namespace morvane::cli {
namespace {

// The kind by the class: some errors carry the program's name where their kind's name would be.
template <typename Kind>
bool Is(const CLI::Error& error) {
  return dynamic_cast<const Kind*>(&error) != nullptr;
}

bool Match(const std::string& text, const char* pattern, std::smatch& m) {
  return std::regex_match(text, m, std::regex(pattern));
}

// The commands of the program as the parser knows them: "identify, erase, ... protect, unprotect"
// and the last after lastJoint.
std::string CommandList(const CLI::App& app, const std::string& lastJoint) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands(
           [](const CLI::App* s) { return !s->get_name().empty() && !s->get_disabled(); }))
    names.push_back(sub->get_name());
  std::string list;
  for (size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? lastJoint : ", ") + names[i];
  return list;
}

// "a b --c" -> the words; options among them are named as such.
std::string Unexpected(const std::string& words) {
  const bool options = !words.empty() && words[0] == '-';
  return (options ? "unbekannte Option oder überzählige Argumente: " : "überzählige Argumente: ") +
         words;
}

}  // namespace

std::string GermanParseError(const CLI::Error& error) {
  const std::string text = error.what();
  std::smatch m;
  if (Is<CLI::RequiredError>(error)) {
    if (text == "A subcommand is required") return "Befehl fehlt";
    if (Match(text, "(.+) is required", m)) return m[1].str() + " fehlt";
  }
  if (Is<CLI::ExtrasError>(error) &&
      Match(text, "(?:.+: )?The following arguments? (?:was|were) not expected: (.*)", m))
    return Unexpected(m[1].str());
  if (Is<CLI::ExcludesError>(error) && Match(text, "(.+) excludes (.+)", m))
    return m[1].str() + " und " + m[2].str() + " schließen einander aus";
  if (Is<CLI::RequiresError>(error) && Match(text, "(.+) requires (.+)", m))
    return m[1].str() + " braucht " + m[2].str();
  if (Is<CLI::ArgumentMismatch>(error)) {
    if (Match(text, "(.+): [0-9]+ required .* missing", m)) return m[1].str() + ": Wert fehlt";
    if (Match(text, "Expected (?:exactly|at least) ([0-9]+) arguments? to (.+), got ([0-9]+)", m))
      return m[2].str() + " braucht " + m[1].str() + " Wert(e), bekam " + m[3].str();
    if (Match(text, "(.+): At (?:least|Most) ([0-9]+) required but received ([0-9]+)", m))
      return m[1].str() + " braucht " + m[2].str() + " Wert(e), bekam " + m[3].str();
    if (Match(text, "(.+) was given a disallowed flag override", m))
      return m[1].str() + " nimmt keinen Wert";
  }
  if (Is<CLI::ConversionError>(error)) {
    if (Match(text, "Could not convert: (.+) = (.*)", m))
      return m[1].str() + ": \"" + m[2].str() + "\" ist kein gültiger Wert";
    if (Match(text, "The value (.*) is not an allowed value for (.+)", m))
      return m[2].str() + ": \"" + m[1].str() + "\" ist nicht erlaubt";
    if (Match(text, "(.+): too many inputs for a flag", m))
      return m[1].str() + " nimmt keinen Wert";
  }
  if (Is<CLI::ValidationError>(error)) {
    // Our own checks speak German already; CLI11's own ones are put into it.
    if (Match(text, "(.+): Value (.*) not in range (.*) to (.*)", m))
      return m[1].str() + ": " + m[2].str() + " liegt nicht zwischen " + m[3].str() + " und " +
             m[4].str();
    if (Match(text, "(.+): (.*) not in \\{(.*)\\}", m))
      return m[1].str() + ": " + m[2].str() + " ist keiner von " + m[3].str();
    return text;
  }
  if (Is<CLI::FileError>(error) && Match(text, "(.+) was not readable \\(missing\\?\\)", m))
    return m[1].str() + " nicht lesbar (fehlt?)";
  return "falscher Aufruf: " + text;
}

std::string GermanFailureMessage(const CLI::App* app, const CLI::Error& error) {
  std::string message = GermanParseError(error);
  // A word where the command belongs that names none is a command the program does not know,
  // not a missing one.
  if (app != nullptr && Is<CLI::RequiredError>(error) &&
      std::string(error.what()) == "A subcommand is required") {
    message += ": " + CommandList(*app, " oder ");
    for (const std::string& word : app->remaining())
      if (!word.empty() && word[0] != '-') {
        message = "unbekannter Befehl: " + word + "; die Befehle: " + CommandList(*app, ", ");
        break;
      }
  }
  return message + "\nHilfe: morvane-cli --help, oder BEFEHL --help\n";
}

}  // namespace morvane::cli
