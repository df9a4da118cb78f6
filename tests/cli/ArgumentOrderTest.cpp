// The words as a user writes them and as the parser takes them, for a command line of the same
// shape as morvane-cli's: settings options, commands with their own options.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ArgumentOrder.h"

namespace morvane::cli {
namespace {

using Words = std::vector<std::string>;

struct OrderCase {
  const char* name;
  Words given;
  Words arranged;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class ArgumentOrderTest : public ::testing::TestWithParam<OrderCase> {
 protected:
  ArgumentOrderTest() {
    app.add_option("--mode", text);
    app.add_option("--device", text);
    app.add_option("--chip", text);
    app.add_flag("-q,--quiet", flag);
    CLI::App* autoCommand = app.add_subcommand("auto");
    autoCommand->add_option("DATEI", text);
    autoCommand->add_option("--address", text);
    autoCommand->add_option("--go", values)->expected(0, 1);
    CLI::App* read = app.add_subcommand("read");
    read->add_option("DATEI", text);
    read->add_option("--until", text);
    read->add_option("--from", text);
    app.add_subcommand("unprotect")->add_flag("-y,--yes", flag);
    app.add_subcommand("identify");
  }
  CLI::App app;
  std::string text;
  std::vector<std::string> values;
  bool flag = false;
};

TEST_P(ArgumentOrderTest, ArrangesForTheParser) {
  EXPECT_EQ(ArrangeArguments(app, GetParam().given), GetParam().arranged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentOrderTest,
    ::testing::Values(
        OrderCase{"CommandOptionBeforeTheCommand",
                  {"--mode", "4", "--address", "0x4000", "auto", "app.bin"},
                  {"--mode", "4", "auto", "--address", "0x4000", "app.bin"}},
        OrderCase{"JoinedValueBeforeTheCommand",
                  {"--address=4000", "--device", "sim", "auto", "a.bin"},
                  {"--device", "sim", "auto", "--address=4000", "a.bin"}},
        OrderCase{"FlagBeforeTheCommand", {"-y", "unprotect"}, {"unprotect", "-y"}},
        OrderCase{"OptionsOfReadBeforeIt",
                  {"--until", "FF", "read", "-", "--device", "sim"},
                  {"read", "--until", "FF", "-", "--device", "sim"}},
        // A value of a settings option is no command, even when it reads like one.
        OrderCase{"ValueNamedLikeACommand",
                  {"--chip", "auto", "identify"},
                  {"--chip", "auto", "identify"}},
        OrderCase{"GoBeforeAFile", {"auto", "--go", "app.hex"}, {"auto", "--go", "", "app.hex"}},
        OrderCase{
            "GoBeforeTheCommand", {"--go", "auto", "app.hex"}, {"auto", "--go", "", "app.hex"}},
        OrderCase{"GoWithAnAddress",
                  {"auto", "--go", "08000400", "app.hex"},
                  {"auto", "--go", "08000400", "app.hex"}},
        OrderCase{"GoWithAnAddressBeforeTheCommand",
                  {"--go", "400", "auto", "app.hex"},
                  {"auto", "--go", "400", "app.hex"}},
        OrderCase{"GoLast", {"auto", "app.hex", "--go"}, {"auto", "app.hex", "--go"}},
        OrderCase{"GoBeforeAnOption",
                  {"auto", "--go", "--device", "sim", "app.hex"},
                  {"auto", "--go", "--device", "sim", "app.hex"}},
        OrderCase{"GoJoined", {"auto", "--go=x.hex"}, {"auto", "--go=x.hex"}},
        OrderCase{"AfterTheSeparator", {"auto", "--", "--go", "x"}, {"auto", "--", "--go", "x"}},
        // What names no command is left to the parser to refuse.
        OrderCase{"UnknownCommand", {"frobnicate", "x"}, {"frobnicate", "x"}},
        OrderCase{"UnknownOption", {"--frobnicate", "identify"}, {"--frobnicate", "identify"}},
        OrderCase{"NoWords", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::cli
