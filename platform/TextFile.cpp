#include "platform/TextFile.h"

#include <cerrno>
#include <cstring>

#include "platform/Crc32.h"
#include "platform/InOutError.h"
#include "platform/SystemFiles.h"

namespace morvane {
namespace {

// Checks UTF-8 a block at a time: a sequence may be split between two blocks.
class Utf8Check {
 public:
  void Feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (!valid_) return;
      const auto b = static_cast<unsigned char>(c);
      if (need_ > 0) {
        if (b < low_ || b > high_) {
          valid_ = false;
          return;
        }
        --need_;
        low_ = 0x80;
        high_ = 0xBF;
        continue;
      }
      if (b < 0x80) continue;
      // The lead byte tells the length and narrows the second byte's range (no overlong forms,
      // no surrogates U+D800..U+DFFF, nothing above U+10FFFF).
      low_ = 0x80;
      high_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        if (b == 0xE0) low_ = 0xA0;
        if (b == 0xED) high_ = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0) low_ = 0x90;
        if (b == 0xF4) high_ = 0x8F;
      } else {
        valid_ = false;
      }
    }
  }
  bool Valid() const { return valid_ && need_ == 0; }
  bool Broken() const { return !valid_; }

 private:
  bool valid_ = true;
  int need_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// Windows-1252 from 0x80 to 0x9F; the rest of the upper half is Latin-1, the same numbers.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  Utf8Check check;
  check.Feed(bytes);
  return check.Valid();
}

char Windows1252Of(std::string_view text) {
  if (text.empty()) return '?';
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return text[0];
  const size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (need == 0 || !IsValidUtf8(text.substr(0, need + 1))) return '?';
  char32_t code = lead & (0x3F >> need);
  for (size_t i = 1; i <= need; ++i)
    code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
  if (code >= 0xA0 && code <= 0xFF) return static_cast<char>(code);
  for (size_t i = 0; i < 32; ++i)
    if (Windows1252High[i] == code) return static_cast<char>(0x80 + i);
  return '?';
}

std::string Utf8FromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else
      AppendUtf8(out, b < 0xA0 ? Windows1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

TextFileReader::~TextFileReader() {
  if (file_) std::fclose(file_);
}

bool TextFileReader::Open(const std::string& fileName) {
  if (file_) std::fclose(file_);
  fileName_ = fileName;
  position_ = end_ = 0;
  fromWindows1252_ = false;
  keepCrc_ = false;
  crc_ = 0;
  file_ = system::OpenRegularFile(fileName);
  if (!file_) return false;
  // The reader keeps its own block buffer; a second one inside the C library would only copy.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  buffer_.resize(64 * 1024);
  return true;
}

bool TextFileReader::OpenText(const std::string& fileName) {
  if (!Open(fileName)) return false;
  // The encoding is the whole file's but for its byte order mark, which says nothing about the
  // bytes behind it: one pass to tell it, then the lines from the start, behind the mark.
  Utf8Check check;
  bool first = true;
  bool byteOrderMark = false;
  while (Fill()) {
    std::string_view block(buffer_.data(), end_);
    if (first) {
      byteOrderMark = block.starts_with(Utf8ByteOrderMark);
      block = WithoutByteOrderMark(block);
    }
    first = false;
    check.Feed(block);
    if (check.Broken()) break;
  }
  errno = 0;
  if (std::fseek(file_, 0, SEEK_SET) != 0) ThrowInOutError(fileName_, errno ? errno : EIO);
  position_ = end_ = 0;
  fromWindows1252_ = !check.Valid();
  if (byteOrderMark && Fill()) position_ = Utf8ByteOrderMark.size();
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
  if (keepCrc_) crc_ = Crc32(reinterpret_cast<const uint8_t*>(buffer_.data()), n, crc_);
  return true;
}

uint32_t TextFileReader::FileCrc32() {
  while (Fill()) {
  }
  position_ = end_;
  return crc_;
}

bool TextFileReader::AtEnd() {
  return position_ == end_ && !Fill();
}

bool TextFileReader::ReadLine(std::string& line) {
  if (!ReadRawLine(line)) return false;
  if (fromWindows1252_) line = Utf8FromWindows1252(line);
  return true;
}

bool TextFileReader::ReadRawLine(std::string& line) {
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
