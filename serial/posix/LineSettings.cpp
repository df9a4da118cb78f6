// The kernel's termios2 interface, the only one that sets any baud rate (BOTHER), lives in
// <asm/termbits.h>. That header defines struct termios and the flag macros over again, so it
// cannot meet <termios.h> in one file; this file uses the kernel's header alone.
#include "serial/posix/LineSettings.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>
#include <cstring>

// <sys/ioctl.h> would bring in the libc termios types as well.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace morvane::posix {
namespace {

static_assert(sizeof(termios2) <= sizeof(DeviceState::Platform));

int Ioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = ioctl(fd, request, arg);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

uint8_t ParityCode(tcflag_t cflag) {
  if (!(cflag & PARENB)) return 0;
  if (cflag & CMSPAR) return (cflag & PARODD) ? 3 : 4;
  return (cflag & PARODD) ? 1 : 2;
}

uint8_t ByteSize(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

bool ParityFlags(uint8_t code, tcflag_t& flags) {
  static constexpr tcflag_t kFlags[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                        PARENB | CMSPAR};
  if (code > 4) return false;
  flags = kFlags[code];
  return true;
}

bool SizeFlags(uint8_t bits, tcflag_t& flags) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (bits < 5 || bits > 8) return false;
  flags = kSizes[bits - 5];
  return true;
}

}  // namespace

bool ReadLineSettings(int fd, DeviceState& state) {
  termios2 tio{};
  if (Ioctl(fd, TCGETS2, &tio) < 0) return false;
  std::memcpy(state.Platform.data(), &tio, sizeof tio);
  state.BaudRate = tio.c_ospeed;
  state.ByteSize = ByteSize(tio.c_cflag);
  state.Parity = ParityCode(tio.c_cflag);
  state.StopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
  return true;
}

bool WriteLineSettings(int fd, const DeviceState& state) {
  tcflag_t parity = 0, size = 0;
  if (!ParityFlags(state.Parity, parity) || !SizeFlags(state.ByteSize, size)) return false;
  if (state.StopBits != 0 && state.StopBits != 2) return false;
  if (state.BaudRate == 0) return false;

  termios2 tio{};
  std::memcpy(&tio, state.Platform.data(), sizeof tio);
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON |
                   IXOFF | IXANY | IMAXBEL);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &=
      ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | size | parity | CLOCAL | CREAD;
  if (state.StopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_ispeed = state.BaudRate;
  tio.c_ospeed = state.BaudRate;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return Ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace morvane::posix
