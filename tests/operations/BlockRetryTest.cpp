// Blocks sent again after the link failed them, as the command line runs them: reads up to twice
// more (after a new synchronisation when the chip fell silent), writes once more when refused
// before their data and never after; the window's default sends each block once.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "OperationsFixture.h"
#include "bootloader/Bootloader.h"
#include "operations/BlockTransfer.h"
#include "operations/OperationSteps.h"

namespace morvane {
namespace {

using sim::Fault;
using sim::FaultKind;

constexpr TRetryOptions kCommandLine{2, true};

Fault MakeFault(FaultKind kind, uint8_t command, int step, int occurrence, int byteIndex = 0) {
  Fault f;
  f.kind = kind;
  f.command = command;
  f.step = step;
  f.occurrence = occurrence;
  f.byteIndex = byteIndex;
  return f;
}

class BlockRetryTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.FLeng = 0x4000;
    Connect();
    auto& flash = chip->Flash();
    for (size_t i = 0; i < 0x1000; ++i) flash[i] = static_cast<uint8_t>(0xA0 + i % 0x3B);
  }
  void Inject(const std::vector<Fault>& faults) {
    for (const Fault& f : faults) chip->InjectFault(f);
  }
  // Synchronised, with the wire log and the chip's resets counted from here on.
  void Ready() {
    ASSERT_TRUE(SyncBootloader(*port));
    chip->ClearWireLog();
    resetsBefore_ = chip->ResetCount();
  }
  int SyncsSinceReady() const { return chip->ResetCount() - resetsBefore_; }

  int resetsBefore_ = 0;
};

// --- reads -------------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::vector<Fault> faults;
  TRetryOptions options;
  TBlockTransfer::ReadResult result;
  uint32_t repeats;
  int syncs;            // new synchronisations (each restarts the chip through its reset line)
  std::string message;  // of a read that failed; empty otherwise
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadRepeatTest : public BlockRetryTest, public ::testing::WithParamInterface<ReadCase> {};

// The block at 0x08000100, judged against the chip's own bytes.
TEST_P(ReadRepeatTest, ReadsAgainAsOftenAsAllowed) {
  const ReadCase& c = GetParam();
  std::copy(chip->Flash().begin(), chip->Flash().begin() + 0x1000, FlashImage.begin());
  ASSERT_NO_FATAL_FAILURE(Ready());
  Inject(c.faults);
  ReadBase = IniRec.Flash;
  ReadBackImage.fill(0);
  TBlockTransfer link(*port, c.options, [this] { ++view.repeats; });
  std::string message;
  const auto result = link.Read(0x08000100, 256, message, [] {
    return std::equal(FlashImage.begin() + 0x100, FlashImage.begin() + 0x200,
                      ReadBackImage.begin() + 0x100);
  });
  EXPECT_EQ(result, c.result) << message;
  EXPECT_EQ(link.Repeats(), c.repeats);
  EXPECT_EQ(view.repeats, c.repeats) << "each repeat is told";
  EXPECT_EQ(SyncsSinceReady(), c.syncs);
  EXPECT_EQ(CountSent({0x11, 0xEE}), c.repeats + 1);
  if (c.result == TBlockTransfer::ReadResult::Failed) {
    EXPECT_EQ(message, c.message);
  }
  if (c.result == TBlockTransfer::ReadResult::Read) {
    EXPECT_TRUE(std::equal(chip->Flash().begin() + 0x100, chip->Flash().begin() + 0x200,
                           ReadBackImage.begin() + 0x100));
  }
}

using RR = TBlockTransfer::ReadResult;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRepeatTest,
    ::testing::Values(ReadCase{"Untroubled", {}, kCommandLine, RR::Read, 0, 0, ""},
                      ReadCase{"CommandRefused",
                               {MakeFault(FaultKind::Nack, 0x11, 0, 1)},
                               kCommandLine,
                               RR::Read,
                               1,
                               0,
                               ""},
                      ReadCase{"AddressRefused",
                               {MakeFault(FaultKind::Nack, 0x11, 1, 1)},
                               kCommandLine,
                               RR::Read,
                               1,
                               0,
                               ""},
                      // The chip fell silent: synchronised anew before the next read.
                      ReadCase{"DataNeverCame",
                               {MakeFault(FaultKind::Silence, 0x11, 2, 1)},
                               kCommandLine,
                               RR::Read,
                               1,
                               1,
                               ""},
                      ReadCase{"AByteLost",
                               {MakeFault(FaultKind::DropByte, 0x11, 2, 1, 10)},
                               kCommandLine,
                               RR::Read,
                               1,
                               1,
                               ""},
                      ReadCase{"CommandAcknowledgeLost",
                               {MakeFault(FaultKind::Silence, 0x11, 0, 1)},
                               kCommandLine,
                               RR::Read,
                               1,
                               1,
                               ""},
                      // Read Memory has no checksum: a flipped byte is found by the comparison
                      // alone, and the link is still in step.
                      ReadCase{"AByteFlippedOnce",
                               {MakeFault(FaultKind::CorruptByte, 0x11, 2, 1, 10)},
                               kCommandLine,
                               RR::Read,
                               1,
                               0,
                               ""},
                      ReadCase{"AByteFlippedOnEveryRead",
                               {MakeFault(FaultKind::CorruptByte, 0x11, 2, 1, 10),
                                MakeFault(FaultKind::CorruptByte, 0x11, 2, 2, 10),
                                MakeFault(FaultKind::CorruptByte, 0x11, 2, 3, 10)},
                               kCommandLine,
                               RR::Refused,
                               2,
                               0,
                               ""},
                      ReadCase{"RefusedOnEveryRead",
                               {MakeFault(FaultKind::Nack, 0x11, 0, 1),
                                MakeFault(FaultKind::Nack, 0x11, 0, 2),
                                MakeFault(FaultKind::Nack, 0x11, 0, 3)},
                               kCommandLine,
                               RR::Failed,
                               2,
                               0,
                               "NAK auf Lesekommando "},
                      ReadCase{"SilentOnEveryRead",
                               {MakeFault(FaultKind::Silence, 0x11, 2, 1),
                                MakeFault(FaultKind::Silence, 0x11, 2, 2),
                                MakeFault(FaultKind::Silence, 0x11, 2, 3)},
                               kCommandLine,
                               RR::Failed,
                               2,
                               2,
                               "NAK auf Länge"},
                      // The window reads each block once.
                      ReadCase{"WindowRefused",
                               {MakeFault(FaultKind::Nack, 0x11, 0, 1)},
                               {},
                               RR::Failed,
                               0,
                               0,
                               "NAK auf Lesekommando "},
                      ReadCase{"WindowFlipped",
                               {MakeFault(FaultKind::CorruptByte, 0x11, 2, 1, 10)},
                               {},
                               RR::Refused,
                               0,
                               0,
                               ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A block the arguments refuse is never sent, so never sent again.
TEST_F(BlockRetryTest, ABlockOutsideTheBufferIsNotRepeated) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ReadBase = IniRec.Flash;
  TBlockTransfer link(*port, kCommandLine);
  std::string message;
  EXPECT_EQ(link.Read(IniRec.Flash + ImageSize - 0x10, 256, message), RR::Failed);
  EXPECT_EQ(message, "Block ausserhalb des Puffers");
  EXPECT_EQ(link.Repeats(), 0u);
  EXPECT_TRUE(chip->HostBytes().empty());
}

// --- writes ------------------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::vector<Fault> faults;
  TRetryOptions options;
  bool written;
  uint32_t repeats;
  std::string message;  // of a write that failed
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteRepeatTest : public BlockRetryTest, public ::testing::WithParamInterface<WriteCase> {};

// One granule at offset 0x2000 of erased flash.
TEST_P(WriteRepeatTest, SendsAgainOnlyWhatNoDataHasLeftFor) {
  const WriteCase& c = GetParam();
  for (uint32_t i = 0; i < 32; ++i) FlashImage[0x2000 + i] = static_cast<uint8_t>(0x40 + i);
  ASSERT_NO_FATAL_FAILURE(Ready());
  Inject(c.faults);
  TBlockTransfer link(*port, c.options);
  std::string message;
  EXPECT_EQ(link.Write(0x2000, 32, message), c.written) << message;
  EXPECT_EQ(link.Repeats(), c.repeats);
  EXPECT_EQ(CountSent({0x31, 0xCE}), c.repeats + 1);
  // The data went out once at most: a write refused after its data is never repeated.
  EXPECT_LE(CountSent({0x1F, 0x40, 0x41, 0x42}), 1u);
  if (c.written) {
    EXPECT_TRUE(std::equal(FlashImage.begin() + 0x2000, FlashImage.begin() + 0x2020,
                           chip->Flash().begin() + 0x2000));
  } else {
    EXPECT_EQ(message, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteRepeatTest,
    ::testing::Values(
        WriteCase{"Untroubled", {}, kCommandLine, true, 0, ""},
        WriteCase{
            "CommandRefused", {MakeFault(FaultKind::Nack, 0x31, 0, 1)}, kCommandLine, true, 1, ""},
        WriteCase{
            "AddressRefused", {MakeFault(FaultKind::Nack, 0x31, 1, 1)}, kCommandLine, true, 1, ""},
        // Synchronised anew: the chip waits for the address that it took no command for.
        WriteCase{"CommandAcknowledgeLost",
                  {MakeFault(FaultKind::Silence, 0x31, 0, 1)},
                  kCommandLine,
                  true,
                  1,
                  ""},
        WriteCase{"RefusedTwiceBeforeTheData",
                  {MakeFault(FaultKind::Nack, 0x31, 0, 1), MakeFault(FaultKind::Nack, 0x31, 1, 1)},
                  kCommandLine,
                  false,
                  1,
                  "1F Adresse (08002000) nicht angenommen"},
        WriteCase{"DataRefused",
                  {MakeFault(FaultKind::Nack, 0x31, 2, 1)},
                  kCommandLine,
                  false,
                  0,
                  "1F NAK bei $00002000"},
        WriteCase{"DataUnanswered",
                  {MakeFault(FaultKind::Silence, 0x31, 2, 1)},
                  kCommandLine,
                  false,
                  0,
                  "00 Timeout bei $00002000"},
        WriteCase{"WindowCommandRefused",
                  {MakeFault(FaultKind::Nack, 0x31, 0, 1)},
                  {},
                  false,
                  0,
                  " NAK auf Schreibkommando"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// --- the flows ---------------------------------------------------------------------------------

struct FlowCase {
  const char* name;
  TRetryOptions options;
  bool succeeded;
  std::string text;
  uint32_t repeats;
};

void PrintTo(const FlowCase& c, std::ostream* os) {
  *os << c.name;
}

class VerifyRepeatTest : public BlockRetryTest, public ::testing::WithParamInterface<FlowCase> {};

// The second block's sixth byte comes flipped once: the command line reads it again and the
// board passes; the window fails it.
TEST_P(VerifyRepeatTest, AByteFlippedOnceOnTheLine) {
  const FlowCase& c = GetParam();
  const std::vector<uint8_t> image(chip->Flash().begin(), chip->Flash().begin() + 0x300);
  WriteImage(image);
  view.retryOptions = c.options;
  Fault flip = MakeFault(FaultKind::CorruptByte, 0x11, 2, 2, 6);
  flip.corruptMask = 0x01;
  chip->InjectFault(flip);
  auto ops = Operations();
  ops.VerifyButtonClick();
  EXPECT_EQ(ops.Succeeded(), c.succeeded);
  EXPECT_EQ(view.text, c.text);
  EXPECT_EQ(view.repeats, c.repeats);
}

INSTANTIATE_TEST_SUITE_P(
    Options, VerifyRepeatTest,
    ::testing::Values(FlowCase{"CommandLine", kCommandLine, true,
                               "..ende, verifiziert bis $000002FF", 1},
                      FlowCase{"Window", {}, false, "Fehler bei 00000105 ist: B8 soll: B9", 0}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

TEST_F(BlockRetryTest, BlankCheckAndReadOutReadAgain) {
  IniRec.FLeng = 0x800;
  std::fill(chip->Flash().begin(), chip->Flash().end(), uint8_t{0xFF});
  view.retryOptions = kCommandLine;
  chip->InjectFault(MakeFault(FaultKind::Nack, 0x11, 0, 3));
  auto ops = Operations();
  ops.LeertestButtonClick();
  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(view.text, "Chip ist leer bis $00000800");
  EXPECT_EQ(view.repeats, 1u);

  view.readOutFile = TempFile("out.bin");
  view.readOutEnd = "bis 7FF";
  chip->Flash()[0x777] = 0x12;
  chip->InjectFault(MakeFault(FaultKind::Silence, 0x11, 2, 8));
  ops.AusleseButtonClick();
  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(view.repeats, 2u);
  const std::vector<uint8_t> out = ReadFileBytes(view.readOutFile);
  ASSERT_EQ(out.size(), 0x800u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), chip->Flash().begin()));
}

}  // namespace
}  // namespace morvane
