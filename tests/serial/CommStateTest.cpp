// The device control block that the Windows driver hands to SetCommState, field by field: on a
// struct with the members of Microsoft's DCB (winbase.h) everywhere, and on the DCB itself where
// <windows.h> is there.
#include "serial/win32/CommState.h"

#include <gtest/gtest.h>

#include <cstdint>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace morvane {
namespace {

// The DCB's members as the documentation lists them, bit fields included.
struct DocumentedDcb {
  uint32_t DCBlength;
  uint32_t BaudRate;
  uint32_t fBinary : 1;
  uint32_t fParity : 1;
  uint32_t fOutxCtsFlow : 1;
  uint32_t fOutxDsrFlow : 1;
  uint32_t fDtrControl : 2;
  uint32_t fDsrSensitivity : 1;
  uint32_t fTXContinueOnXoff : 1;
  uint32_t fOutX : 1;
  uint32_t fInX : 1;
  uint32_t fErrorChar : 1;
  uint32_t fNull : 1;
  uint32_t fRtsControl : 2;
  uint32_t fAbortOnError : 1;
  uint32_t fDummy2 : 17;
  uint16_t wReserved;
  uint16_t XonLim;
  uint16_t XoffLim;
  uint8_t ByteSize;
  uint8_t Parity;
  uint8_t StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  uint16_t wReserved1;
};

// What another program may have left on the device: every flag set, handshakes on both lines.
template <typename Dcb>
Dcb LeftByAnotherProgram() {
  Dcb dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  dcb.fBinary = 0;
  dcb.fParity = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 1;
  dcb.fDtrControl = win32::kDtrControlHandshake;
  dcb.fDsrSensitivity = 1;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.fErrorChar = 1;
  dcb.fNull = 1;
  dcb.fRtsControl = win32::kRtsControlHandshake;
  dcb.fAbortOnError = 1;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.ByteSize = 7;
  dcb.Parity = 1;
  dcb.StopBits = 0;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.ErrorChar = '?';
  dcb.EofChar = 0x1A;
  dcb.EvtChar = '\n';
  return dcb;
}

// A bit field's value, which a test macro cannot take by reference.
unsigned Bits(unsigned value) {
  return value;
}

template <typename Dcb>
class CommStateTest : public ::testing::Test {};

#ifdef _WIN32
using DcbTypes = ::testing::Types<DocumentedDcb, DCB>;
#else
using DcbTypes = ::testing::Types<DocumentedDcb>;
#endif
TYPED_TEST_SUITE(CommStateTest, DcbTypes);

// Every combination of the two lines: DTR and RTS are enabled or disabled as they were last set,
// never left to a handshake; no flow control, no byte changed or dropped, no abort on an error;
// what the protocol does not rely on stays as the device had it.
TYPED_TEST(CommStateTest, PrepareDcbSetsWhatTheProtocolReliesOn) {
  DeviceState state;
  state.BaudRate = 115200;
  state.ByteSize = 8;
  state.Parity = 2;
  state.StopBits = 2;
  for (const bool dtr : {false, true}) {
    for (const bool rts : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "DTR " << dtr << ", RTS " << rts);
      TypeParam dcb = LeftByAnotherProgram<TypeParam>();
      win32::PrepareDcb(dcb, state, {dtr, rts});
      EXPECT_EQ(dcb.BaudRate, 115200u);
      EXPECT_EQ(dcb.ByteSize, 8);
      EXPECT_EQ(dcb.Parity, 2);
      EXPECT_EQ(dcb.StopBits, 2);
      EXPECT_EQ(Bits(dcb.fBinary), 1u);
      EXPECT_EQ(Bits(dcb.fOutxCtsFlow), 0u);
      EXPECT_EQ(Bits(dcb.fOutxDsrFlow), 0u);
      EXPECT_EQ(Bits(dcb.fDsrSensitivity), 0u);
      EXPECT_EQ(Bits(dcb.fOutX), 0u);
      EXPECT_EQ(Bits(dcb.fInX), 0u);
      EXPECT_EQ(Bits(dcb.fErrorChar), 0u);
      EXPECT_EQ(Bits(dcb.fNull), 0u);
      EXPECT_EQ(Bits(dcb.fAbortOnError), 0u);
      EXPECT_EQ(Bits(dcb.fDtrControl), dtr ? win32::kDtrControlEnable : win32::kDtrControlDisable);
      EXPECT_EQ(Bits(dcb.fRtsControl), rts ? win32::kRtsControlEnable : win32::kRtsControlDisable);
      // Kept.
      const TypeParam before = LeftByAnotherProgram<TypeParam>();
      EXPECT_EQ(dcb.DCBlength, before.DCBlength);
      EXPECT_EQ(Bits(dcb.fParity), Bits(before.fParity));
      EXPECT_EQ(Bits(dcb.fTXContinueOnXoff), Bits(before.fTXContinueOnXoff));
      EXPECT_EQ(dcb.XonLim, before.XonLim);
      EXPECT_EQ(dcb.XoffLim, before.XoffLim);
      EXPECT_EQ(dcb.XonChar, before.XonChar);
      EXPECT_EQ(dcb.XoffChar, before.XoffChar);
      EXPECT_EQ(dcb.ErrorChar, before.ErrorChar);
      EXPECT_EQ(dcb.EofChar, before.EofChar);
      EXPECT_EQ(dcb.EvtChar, before.EvtChar);
    }
  }
}

// The lines as the device drives them under the modes it reports, which the driver keeps until
// EscapeCommFunction changes them.
TYPED_TEST(CommStateTest, LinesOfTheReportedModes) {
  const struct {
    unsigned dtrControl, rtsControl;
    win32::ModemLines lines;
  } cases[] = {
      {win32::kDtrControlDisable, win32::kRtsControlDisable, {false, false}},
      {win32::kDtrControlEnable, win32::kRtsControlDisable, {true, false}},
      {win32::kDtrControlDisable, win32::kRtsControlEnable, {false, true}},
      {win32::kDtrControlHandshake, win32::kRtsControlHandshake, {true, true}},
      // Toggle raises RTS only while bytes go out.
      {win32::kDtrControlEnable, win32::kRtsControlToggle, {true, false}},
  };
  for (const auto& c : cases) {
    TypeParam dcb = LeftByAnotherProgram<TypeParam>();
    dcb.fDtrControl = c.dtrControl;
    dcb.fRtsControl = c.rtsControl;
    const win32::ModemLines lines = win32::LinesOf(dcb);
    EXPECT_EQ(lines.dtr, c.lines.dtr) << c.dtrControl << "/" << c.rtsControl;
    EXPECT_EQ(lines.rts, c.lines.rts) << c.dtrControl << "/" << c.rtsControl;
  }
}

#ifdef _WIN32
// The documented layout is the header's.
static_assert(sizeof(DocumentedDcb) == sizeof(DCB));
#endif

}  // namespace
}  // namespace morvane
