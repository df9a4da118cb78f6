#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "LinkFixture.h"

namespace morvane::testing {
namespace {

// A reply due once the host has written `written` bytes, delayMs later.
struct Step {
  size_t written;
  Bytes bytes;
  uint64_t delayMs = 0;
};

struct EraseCase {
  const char* name;
  bool extended;  // ExtendedErase, else EraseMemory
  int mode;
  std::vector<Step> script;
  bool result;
  const char* message;
  double elapsedMs;
  Bytes wire;
};

class Erases : public LinkTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(Erases, WireMessageAndTime) {
  const EraseCase& c = GetParam();
  for (const Step& s : c.script) link_->ReplyAfter(s.written, s.bytes, s.delayMs * kMs);
  RecordingStatusBar bar;
  const bool ok =
      c.extended ? ExtendedErase(port_, c.mode, 4, bar) : EraseMemory(port_, c.mode, 4, bar);
  EXPECT_EQ(ok, c.result);
  EXPECT_EQ(LinkMessage, c.message);
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.5);
  EXPECT_EQ(link_->Written(), c.wire);
}

const Bytes kErase{0x43, 0xBC, 0xFF, 0x00};
const Bytes kExtErase{0x44, 0xBB, 0xFF, 0xFF, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Table, Erases,
    ::testing::Values(
        // Success leaves the report of the synchronisation in place.
        EraseCase{"EraseAckAfter300",
                  false,
                  2,
                  {{2, {kAck}}, {4, {kAck}, 300}},
                  true,
                  "vorher",
                  300,
                  kErase},
        EraseCase{"EraseCommandNack",
                  false,
                  0,
                  {{2, {kNack}}},
                  false,
                  " NAK auf EraseMemory-Kommando ",
                  100,
                  {0x43, 0xBC}},
        EraseCase{"EraseCommandSilence",
                  false,
                  0,
                  {},
                  false,
                  " Timeout bei EraseMemory-Kommando ",
                  100,
                  {0x43, 0xBC}},
        EraseCase{"EraseNack",
                  false,
                  0,
                  {{2, {kAck}}, {4, {kNack}, 50}},
                  false,
                  "NAK nach Löschen ",
                  50,
                  kErase},
        EraseCase{
            "EraseSilence", false, 0, {{2, {kAck}}}, false, " Timeout beim Löschen ", 700, kErase},
        EraseCase{"EraseTooSlow",
                  false,
                  0,
                  {{2, {kAck}}, {4, {kAck}, 800}},
                  false,
                  " Timeout beim Löschen ",
                  700,
                  kErase},
        EraseCase{"EraseStaleDrained",
                  false,
                  0,
                  {{2, {kAck, kNack}}, {4, {kAck}}},
                  true,
                  "vorher",
                  0,
                  kErase},
        EraseCase{
            "ExtWhole", true, 0, {{2, {kAck}}, {5, {kAck}, 30}}, true, "vorher", 30, kExtErase},
        EraseCase{
            "ExtWholeMode1", true, 1, {{2, {kAck}}, {5, {kAck}}}, true, "vorher", 0, kExtErase},
        EraseCase{"ExtCommandNack",
                  true,
                  0,
                  {{2, {kNack}}},
                  false,
                  "NAK auf ExtErase Kommando ",
                  100,
                  {0x44, 0xBB}},
        EraseCase{"ExtCommandSilence",
                  true,
                  1,
                  {},
                  false,
                  "Timeout auf ExtErase Kommando",
                  100,
                  {0x44, 0xBB}},
        EraseCase{"ExtNack",
                  true,
                  0,
                  {{2, {kAck}}, {5, {kNack}}},
                  false,
                  "NAK nach Löschen (ExtErase) ",
                  0,
                  kExtErase},
        EraseCase{"ExtSilence",
                  true,
                  0,
                  {{2, {kAck}}},
                  false,
                  "Timeout beim Löschen (ExtErase) ",
                  700,
                  kExtErase},
        EraseCase{"ExtOtherMode", true, 5, {}, true, "vorher", 0, {}}),
    [](const ::testing::TestParamInfo<EraseCase>& info) { return std::string(info.param.name); });

// --- page by page ----------------------------------------------------------------------------

// Acknowledges the command and the frame of every page; page p's erase takes eraseMs(p).
template <typename F>
void AckPages(ScriptedDriver& link, int pages, F eraseMs) {
  for (int p = 0; p < pages; ++p) {
    link.ReplyAfter(static_cast<size_t>(7 * p + 2), {kAck});
    link.ReplyAfter(static_cast<size_t>(7 * p + 7), {kAck}, eraseMs(p) * kMs);
  }
}

using PageErase = LinkTest;

TEST_F(PageErase, TwoPagesReportProgressAndLongestTime) {
  AckPages(*link_, 2, [](int p) { return p == 0 ? 40 : 10; });
  RecordingStatusBar bar;
  ASSERT_TRUE(ExtendedErase(port_, 3, 2, bar));
  EXPECT_EQ(link_->Written(), (Bytes{0x44, 0xBB, 0, 0, 0, 0, 0, 0x44, 0xBB, 0, 0, 0, 1, 1}));
  EXPECT_EQ(bar.repainted, (std::vector<std::string>{"Lösche Page 0", "Lösche Page 1"}));
  EXPECT_TRUE(std::regex_match(LinkMessage, std::regex("größte Löschzeit: (40|41) ms")))
      << LinkMessage;
}

TEST_F(PageErase, PageNumbersAreSixteenBitsHighFirst) {
  AckPages(*link_, 259, [](int) { return 0; });
  RecordingStatusBar bar;
  ASSERT_TRUE(ExtendedErase(port_, 2, 259, bar)) << LinkMessage;
  ASSERT_EQ(link_->Written().size(), 259u * 7);
  const Bytes last(link_->Written().end() - 7, link_->Written().end());
  EXPECT_EQ(last, (Bytes{0x44, 0xBB, 0x00, 0x00, 0x01, 0x02, 0x03}));
  EXPECT_EQ(bar.Text(), "Lösche Page 258");
}

struct PageFailureCase {
  const char* name;
  Bytes pageFiveReply;  // to the frame of page 5; empty for silence
  const char* message;
  double waitMs;  // time spent on page 5
};

class PageFailures : public LinkTest, public ::testing::WithParamInterface<PageFailureCase> {};

TEST_P(PageFailures, StopAtFailingPage) {
  AckPages(*link_, 5, [](int) { return 0; });
  link_->ReplyAfter(7 * 5 + 2, {kAck});
  if (!GetParam().pageFiveReply.empty()) link_->ReplyAfter(7 * 5 + 7, GetParam().pageFiveReply);
  RecordingStatusBar bar;
  EXPECT_FALSE(ExtendedErase(port_, 3, 10, bar));
  EXPECT_EQ(LinkMessage, GetParam().message);
  EXPECT_EQ(link_->Written().size(), 6u * 7);
  EXPECT_EQ(bar.Text(), "Lösche Page 5");
  EXPECT_NEAR(ElapsedMs(), GetParam().waitMs, 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageFailures,
    ::testing::Values(
        PageFailureCase{"Silence", {}, "Timeout beim Löschen (ExtErase) Page 5", 5000},
        PageFailureCase{"Nack", {kNack}, "NAK nach Löschen (ExtErase) Page 5", 0},
        PageFailureCase{"Garbage", {0x00, 0x66}, "Timeout beim Löschen (ExtErase) Page 5", 0}),
    [](const ::testing::TestParamInfo<PageFailureCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(PageErase, CommandRefusedAtAPage) {
  AckPages(*link_, 1, [](int) { return 0; });
  link_->ReplyAfter(9, {kNack});
  RecordingStatusBar bar;
  EXPECT_FALSE(ExtendedErase(port_, 2, 3, bar));
  EXPECT_EQ(LinkMessage, "NAK auf ExtErase Kommando ");
  EXPECT_EQ(link_->Written().size(), 9u);
}

TEST_F(PageErase, NoPagesSendNothing) {
  RecordingStatusBar bar;
  EXPECT_TRUE(ExtendedErase(port_, 2, 0, bar));
  EXPECT_EQ(LinkMessage, "größte Löschzeit: 0 ms");
  EXPECT_TRUE(link_->Written().empty());
}

TEST_F(PageErase, CountBeyondSixteenBitsRefused) {
  RecordingStatusBar bar;
  EXPECT_FALSE(ExtendedErase(port_, 3, 65537, bar));
  EXPECT_EQ(LinkMessage, "zu viele Pages für ExtErase: 65537");
  EXPECT_TRUE(link_->Written().empty());
  EXPECT_TRUE(bar.repainted.empty());
}

TEST_F(PageErase, StaleInputDrainedFirst) {
  link_->Deliver({kAck});
  RecordingStatusBar bar;
  EXPECT_FALSE(ExtendedErase(port_, 0, 0, bar));
  EXPECT_EQ(LinkMessage, "Timeout auf ExtErase Kommando");
}

// --- unprotect -------------------------------------------------------------------------------

struct UnprotectCase {
  const char* name;
  bool readout;  // ReadoutUnprotect, else WriteUnprotect
  Bytes stale;   // waiting before the call
  std::vector<Step> script;
  bool result;
  const char* message;
  double elapsedMs;
};

class Unprotects : public LinkTest, public ::testing::WithParamInterface<UnprotectCase> {};

TEST_P(Unprotects, ResultMessageAndTime) {
  const UnprotectCase& c = GetParam();
  link_->Deliver(c.stale);
  for (const Step& s : c.script) link_->ReplyAfter(s.written, s.bytes, s.delayMs * kMs);
  EXPECT_EQ(c.readout ? ReadoutUnprotect(port_) : WriteUnprotect(port_), c.result);
  EXPECT_EQ(LinkMessage, c.message);
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.5);
  EXPECT_EQ(link_->Written(), c.readout ? (Bytes{0x92, 0x6D}) : (Bytes{0x73, 0x8C}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Unprotects,
    ::testing::Values(
        UnprotectCase{"WriteAckAck",
                      false,
                      {},
                      {{2, {kAck}}, {2, {kAck}, 20}},
                      true,
                      "no proc wunprot 79",
                      20},
        UnprotectCase{
            "WriteNackWaitsFull", false, {}, {{2, {kNack}}}, false, "no cmd wunprot 1F", 5000},
        UnprotectCase{
            "WriteSecondSilent", false, {}, {{2, {kAck}}}, false, "no proc wunprot 00", 1000},
        UnprotectCase{"WriteSecondNack",
                      false,
                      {},
                      {{2, {kAck}}, {2, {kNack}, 10}},
                      false,
                      "no proc wunprot 1F",
                      1000},
        // No drain before Write Unprotect: waiting ACKs are taken as its answer.
        UnprotectCase{"WriteTakesStale", false, {kAck, kAck}, {}, true, "no proc wunprot 79", 0},
        UnprotectCase{
            "ReadoutAckAck", true, {}, {{2, {kAck}}, {2, {kAck}, 500}}, true, "vorher", 500},
        UnprotectCase{"ReadoutNack", true, {}, {{2, {kNack}}}, false, "vorher", 1000},
        UnprotectCase{"ReadoutSecondSilent", true, {}, {{2, {kAck}}}, false, "vorher", 3000},
        UnprotectCase{"ReadoutDrainsStale", true, {kAck, kAck}, {}, false, "vorher", 1000}),
    [](const ::testing::TestParamInfo<UnprotectCase>& info) {
      return std::string(info.param.name);
    });

// --- limits chosen by the caller, pages chosen by the caller ------------------------------------

struct SizedCase {
  const char* name;
  std::function<bool(TComPort&)> call;
  std::vector<Step> script;
  bool result;
  const char* message;
  double elapsedMs;
  Bytes wire;
};

class SizedErases : public LinkTest, public ::testing::WithParamInterface<SizedCase> {};

TEST_P(SizedErases, WireMessageAndTime) {
  const SizedCase& c = GetParam();
  for (const Step& s : c.script) link_->ReplyAfter(s.written, s.bytes, s.delayMs * kMs);
  EXPECT_EQ(c.call(port_), c.result);
  EXPECT_EQ(LinkMessage, c.message);
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.5);
  EXPECT_EQ(link_->Written(), c.wire);
}

bool ExtPagesZeroToThree(TComPort& port, uint32_t limitMs) {
  return ExtendedErasePages(port, {0, 1, 2, 3}, limitMs);
}

// The frame of pages 0 to 3: count minus one, four numbers, and their XOR (03 ^ 01 ^ 02 ^ 03).
const Bytes kExtPages{0x44, 0xBB, 0x00, 0x03, 0, 0, 0, 1, 0, 2, 0, 3, 0x03};

INSTANTIATE_TEST_SUITE_P(
    Table, SizedErases,
    ::testing::Values(SizedCase{"EraseWaitsItsLimit",
                                [](TComPort& p) { return EraseMemoryWithin(p, 32000); },
                                {{2, {kAck}}, {4, {kAck}, 8000}},
                                true,
                                "vorher",
                                8000,
                                kErase},
                      SizedCase{"EraseBeyondItsLimit",
                                [](TComPort& p) { return EraseMemoryWithin(p, 2000); },
                                {{2, {kAck}}, {4, {kAck}, 3000}},
                                false,
                                " Timeout beim Löschen ",
                                2000,
                                kErase},
                      SizedCase{"ExtWholeWaitsItsLimit",
                                [](TComPort& p) { return ExtendedEraseWholeWithin(p, 32000); },
                                {{2, {kAck}}, {5, {kAck}, 8000}},
                                true,
                                "vorher",
                                8000,
                                kExtErase},
                      SizedCase{"ExtPagesInOneCommand",
                                [](TComPort& p) { return ExtPagesZeroToThree(p, 9000); },
                                {{2, {kAck}}, {13, {kAck}, 2000}},
                                true,
                                "vorher",
                                2000,
                                kExtPages},
                      SizedCase{"ExtPagesSilence",
                                [](TComPort& p) { return ExtPagesZeroToThree(p, 9000); },
                                {{2, {kAck}}},
                                false,
                                "Timeout beim Löschen (ExtErase) ",
                                9000,
                                kExtPages},
                      SizedCase{"ExtPagesNack",
                                [](TComPort& p) { return ExtPagesZeroToThree(p, 9000); },
                                {{2, {kAck}}, {13, {kNack}}},
                                false,
                                "NAK nach Löschen (ExtErase) ",
                                0,
                                kExtPages},
                      SizedCase{"ExtPagesCommandRefused",
                                [](TComPort& p) { return ExtPagesZeroToThree(p, 9000); },
                                {{2, {kNack}}},
                                false,
                                "NAK auf ExtErase Kommando ",
                                100,
                                {0x44, 0xBB}},
                      SizedCase{"ExtPagesNone",
                                [](TComPort& p) { return ExtendedErasePages(p, {}, 9000); },
                                {},
                                false,
                                "ungültige Zahl von Pages für ExtErase: 0",
                                0,
                                {}},
                      SizedCase{"OnePageWithErase",
                                [](TComPort& p) { return EraseMemoryPage(p, 0xA5, 5000); },
                                {{2, {kAck}}, {5, {kAck}, 40}},
                                true,
                                "vorher",
                                40,
                                {0x43, 0xBC, 0x00, 0xA5, 0xA5}},
                      SizedCase{"OnePageWithEraseSilence",
                                [](TComPort& p) { return EraseMemoryPage(p, 7, 5000); },
                                {{2, {kAck}}},
                                false,
                                " Timeout beim Löschen ",
                                5000,
                                {0x43, 0xBC, 0x00, 0x07, 0x07}},
                      // The chip erases its whole flash before the second acknowledge.
                      SizedCase{"ReadoutUnprotectWaitsItsLimit",
                                [](TComPort& p) { return ReadoutUnprotectWithin(p, 35000); },
                                {{2, {kAck}}, {2, {kAck}, 8000}},
                                true,
                                "vorher",
                                8000,
                                {0x92, 0x6D}},
                      SizedCase{"ReadoutUnprotectFixedLimit",
                                [](TComPort& p) { return ReadoutUnprotect(p); },
                                {{2, {kAck}}, {2, {kAck}, 8000}},
                                false,
                                "vorher",
                                3000,
                                {0x92, 0x6D}}),
    [](const ::testing::TestParamInfo<SizedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::testing
