#include "platform/TextFile.h"

#include <cerrno>

#include "platform/InOutError.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace morvane {

std::FILE* OpenFile(const std::string& fileName, const char* mode) {
#ifdef _WIN32
  auto widen = [](const std::string& s) {
    std::wstring w(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0)),
                   L'\0');
    if (!w.empty()) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
    if (!w.empty()) w.pop_back();
    return w;
  };
  return _wfopen(widen(fileName).c_str(), widen(mode).c_str());
#else
  return std::fopen(fileName.c_str(), mode);
#endif
}

TextFileReader::~TextFileReader() {
  if (file_) std::fclose(file_);
}

bool TextFileReader::Open(const std::string& fileName) {
  if (file_) std::fclose(file_);
  fileName_ = fileName;
  pending_ = -2;
  file_ = OpenFile(fileName, "rb");
  return file_ != nullptr;
}

int TextFileReader::Get() {
  if (pending_ != -2) {
    int c = pending_;
    pending_ = -2;
    return c;
  }
  int c = std::fgetc(file_);
  if (c == EOF && std::ferror(file_)) ThrowInOutError(fileName_, errno ? errno : EIO);
  return c;
}

int TextFileReader::Peek() {
  if (pending_ == -2) pending_ = Get();
  return pending_;
}

bool TextFileReader::AtEnd() { return !file_ || Peek() == EOF; }

bool TextFileReader::ReadLine(std::string& line) {
  line.clear();
  if (AtEnd()) return false;
  for (;;) {
    int c = Get();
    if (c == EOF || c == '\n') return true;
    if (c == '\r') {
      if (Peek() == '\n') Get();
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
}

void TextFileReader::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) ThrowInOutError(fileName_, errno ? errno : EIO);
}

}  // namespace morvane
