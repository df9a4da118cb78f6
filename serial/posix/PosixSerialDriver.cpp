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
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#if defined(__linux__)
#include <linux/serial.h>
#endif

#include "platform/StopRequest.h"
#include "platform/Tick.h"
#include "serial/InputWait.h"
#include "serial/PortMapping.h"
#include "serial/posix/LineSettings.h"

namespace morvane {
namespace {

// How long a write waits for the device to take more bytes before it reports a short count.
// The wait starts over whenever the device takes some, so a slow line still takes a long block.
constexpr int kWriteStallMs = 500;
// While bytes are held, a look at the queue within this time of the last read from the device
// answers from what is held: the port looks at the queue and then reads what it saw, and asking
// the device in between would only cost a call. Bytes that came meanwhile are seen at the next
// look after it.
constexpr uint64_t kRecheckUs = 1000;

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

// An open device whose reads and writes fail so has gone: unplugged, or the other end of a
// pseudo-terminal closed. Other failures (a signal, a full buffer) leave it usable.
bool DeviceGone(int error) {
  return error == ENXIO || error == EIO || error == ENODEV;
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
    heldPos_ = heldEnd_ = 0;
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
    parity_ = state.Parity;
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

  // Bytes are taken from the device into the driver's own buffer as soon as the queue is asked
  // for, so that a blocking wait can wait for new bytes while some are held, and the read that
  // follows a look at the queue needs no further call (kRecheckUs).
  // With nothing held, one poll() looks first: most looks find the queue empty (a wait's first
  // one, before its reply is under way), and a read that finds nothing needs a second call to
  // tell an empty queue from a hung-up line.
  bool QueueLength(uint32_t& count) override {
    count = 0;
    if (!IsOpen()) return false;
    if (HeldBytes() == 0) {
      const Look look = LookAtDevice();
      if (look == Look::Empty) return true;
      if (look == Look::HungUp) return NoteFailure(EIO);
    }
    const bool take = HeldBytes() == 0 || Clock().NowUs() - lastTakeUs_ >= kRecheckUs;
    if (take && !TakeFromDevice() && HeldBytes() == 0) return false;
    count = HeldBytes();
    return true;
  }

  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    if (!IsOpen()) return false;
    if (HeldBytes() == 0) {
      Outcome outcome;
      const long n = Retrying([&] { return ::read(fd_, buffer, count); }, outcome);
      if (outcome == Outcome::WouldBlock) return true;
      if (outcome != Outcome::Done) return NoteFailure(errno);
      if (n == 0 && HungUp()) return NoteFailure(EIO);
      got = static_cast<uint32_t>(n);
      return true;
    }
    got = std::min(count, HeldBytes());
    std::memcpy(buffer, held_.data() + heldPos_, got);
    heldPos_ += got;
    if (heldPos_ == heldEnd_) heldPos_ = heldEnd_ = 0;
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
      if (outcome == Outcome::Failed) {
        NoteFailure(errno);
        return written > 0;
      }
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

  bool Purge() override {
    heldPos_ = heldEnd_ = 0;
    return IsOpen() && ::tcflush(fd_, TCIOFLUSH) == 0;
  }

  void WaitForInput(uint32_t maxUs, uint32_t count) override {
    if (!IsOpen() || maxUs == 0) return;
    Arrivals arrivals(*this);
    // More than the buffer holds never becomes complete there.
    const auto most = static_cast<uint32_t>(held_.size());
    AwaitBytes(arrivals, std::min(count, most), maxUs, MinByteUs(baud_, parity_));
  }

 private:
  void Fail(PortErrorKind kind, int error) {
    error_.kind = kind;
    error_.device = name_;
    error_.systemText = std::strerror(error);
  }
  // A read, write or wait that failed on the open device; false, for the caller to return.
  bool NoteFailure(int error) {
    if (DeviceGone(error) && error_.kind != PortErrorKind::Gone) Fail(PortErrorKind::Gone, error);
    return false;
  }

  uint32_t HeldBytes() const { return heldEnd_ - heldPos_; }

  // A read that returns nothing reads an empty queue as well as a hung-up line (reads that return
  // at once end with 0 either way); only the line's state tells them apart. Input, for a look
  // that poll() itself could not make (interrupted), lets the read that follows tell.
  enum class Look { Empty, Input, HungUp };
  Look LookAtDevice() const {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready == 0) return Look::Empty;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) return Look::HungUp;
    return Look::Input;
  }
  bool HungUp() const { return LookAtDevice() == Look::HungUp; }

  // One read of what the device holds, into the free end of the buffer. False when the device
  // failed (gone, hung up).
  bool TakeFromDevice() {
    lastTakeUs_ = Clock().NowUs();
    if (heldPos_ > 0 && heldPos_ == heldEnd_) heldPos_ = heldEnd_ = 0;
    if (heldEnd_ == held_.size()) {
      if (heldPos_ == 0) return true;  // full: the caller takes some first
      std::memmove(held_.data(), held_.data() + heldPos_, HeldBytes());
      heldEnd_ -= heldPos_;
      heldPos_ = 0;
    }
    Outcome outcome;
    const long n = Retrying(
        [&] { return ::read(fd_, held_.data() + heldEnd_, held_.size() - heldEnd_); }, outcome);
    if (outcome == Outcome::WouldBlock) return true;
    if (outcome != Outcome::Done) return NoteFailure(errno);
    if (n == 0 && HungUp()) return NoteFailure(EIO);
    heldEnd_ += static_cast<uint32_t>(n);
    return true;
  }

  // The blocking wait's view of this driver: poll() for arrivals, nanosleep for pauses, both
  // ended by a signal.
  class Arrivals final : public TArrivalSource {
   public:
    explicit Arrivals(PosixSerialDriver& driver) : d_(driver) {}
    uint32_t Held() const override { return d_.HeldBytes(); }
    uint32_t Take() override {
      d_.TakeFromDevice();
      return d_.HeldBytes();
    }
    Wake AwaitArrival(uint64_t maxUs) override {
      pollfd p{d_.fd_, POLLIN, 0};
      const timespec t = Timespec(maxUs);
      const int ready = ::ppoll(&p, 1, &t, nullptr);
      if (ready < 0) return errno == EINTR ? Wake::Interrupted : Wake::Failed;
      if (ready == 0) return Wake::TimedOut;
      // A device that fails (an adapter pulled out) or hung up says so at once and for ever.
      if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        if ((p.revents & POLLNVAL) == 0) d_.NoteFailure(EIO);
        return Wake::Failed;
      }
      return Wake::Arrived;
    }
    bool Pause(uint64_t us) override {
      const timespec t = Timespec(us);
      return ::clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr) == 0;
    }

   private:
    static timespec Timespec(uint64_t us) {
      return {static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
    }
    PosixSerialDriver& d_;
  };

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
  uint8_t parity_ = 0;
  std::array<uint8_t, 16384> held_{};
  uint32_t heldPos_ = 0;  // the bytes from heldPos_ up to heldEnd_ are held, not yet handed out
  uint32_t heldEnd_ = 0;
  uint64_t lastTakeUs_ = 0;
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
