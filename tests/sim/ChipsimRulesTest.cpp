// The rules of real chips through morvane-chipsim's options, on a pseudo-terminal in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortMapping.h"
#include "serial/SerialDriver.h"
#include "tests/bootloader/ChipsimProcess.h"
#include "tests/sim/WireFrames.h"
#include "tests/support/TestFolder.h"

namespace morvane::sim {
namespace {

// One step of a script: after a pause, send bytes and expect exactly these in reply (none: the
// chip stays silent).
struct Step {
  Bytes send;
  Bytes expect;
  int pauseMs = 0;
};

struct ScriptCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Step> steps;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The steps of a Write Memory; the last reply is that to the data.
std::vector<Step> Write(uint32_t address, const Bytes& data, Bytes reply) {
  return {{{0x31, 0xCE}, {ACK}}, {Address(address), {ACK}}, {DataFrame(data), std::move(reply)}};
}
std::vector<Step> Read(uint32_t address, const Bytes& data) {
  return {{{0x11, 0xEE}, {ACK}},
          {Address(address), {ACK}},
          {LengthFrame(static_cast<int>(data.size())), Join({{ACK}, data})}};
}
std::vector<Step> Erase(const Bytes& frame, Bytes reply) {
  return {{{0x44, 0xBB}, {ACK}}, {frame, std::move(reply)}};
}
std::vector<Step> Script(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ChipsimRules : public ::testing::TestWithParam<ScriptCase> {};

#ifndef _WIN32
// Reads until `count` bytes are there or the time is up, then briefly on, so that a byte too many
// shows.
Bytes Collect(SerialDriver& driver, size_t count, int timeoutMs) {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto take = [&] {
    uint32_t n = 0;
    driver.QueueLength(n);
    if (n == 0) return;
    Bytes part(n);
    uint32_t read = 0;
    driver.Read(part.data(), n, read);
    got.insert(got.end(), part.begin(), part.begin() + read);
  };
  while (got.size() < count && std::chrono::steady_clock::now() < end) {
    driver.WaitForInput(10'000, static_cast<uint32_t>(count - got.size()));
    take();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  take();
  return got;
}
#endif

TEST_P(ChipsimRules, ScriptGetsItsReplies) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
  const ScriptCase& c = GetParam();
  morvane::testing::ChipsimProcess chipsim;
  ASSERT_TRUE(chipsim.Start(MORVANE_CHIPSIM_PATH, c.args)) << chipsim.Error();
  std::unique_ptr<SerialDriver> driver = DeviceSerialDriver(chipsim.DevicePath());
  ASSERT_TRUE(driver->Open("COM1")) << chipsim.DevicePath();
  DeviceState state;
  ASSERT_TRUE(driver->GetState(state));
  state.BaudRate = 115200;
  state.Parity = 2;
  driver->SetState(state);  // a pty keeps no parity; the call's result does not matter here
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    if (step.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
    uint32_t written = 0;
    ASSERT_TRUE(driver->Write(step.send.data(), static_cast<uint32_t>(step.send.size()), written));
    const Bytes got = Collect(*driver, step.expect.empty() ? 1 : step.expect.size(),
                              step.expect.empty() ? 200 : 2000);
    EXPECT_EQ(got, step.expect) << "step " << i;
  }
  driver->Close();
  EXPECT_TRUE(chipsim.Stop());
#endif
}

const Bytes kPattern = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45,
                        0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                        0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F, 0xF0};

INSTANTIATE_TEST_SUITE_P(
    Options, ChipsimRules,
    ::testing::Values(
        ScriptCase{"GranulesOnStrictFlash",
                   {"--granule", "32", "--strict-flash"},
                   Script({{{{0x7F}, {ACK}}},
                           Write(0x08000000, kPattern, {ACK}),
                           Write(0x08000000, Bytes(32, 0x00), {NACK}),  // the granule again
                           Write(0x08000020, Bytes(16, 0x00), {NACK}),  // half a granule
                           Read(0x08000000, kPattern)})},
        ScriptCase{"AlignmentErrorStays",
                   {"--align", "8"},
                   Script({{{{0x7F}, {ACK}}},
                           Write(0x08000004, Bytes(8, 0x00), {NACK}),
                           Write(0x08000008, Bytes(8, 0x00), {NACK}),
                           Read(0x08000008, Bytes(8, 0xFF))})},
        ScriptCase{"RegistersAndTwoSyncAcks",
                   {"--double-sync-ack", "--uid", "00112233445566778899aabb", "--uid-address",
                    "0x1FFF7A10", "--flash-size-register", "0x1FFF7A22:1024"},
                   Script({{{{0x7F}, {ACK, ACK}}},
                           Read(0x1FFF7A10, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                             0x99, 0xAA, 0xBB}),
                           Read(0x1FFF7A22, {0x00, 0x04})})},
        ScriptCase{"NoFlashSizeRegister",
                   {"--flash-size-register", "none", "--uid", "A0A1A2A3A4A5A6A7A8A9AAAB"},
                   Script({{{{0x7F}, {ACK}}, {{0x11, 0xEE}, {ACK}}, {Address(0x1FFFF7E0), {NACK}}},
                           Read(0x1FFFF7E8, {0xA0, 0xA1, 0xA2, 0xA3}),
                           {{{0x11, 0xEE}, {ACK}},
                            {Address(0x1FFFF7D8), {ACK}},
                            {LengthFrame(16), {NACK}}}})},
        ScriptCase{"RefusedErases",
                   {"--no-mass-erase", "--erase-one"},
                   Script({{{{0x7F}, {ACK}}},
                           Erase(ExtendedSpecial(0xFFFF), {NACK}),
                           Erase(ExtendedPages({1, 2}), {NACK}),
                           Erase(ExtendedPages({2}), {ACK})})},
        ScriptCase{"TwoNacksWhileProtected",
                   {"--read-protected", "--rdp-double-nack"},
                   {{{0x7F}, {ACK}},
                    {{0x11, 0xEE}, {NACK, NACK}},
                    {{0x31, 0xCE}, {NACK, NACK}},
                    {{0x02, 0xFD}, {ACK, 0x01, 0x04, 0x14, ACK}}}},
        // Board 1 leaves 1 s after its last answer and board 2 comes 1 s later, erased, with
        // the next unique ID.
        ScriptCase{"BoardsTakenAwayAndPutIn",
                   {"--boards", "2:1000", "--uid", "000102030405060708090A0B"},
                   Script({{{{0x7F}, {ACK}}},
                           Write(0x08000000, {1, 2, 3, 4}, {ACK}),
                           {{{0x7F}, {}, 1300}, {{0x7F}, {ACK}, 1000}},
                           Read(0x08000000, Bytes(4, 0xFF)),
                           Read(0x1FFFF7F0, {0x09, 0x09, 0x0A, 0x0B})})}),
    [](const auto& info) { return std::string(info.param.name); });

// Values the options cannot take: the program says so and names no device.
class ChipsimBadOption : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ChipsimBadOption, IsRefusedAtStart) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
  const std::filesystem::path folder = FreshTestFolder("chipsim-");
  const std::string errors = (folder / "stderr.txt").string();
  {
    morvane::testing::ChipsimProcess chipsim;
    EXPECT_FALSE(chipsim.Start(MORVANE_CHIPSIM_PATH, GetParam(), errors));
    EXPECT_EQ(chipsim.Error(), "program ended before naming its device");
  }
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The message names the option and the value it refused.
  EXPECT_EQ(text.rfind(GetParam()[0] + ": ", 0), 0u) << text;
  EXPECT_NE(text.find(GetParam()[1]), std::string::npos) << text;
  std::filesystem::remove_all(folder);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Values, ChipsimBadOption,
    ::testing::Values(std::vector<std::string>{"--uid", "00112233445566778899AA"},
                      std::vector<std::string>{"--uid", "00112233445566778899AABBCC"},
                      std::vector<std::string>{"--uid", "00112233445566778899AABG"},
                      std::vector<std::string>{"--boards", "3"},
                      std::vector<std::string>{"--boards", "0:100"},
                      std::vector<std::string>{"--boards", "2:0"},
                      std::vector<std::string>{"--granule", "512"},
                      std::vector<std::string>{"--align", "-8"},
                      std::vector<std::string>{"--flash-size-register", "0x1FFF7A22"},
                      std::vector<std::string>{"--flash-size-register", "0x1FFF7A22:70000"},
                      std::vector<std::string>{"--uid-address", "1FFF7A1G"}));

}  // namespace
}  // namespace morvane::sim
