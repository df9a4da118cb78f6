#include "platform/TextFile.h"

#include <cerrno>
#include <cstring>

#include "platform/InOutError.h"
#include "platform/SystemFiles.h"

namespace morvane {

std::FILE* OpenFile(const std::string& fileName, const char* mode) {
  return system::OpenFile(fileName, mode);
}

TextFileReader::~TextFileReader() {
  if (file_) std::fclose(file_);
}

bool TextFileReader::Open(const std::string& fileName) {
  if (file_) std::fclose(file_);
  fileName_ = fileName;
  position_ = end_ = 0;
  file_ = OpenFile(fileName, "rb");
  if (!file_) return false;
  // The reader keeps its own block buffer; a second one inside the C library would only copy.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  buffer_.resize(64 * 1024);
  return true;
}

bool TextFileReader::Fill() {
  if (!file_) return false;
  const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (n == 0) {
    if (std::ferror(file_)) ThrowInOutError(fileName_, errno ? errno : EIO);
    return false;
  }
  position_ = 0;
  end_ = n;
  noLfInBlock_ = false;
  return true;
}

bool TextFileReader::AtEnd() {
  return !file_ || (position_ == end_ && !Fill());
}

bool TextFileReader::ReadLine(std::string& line) {
  line.clear();
  if (AtEnd()) return false;
  for (;;) {
    if (position_ == end_ && !Fill()) return true;
    const char* const start = buffer_.data() + position_;
    const char* const stop = buffer_.data() + end_;
    // Searching for LF first and then for CR before it lets memchr do the work. A block found
    // free of LF is remembered so that a file with CR line ends is not searched over and over.
    const char* lf = nullptr;
    if (!noLfInBlock_) {
      lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(stop - start)));
      noLfInBlock_ = lf == nullptr;
    }
    const char* limit = lf ? lf : stop;
    const char* cr =
        static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(limit - start)));
    const char* p = cr ? cr : limit;
    line.append(start, p);
    position_ = static_cast<size_t>(p - buffer_.data());
    if (p == stop) continue;
    ++position_;
    if (*p == '\r') {
      // A CR LF pair may be split between two blocks.
      if (position_ == end_ && !Fill()) return true;
      if (buffer_[position_] == '\n') ++position_;
    }
    return true;
  }
}

void TextFileReader::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) ThrowInOutError(fileName_, errno ? errno : EIO);
}

}  // namespace morvane
