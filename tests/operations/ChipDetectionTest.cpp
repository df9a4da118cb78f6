#include "operations/ChipDetection.h"

#include <gmock/gmock.h>

#include <string>

#include "OperationsFixture.h"

namespace morvane {
namespace {

std::string Raw(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(AnswerFaultTest, OnlyAWholeAnswerClosedByItsAckPasses) {
  const std::string get = Raw({0x79, 2, 0x22, 0x00, 0x44, 0x79});
  EXPECT_EQ(GetAnswerFault(get), "");
  EXPECT_EQ(GetAnswerFault(""), "keine Antwort");
  EXPECT_EQ(GetAnswerFault(Raw({0x1F})), "abgelehnt (1F)");
  EXPECT_EQ(GetAnswerFault(Raw({0x79})), "unvollständig, 1 von 4 Bytes (79)");
  EXPECT_EQ(GetAnswerFault(Raw({0x79, 2, 0x22, 0x00, 0x44})),
            "unvollständig, 5 von 6 Bytes (79 02 22 00 44)");
  EXPECT_EQ(GetAnswerFault(Raw({0x79, 2, 0x22, 0x00, 0x44, 0x00})),
            "ohne abschließendes ACK (79 02 22 00 44 00)");

  EXPECT_EQ(VersionAnswerFault(Raw({0x79, 0x31, 0x00, 0x00, 0x79})), "");
  EXPECT_EQ(VersionAnswerFault(Raw({0x79, 0x31, 0x00, 0x00, 0x79, 0x79})),
            "zu lang, 6 statt 5 Bytes (79 31 00 00 79 79)");

  EXPECT_EQ(IdAnswerFault(Raw({0x79, 1, 0x04, 0x13, 0x79})), "");
  EXPECT_EQ(ProductIdOf(Raw({0x79, 1, 0x04, 0x13, 0x79})), 0x0413u);
  // One byte lost: the count still adds up to the closing ACK's place, but not the length.
  EXPECT_EQ(IdAnswerFault(Raw({0x79, 1, 0x04, 0x79})),
            "unvollständig, 4 von 5 Bytes (79 01 04 79)");
  EXPECT_EQ(IdAnswerFault(Raw({0x79, 2, 0x04, 0x13, 0x00, 0x79})),
            "unerwartete Länge (79 02 04 13 00 79)");
}

using ChipDetectionTest = OperationsTest;

TEST_F(ChipDetectionTest, TakesTheProductIdOfTheChip) {
  sim::ChipConfig config;
  config.productId = 0x0497;
  Connect(config);
  uint32_t id = 0;
  std::string message;
  EXPECT_TRUE(DetectChip(*port, id, message)) << message;
  EXPECT_EQ(id, 0x0497u);
}

TEST_F(ChipDetectionTest, ReportsWhyNoChipWasFound) {
  Connect();
  chip->InjectFault({sim::FaultKind::DropByte, 0x02, 0, 1, 3});
  uint32_t id = 0;
  std::string message;
  EXPECT_FALSE(DetectChip(*port, id, message));
  EXPECT_EQ(message, "Get ID: unvollständig, 4 von 5 Bytes (79 01 04 79)");
  for (int n = 1; n <= 10; ++n) chip->InjectFault({sim::FaultKind::Silence, 0x7F, 0, n});
  EXPECT_FALSE(DetectChip(*port, id, message));
  EXPECT_EQ(message, "Bootlader reagiert nicht  Timeout beim Synchronisieren");
}

}  // namespace
}  // namespace morvane
