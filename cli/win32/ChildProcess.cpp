#include "cli/ChildProcess.h"

#include <windows.h>

namespace morvane::cli {
namespace {

// One argument as the C runtime of the started program splits its command line again:
// quoted when it holds blanks or quotes, backslashes doubled where they precede a quote.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 ? std::string(text, n) : "Fehler " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Every child is put into this job; the system closes its handle when this process ends, however
// it ends, and the job then ends the children with it.
HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    HANDLE h = CreateJobObjectA(nullptr, nullptr);
    if (!h) return h;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return h;
  }();
  return job;
}

}  // namespace

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  DWORD id = 0;
  int status = -1;
  bool reaped = false;
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  Wait();
  for (HANDLE h : {impl_->process, impl_->out, impl_->err})
    if (h) CloseHandle(h);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string& error) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    error = SystemMessage(GetLastError());
    for (HANDLE h : {outRead, outWrite, errRead, errWrite})
      if (h) CloseHandle(h);
    return false;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

  // The arguments are the bytes this program was given, so the child reads them as it did.
  std::string commandLine = Quoted(program);
  for (const std::string& a : args) {
    commandLine += ' ';
    commandLine += Quoted(a);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  // A process group of its own, so that a stop reaches it alone as Ctrl+Break; started suspended
  // so that it runs only once it is in the job.
  const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr,
                                      &startup, &info);
  const DWORD startError = GetLastError();
  // Closed here at once, so that the next child does not inherit them as well.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    error = SystemMessage(startError);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return false;
  }
  if (HANDLE job = ChildrenJob()) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  impl_->process = info.hProcess;
  impl_->id = info.dwProcessId;
  impl_->out = outRead;
  impl_->err = errRead;
  return true;
}

// CreateProcess reports a program it cannot run at once: nothing is left to wait for.
bool ChildProcess::Launch(const std::string& program, const std::vector<std::string>& args,
                          std::string& error) {
  return Start(program, args, error);
}

bool ChildProcess::Launched(std::string& /*error*/) {
  return impl_->process != nullptr;
}

size_t ChildProcess::Read(Stream stream, char* buffer, size_t size) {
  const HANDLE h = stream == Stream::Out ? impl_->out : impl_->err;
  if (!h) return 0;
  DWORD n = 0;
  if (!ReadFile(h, buffer, static_cast<DWORD>(size), &n, nullptr)) return 0;  // broken pipe: end
  return n;
}

void ChildProcess::Stop(int /*signalNumber*/) {
  if (!impl_->process) return;
  // A child without a console cannot be reached so; the parent's grace period then ends it.
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, impl_->id);
}

void ChildProcess::Kill() {
  if (impl_->process) TerminateProcess(impl_->process, 1);
}

int ChildProcess::Wait() {
  if (!impl_->process) return -1;
  if (!impl_->reaped) {
    WaitForSingleObject(impl_->process, INFINITE);
    DWORD code = 0;
    impl_->status = GetExitCodeProcess(impl_->process, &code) ? static_cast<int>(code) : -1;
    impl_->reaped = true;
  }
  return impl_->status;
}

void CollectChildEnds() {}

}  // namespace morvane::cli
