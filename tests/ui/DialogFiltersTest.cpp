#include <gtest/gtest.h>

#include "ui/DialogFilters.h"

namespace morvane {
namespace {

TEST(DialogFiltersTest, PairsBecomeQtNameFilters) {
  EXPECT_EQ(QtNameFilters("Intel Hexfile (*.hex)|*.hex|Motorola Hexfile (*.s19)|*.s19|"
                          "Binärfile (*.bin)|*.bin|alle Dateien (*.*)|*.*"),
            QStringList({"Intel Hexfile (*.hex)", "Motorola Hexfile (*.s19)",
                         QString::fromUtf8("Binärfile (*.bin)"), "alle Dateien (*.*)"}));
  // A text without its pattern gets it appended; several patterns are blank-separated.
  EXPECT_EQ(QtNameFilters("Hexfiles|*.hex;*.ihx|odd"), QStringList({"Hexfiles (*.hex *.ihx)"}));
}

}  // namespace
}  // namespace morvane
