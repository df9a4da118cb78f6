// The serial driver on Windows: the kernel32 communications calls on a COM device handle.
#include "serial/InputWait.h"
#include "serial/PortMapping.h"
#include "serial/win32/CommState.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace morvane {
namespace {

static_assert(sizeof(DCB) <= sizeof(DeviceState::Platform));

// The system's message for an error code, in UTF-8 (the console shows UTF-8).
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string utf8;
  if (n > 0 && text != nullptr) {
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size > 0 ? size : 0));
    if (size > 0)
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), utf8.data(), size, nullptr,
                            nullptr);
  }
  if (text != nullptr) ::LocalFree(text);
  while (!utf8.empty() &&
         (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
    utf8.pop_back();
  return utf8.empty() ? "Fehler " + std::to_string(error) : utf8;
}

// A COM port is opened for exclusive use: "access denied" means another program holds it.
PortErrorKind OpenErrorKind(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return PortErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return PortErrorKind::Busy;
    default:
      return PortErrorKind::Other;
  }
}

// A device that answers a read or write on its open handle so has gone (a USB adapter pulled out:
// its handle stays, the device behind it does not); the same codes at open mean other things.
bool DeviceGone(DWORD error) {
  return error == ERROR_DEVICE_REMOVED || error == ERROR_BAD_COMMAND ||
         error == ERROR_ACCESS_DENIED;
}

class Win32SerialDriver final : public SerialDriver {
 public:
  ~Win32SerialDriver() override { Close(); }

  bool Open(const std::string& name) override {
    Close();
    error_ = {};
    name_ = name;
    handle_ = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsOpen()) {
      const DWORD error = ::GetLastError();
      Fail(OpenErrorKind(error), error);
    }
    lines_ = {};
    return IsOpen();
  }

  PortError LastError() const override { return error_; }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  void Close() override {
    // The time-outs are the device's: it gets back those it had.
    if (IsOpen() && timeoutsSaved_) ::SetCommTimeouts(handle_, &savedTimeouts_);
    timeoutsSaved_ = false;
    timeoutMs_ = 0;
    heldPos_ = heldEnd_ = 0;
    if (IsOpen()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (finePeriod_) ::timeEndPeriod(1);
    finePeriod_ = false;
  }

  bool GetState(DeviceState& state) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle_, &dcb)) {
      // A file or another device opens like a port but has no communication state.
      const DWORD error = ::GetLastError();
      Fail(IsOpen() ? PortErrorKind::NotASerialPort : PortErrorKind::Other, error);
      return false;
    }
    std::memcpy(state.Platform.data(), &dcb, sizeof dcb);
    lines_ = win32::LinesOf(dcb);
    state.BaudRate = dcb.BaudRate;
    state.ByteSize = dcb.ByteSize;
    state.Parity = dcb.Parity;
    state.StopBits = dcb.StopBits;
    return true;
  }

  // The four line fields, and the flags the protocol relies on (PrepareDcb); the lines stay as
  // they are.
  bool SetState(const DeviceState& state) override {
    DCB dcb{};
    std::memcpy(&dcb, state.Platform.data(), sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    win32::PrepareDcb(dcb, state, lines_);
    if (!::SetCommState(handle_, &dcb)) {
      Fail(PortErrorKind::SettingsRefused, ::GetLastError());
      return false;
    }
    baud_ = state.BaudRate;
    parity_ = state.Parity;
    return true;
  }

  // Called with whatever handle is held, open or not, as the component asks. The line state is
  // kept for the next SetState, which would otherwise set the lines back to the block's modes.
  bool EscapeFunction(int code) override {
    if (::EscapeCommFunction(handle_, static_cast<DWORD>(code)) == FALSE) return false;
    switch (code) {
      case escape::SetDtr:
      case escape::ClrDtr:
        lines_.dtr = code == escape::SetDtr;
        break;
      case escape::SetRts:
      case escape::ClrRts:
        lines_.rts = code == escape::SetRts;
        break;
      default:
        break;
    }
    return true;
  }

  // Bytes that a blocking wait took from the device (HeldBytes) come first; without one, as in
  // the window, the calls are the plain ones.
  bool QueueLength(uint32_t& count) override {
    count = 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status)) return NoteFailure();
    count = status.cbInQue + HeldBytes();
    return true;
  }

  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    if (HeldBytes() > 0) {
      got = std::min(count, HeldBytes());
      std::memcpy(buffer, held_.data() + heldPos_, got);
      heldPos_ += got;
      if (heldPos_ == heldEnd_) heldPos_ = heldEnd_ = 0;
      return true;
    }
    DWORD n = 0;
    const bool ok = ::ReadFile(handle_, buffer, count, &n, nullptr) != FALSE;
    got = n;
    return ok || NoteFailure();
  }

  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    DWORD n = 0;
    const bool ok = ::WriteFile(handle_, data, count, &n, nullptr) != FALSE;
    written = n;
    return ok || NoteFailure();
  }

  bool Purge() override {
    heldPos_ = heldEnd_ = 0;
    return ::PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) !=
           FALSE;
  }

  // The command line's waits: a ReadFile that returns with the first bytes to arrive or after a
  // time-out (COMMTIMEOUTS), on a timer resolution of 1 ms for the pauses between. The window
  // never waits here, so its handle keeps the device's time-outs.
  void WaitForInput(uint32_t maxUs, uint32_t count) override {
    if (!IsOpen() || maxUs == 0) return;
    if (!finePeriod_) finePeriod_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
    Arrivals arrivals(*this);
    const auto most = static_cast<uint32_t>(held_.size());
    AwaitBytes(arrivals, std::min(count, most), maxUs, MinByteUs(baud_, parity_));
  }

 private:
  void Fail(PortErrorKind kind, DWORD error) {
    error_.kind = kind;
    error_.device = name_;
    error_.systemText = SystemText(error);
  }
  // A call on the open handle failed: the reason when the device has gone; false, for the
  // caller to return.
  bool NoteFailure() {
    const DWORD error = ::GetLastError();
    if (IsOpen() && DeviceGone(error) && error_.kind != PortErrorKind::Gone)
      Fail(PortErrorKind::Gone, error);
    return false;
  }

  uint32_t HeldBytes() const { return heldEnd_ - heldPos_; }

  // Room at the end of the buffer; what is held moves to its start first.
  uint32_t MakeRoom() {
    if (heldPos_ > 0) {
      std::memmove(held_.data(), held_.data() + heldPos_, HeldBytes());
      heldEnd_ -= heldPos_;
      heldPos_ = 0;
    }
    return static_cast<uint32_t>(held_.size()) - heldEnd_;
  }

  // Reads that end when they have their bytes or after `ms` milliseconds in all. The wait asks
  // for one byte, which returns with the first to arrive on every implementation (Wine has no
  // case of MAXDWORD fields that returns with whatever came first).
  bool SetReadTimeout(DWORD ms) {
    if (!timeoutsSaved_) {
      if (!::GetCommTimeouts(handle_, &savedTimeouts_)) return false;
      timeoutsSaved_ = true;
    }
    if (ms == timeoutMs_) return true;
    COMMTIMEOUTS t = savedTimeouts_;
    t.ReadIntervalTimeout = 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = ms;
    if (!::SetCommTimeouts(handle_, &t)) return false;
    timeoutMs_ = ms;
    return true;
  }

  class Arrivals final : public TArrivalSource {
   public:
    explicit Arrivals(Win32SerialDriver& driver) : d_(driver) {}
    uint32_t Held() const override { return d_.HeldBytes(); }
    uint32_t Take() override {
      DWORD errors = 0;
      COMSTAT status{};
      if (!::ClearCommError(d_.handle_, &errors, &status)) {
        d_.NoteFailure();
        return d_.HeldBytes();
      }
      if (status.cbInQue == 0) return d_.HeldBytes();
      const DWORD want = std::min<DWORD>(status.cbInQue, d_.MakeRoom());
      DWORD n = 0;
      if (want > 0 && ::ReadFile(d_.handle_, d_.held_.data() + d_.heldEnd_, want, &n, nullptr))
        d_.heldEnd_ += n;
      else if (want > 0)
        d_.NoteFailure();
      return d_.HeldBytes();
    }
    Wake AwaitArrival(uint64_t maxUs) override {
      // The time-out counts in whole milliseconds: below half of one the wait only yields.
      if (maxUs < 500) {
        ::Sleep(0);
        return Wake::TimedOut;
      }
      if (d_.MakeRoom() == 0 || !d_.SetReadTimeout(static_cast<DWORD>((maxUs + 500) / 1000)))
        return Wake::Failed;
      DWORD n = 0;
      if (!::ReadFile(d_.handle_, d_.held_.data() + d_.heldEnd_, 1, &n, nullptr)) {
        d_.NoteFailure();
        return Wake::Failed;
      }
      d_.heldEnd_ += n;
      return n > 0 ? Wake::Arrived : Wake::TimedOut;
    }
    bool Pause(uint64_t us) override {
      ::Sleep(static_cast<DWORD>(us / 1000));
      return true;
    }

   private:
    Win32SerialDriver& d_;
  };

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string name_;
  PortError error_;
  win32::ModemLines lines_;  // DTR and RTS as they were last set, or as the device reported them
  uint32_t baud_ = 0;
  uint8_t parity_ = 0;
  bool finePeriod_ = false;
  std::array<uint8_t, 16384> held_{};
  uint32_t heldPos_ = 0;  // the bytes from heldPos_ up to heldEnd_ are held, not yet handed out
  uint32_t heldEnd_ = 0;
  COMMTIMEOUTS savedTimeouts_{};
  bool timeoutsSaved_ = false;
  DWORD timeoutMs_ = 0;  // the read time-out set for the waits; 0 none set
};

}  // namespace

std::unique_ptr<SerialDriver> SystemSerialDriver() {
  return std::make_unique<Win32SerialDriver>();
}

std::string SystemDeviceName(const std::string& comName) {
  return comName;
}

std::string SystemNameOfDevice(const std::string& device) {
  return WindowsDeviceName(device);
}

}  // namespace morvane
