#pragma once

#include <string>

namespace CLI {
class App;
class Error;
}  // namespace CLI

namespace morvane::cli {

// The parser's complaint in German, with the hint to the help: CLI11 words its own errors in
// English, so their texts are taken apart by kind and put together again.
std::string GermanParseError(const CLI::Error& error);
// For App::failure_message.
std::string GermanFailureMessage(const CLI::App* app, const CLI::Error& error);

}  // namespace morvane::cli
