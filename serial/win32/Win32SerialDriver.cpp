// The serial driver on Windows: the kernel32 communications calls on a COM device handle.
#include "serial/PortMapping.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <algorithm>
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
    return IsOpen();
  }

  PortError LastError() const override { return error_; }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  void Close() override {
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
    state.BaudRate = dcb.BaudRate;
    state.ByteSize = dcb.ByteSize;
    state.Parity = dcb.Parity;
    state.StopBits = dcb.StopBits;
    return true;
  }

  // Only the four line fields change; flow control, DTR/RTS modes, the parity check flag and
  // the special characters stay as the device reported them.
  bool SetState(const DeviceState& state) override {
    DCB dcb{};
    std::memcpy(&dcb, state.Platform.data(), sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = state.BaudRate;
    dcb.ByteSize = state.ByteSize;
    dcb.Parity = state.Parity;
    dcb.StopBits = state.StopBits;
    if (!::SetCommState(handle_, &dcb)) {
      Fail(PortErrorKind::SettingsRefused, ::GetLastError());
      return false;
    }
    baud_ = state.BaudRate;
    return true;
  }

  // Called with whatever handle is held, open or not, as the component asks.
  bool EscapeFunction(int code) override {
    return ::EscapeCommFunction(handle_, static_cast<DWORD>(code)) != FALSE;
  }

  bool QueueLength(uint32_t& count) override {
    count = 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status)) return false;
    count = status.cbInQue;
    return true;
  }

  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    DWORD n = 0;
    const bool ok = ::ReadFile(handle_, buffer, count, &n, nullptr) != FALSE;
    got = n;
    return ok;
  }

  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    DWORD n = 0;
    const bool ok = ::WriteFile(handle_, data, count, &n, nullptr) != FALSE;
    written = n;
    return ok;
  }

  bool Purge() override {
    return ::PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) !=
           FALSE;
  }

  // The handle is synchronous and has no time-outs set, so a WaitCommEvent could not be bounded
  // by the deadline: the caller looks at the queue again after a sleep of one millisecond, at a
  // timer resolution of 1 ms (the default 15.6 ms would delay every reply). Once part of a block
  // is queued, the sleep lasts as long as the rest needs on the line (at 10 bits a byte).
  void WaitForInput(uint32_t maxUs, uint32_t count) override {
    if (!IsOpen() || maxUs == 0) return;
    if (!finePeriod_) finePeriod_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
    uint32_t queued = 0;
    if (QueueLength(queued) && queued >= count) return;
    uint64_t ms = 1;
    if (queued > 0 && baud_ > 0)
      ms = std::max<uint64_t>(1, (count - queued - 1) * 10000ull / baud_);
    ::Sleep(static_cast<DWORD>(std::min<uint64_t>(ms, (uint64_t{maxUs} + 999) / 1000)));
  }

 private:
  void Fail(PortErrorKind kind, DWORD error) {
    error_.kind = kind;
    error_.device = name_;
    error_.systemText = SystemText(error);
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string name_;
  PortError error_;
  uint32_t baud_ = 0;
  bool finePeriod_ = false;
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
