// The serial driver on POSIX systems (Linux): termios devices opened for exclusive use.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#if defined(__linux__)
#include <linux/serial.h>
#endif

#include "platform/StopRequest.h"
#include "serial/PortMapping.h"
#include "serial/posix/LineSettings.h"

namespace morvane {
namespace {

// How long a write waits for the device to take more bytes before it reports a short count.
// The wait starts over whenever the device takes some, so a slow line still takes a long block.
constexpr int kWriteStallMs = 500;

// The one place where the outcome of a system call is judged.
enum class Outcome { Done, Retry, WouldBlock, Failed };

Outcome Judge(long rc) {
  if (rc >= 0) return Outcome::Done;
  switch (errno) {
    case EINTR:
      return Outcome::Retry;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return Outcome::WouldBlock;
    default:
      return Outcome::Failed;
  }
}

// A call that is retried when a signal interrupts it.
template <typename Call>
long Retrying(Call call, Outcome& outcome) {
  long rc;
  do {
    rc = call();
    outcome = Judge(rc);
  } while (outcome == Outcome::Retry);
  return rc;
}

// The group whose members may read and write the device: the one to join for access. None for
// root's group or a device its group cannot use.
std::string OwnerGroup(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || info.st_gid == 0) return {};
  if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return {};
  return found->gr_name;
}

PortErrorKind OpenErrorKind(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return PortErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return PortErrorKind::AccessDenied;
    case EBUSY:
    case EAGAIN:
      return PortErrorKind::Busy;
    case EISDIR:
      return PortErrorKind::NotASerialPort;
    default:
      return PortErrorKind::Other;
  }
}

class PosixSerialDriver final : public SerialDriver {
 public:
  ~PosixSerialDriver() override { Close(); }

  bool Open(const std::string& name) override {
    Close();
    error_ = {};
    name_ = name;
    Outcome outcome;
    const int fd = static_cast<int>(
        Retrying([&] { return ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }, outcome));
    if (outcome != Outcome::Done) {
      const int error = errno;
      Fail(OpenErrorKind(error), error);
      if (error_.kind == PortErrorKind::AccessDenied) error_.ownerGroup = OwnerGroup(name);
      return false;
    }
    // A port in use elsewhere is refused, as on Windows. TIOCEXCL alone lets privileged
    // processes through; the lock holds against every opener that locks as well.
    Retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }, outcome);
    if (outcome != Outcome::Done) {
      const int error = errno;
      ::close(fd);
      Fail(outcome == Outcome::WouldBlock ? PortErrorKind::Busy : PortErrorKind::Other, error);
      return false;
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    RequestLowLatency();
    return true;
  }

  PortError LastError() const override { return error_; }

  bool IsOpen() const override { return fd_ >= 0; }

  void Close() override {
    if (fd_ < 0) return;
    RestoreLatency();
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the lock
    fd_ = -1;
  }

  // A file, a pipe or /dev/null opens like a device but has no line settings.
  bool GetState(DeviceState& state) override {
    if (!IsOpen()) return false;
    errno = 0;
    if (posix::ReadLineSettings(fd_, state)) return true;
    const int error = errno ? errno : ENOTTY;
    Fail(error == ENOTTY || error == EINVAL ? PortErrorKind::NotASerialPort : PortErrorKind::Other,
         error);
    return false;
  }

  bool SetState(const DeviceState& state) override {
    if (!IsOpen()) return false;
    errno = 0;
    if (!posix::WriteLineSettings(fd_, state)) {
      Fail(PortErrorKind::SettingsRefused, errno ? errno : EINVAL);
      return false;
    }
    baud_ = state.BaudRate;
    return true;
  }

  bool EscapeFunction(int code) override {
    int line;
    unsigned long request;
    switch (code) {
      case escape::SetRts:
        line = TIOCM_RTS, request = TIOCMBIS;
        break;
      case escape::ClrRts:
        line = TIOCM_RTS, request = TIOCMBIC;
        break;
      case escape::SetDtr:
        line = TIOCM_DTR, request = TIOCMBIS;
        break;
      case escape::ClrDtr:
        line = TIOCM_DTR, request = TIOCMBIC;
        break;
      default:
        return false;
    }
    if (!IsOpen()) return false;
    Outcome outcome;
    Retrying([&] { return ::ioctl(fd_, request, &line); }, outcome);
    return outcome == Outcome::Done;  // a pseudo-terminal has no modem lines: ENOTTY
  }

  bool QueueLength(uint32_t& count) override {
    count = 0;
    if (!IsOpen()) return false;
    int queued = 0;
    Outcome outcome;
    Retrying([&] { return ::ioctl(fd_, FIONREAD, &queued); }, outcome);
    if (outcome != Outcome::Done) return false;
    count = queued > 0 ? static_cast<uint32_t>(queued) : 0;
    return true;
  }

  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    if (!IsOpen()) return false;
    Outcome outcome;
    const long n = Retrying([&] { return ::read(fd_, buffer, count); }, outcome);
    if (outcome == Outcome::WouldBlock) return true;
    if (outcome != Outcome::Done) return false;
    got = static_cast<uint32_t>(n);
    return true;
  }

  // The descriptor does not block, so a block larger than the device's free buffer is handed
  // over in pieces as the device takes them, as a synchronous write would.
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    written = 0;
    if (!IsOpen()) return false;
    using Clock = std::chrono::steady_clock;
    auto stallEnd = Clock::now() + std::chrono::milliseconds(kWriteStallMs);
    while (written < count) {
      Outcome outcome;
      const long n =
          Retrying([&] { return ::write(fd_, data + written, count - written); }, outcome);
      if (outcome == Outcome::Failed) return written > 0;
      if (outcome == Outcome::Done && n > 0) {
        written += static_cast<uint32_t>(n);
        stallEnd = Clock::now() + std::chrono::milliseconds(kWriteStallMs);
        continue;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(stallEnd - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLOUT, 0};
      Retrying([&] { return ::poll(&p, 1, static_cast<int>(left)); }, outcome);
      if (outcome == Outcome::Failed) break;
    }
    return true;
  }

  bool Purge() override { return IsOpen() && ::tcflush(fd_, TCIOFLUSH) == 0; }

  // Bytes of a block arrive one by one at the line's pace; waking for each would cost more than
  // the bytes. The first one is waited for in poll(); once some are queued, poll() would report
  // them at once, so the wait sleeps for as long as the rest need on the line (counted at 10
  // bits, so never much past them), and for longer and longer while none come.
  void WaitForInput(uint32_t maxUs, uint32_t count) override {
    using Clock = std::chrono::steady_clock;
    if (!IsOpen() || maxUs == 0) return;
    const auto end = Clock::now() + std::chrono::microseconds(maxUs);
    uint32_t before = 0;
    uint64_t stallUs = 0;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
      // A stop signal interrupts the poll or a sleep; the caller's deadline has then expired.
      if (left <= 0 || StopRequested()) return;
      uint32_t queued = 0;
      // A device that fails (an adapter pulled out) or hung up says so at once and for ever;
      // nothing can come from it, so the rest of the time is slept instead of polled away.
      if (!QueueLength(queued)) return Sleep(static_cast<uint64_t>(left));
      if (queued >= count) return;
      if (queued == 0) {
        // Rounded up: waking before the deadline would only poll again.
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
        if (ready < 0) return;  // a signal: the caller looks again
        if (ready > 0 && (p.revents & POLLIN) == 0) return Sleep(static_cast<uint64_t>(left));
        continue;
      }
      const uint64_t byteUs = baud_ > 0 ? 10'000'000 / baud_ : 1000;
      uint64_t us = std::max<uint64_t>(count - queued - 1, 1) * byteUs;
      stallUs = queued == before ? std::min<uint64_t>(std::max(stallUs * 2, us), 4000) : 0;
      before = queued;
      Sleep(std::min<uint64_t>(std::max(us, stallUs), static_cast<uint64_t>(left)));
    }
  }

 private:
  void Fail(PortErrorKind kind, int error) {
    error_.kind = kind;
    error_.device = name_;
    error_.systemText = std::strerror(error);
  }

  static void Sleep(uint64_t us) {
    timespec t{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR && !StopRequested()) {
    }
  }

  // USB serial adapters hold received bytes for their latency timer (16 ms on the most common
  // chips) unless the driver is asked for low latency; every reply of the protocol would wait
  // that long. Devices without the request (a pseudo-terminal) refuse it, which is fine.
  void RequestLowLatency() {
#if defined(__linux__)
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    lowLatencySet_ = ::ioctl(fd_, TIOCSSERIAL, &serial) == 0;
#endif
  }
  // The setting outlives the descriptor: give the device back as it was found.
  void RestoreLatency() {
#if defined(__linux__)
    if (!lowLatencySet_) return;
    lowLatencySet_ = false;
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) != 0) return;
    serial.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(fd_, TIOCSSERIAL, &serial);
#endif
  }

  int fd_ = -1;
  uint32_t baud_ = 0;
  bool lowLatencySet_ = false;
  std::string name_;
  PortError error_;
};

}  // namespace

std::unique_ptr<SerialDriver> SystemSerialDriver() {
  return std::make_unique<PosixSerialDriver>();
}

std::string SystemDeviceName(const std::string& comName) {
  return PosixDeviceForPort(PortNumberOfName(comName));
}

std::string SystemNameOfDevice(const std::string& device) {
  return PosixDeviceName(device);
}

}  // namespace morvane
