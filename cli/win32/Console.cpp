#include "cli/Console.h"

// windows.h first: shellapi.h needs its declarations.
#include <windows.h>

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/StopRequest.h"

namespace morvane::cli {
namespace {
volatile LONG stopCode = 0;
// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD type) {
  LONG code = 0;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      code = 130;
      break;
    case CTRL_CLOSE_EVENT:
      code = 129;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      code = 143;
      break;
    default:
      return FALSE;
  }
  InterlockedCompareExchange(&stopCode, code, 0);
  RequestStop();
  // After a close, logoff or shutdown event the system ends the process as soon as this returns;
  // waiting here gives the run its few seconds to stop and write its record (the process ends
  // when main returns, this thread with it).
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) Sleep(10000);
  return TRUE;
}

// The visible window of the console's screen buffer, not the buffer, which is often far wider.
int ColumnsOf(DWORD stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(stream), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}
}  // namespace

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  // The progress lines of several devices are redrawn in place with escape sequences.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), n, nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
}

bool StdoutIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}
void SetStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

int StdoutColumns() {
  return ColumnsOf(STD_OUTPUT_HANDLE);
}
int StderrColumns() {
  return ColumnsOf(STD_ERROR_HANDLE);
}

void CatchStopSignals() {
  SetConsoleCtrlHandler(OnControl, TRUE);
}

int StopExitCode() {
  return static_cast<int>(stopCode);
}

// A console is read key by key; a pipe or file as far as it holds data. Enter arrives as CR from
// the console and as LF from a pipe; the caller sends CR LF for an LF, so CR is passed on as LF.
int ReadStandardInput(char* buffer, int size, int waitMs) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) {
    int got = 0;
    const DWORD start = GetTickCount();
    while (got == 0 && GetTickCount() - start < static_cast<DWORD>(waitMs)) {
      while (got < size && _kbhit()) {
        const int c = _getch();
        if (c == 26) return got > 0 ? got : -1;  // Ctrl-Z ends the input
        buffer[got++] = static_cast<char>(c == '\r' ? '\n' : c);
      }
      if (got == 0) Sleep(1);
    }
    return got;
  }
  DWORD available = 0;
  if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
    // Not a pipe: a file, read as a whole stream.
    DWORD read = 0;
    if (!ReadFile(input, buffer, static_cast<DWORD>(size), &read, nullptr) || read == 0) return -1;
    return static_cast<int>(read);
  }
  if (available == 0) {
    Sleep(static_cast<DWORD>(waitMs));
    return 0;
  }
  DWORD read = 0;
  const DWORD want = available < static_cast<DWORD>(size) ? available : static_cast<DWORD>(size);
  if (!ReadFile(input, buffer, want, &read, nullptr) || read == 0) return -1;
  return static_cast<int>(read);
}

}  // namespace morvane::cli
