// Images as toolchains write them, for the command line. The window keeps LoadImageFile(name,
// message), whose readers take offsets only.
#include "image/ImageLoad.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "image/ElfReader.h"
#include "image/FlashImage.h"
#include "image/ImageReaders.h"
#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/TextFile.h"

namespace morvane {
namespace {

enum class Format { None, IntelHex, SRecord, Elf, Binary };

Format FormatOf(const std::string& fileName) {
  const std::string ext = AsciiUpper(FileExtension(fileName));
  if (ext == ".HEX") return Format::IntelHex;
  if (ext == ".S19" || ext == ".SREC" || ext == ".S28" || ext == ".S37" || ext == ".MOT")
    return Format::SRecord;
  if (ext == ".ELF" || ext == ".AXF") return Format::Elf;
  if (ext == ".BIN") return Format::Binary;
  return Format::None;
}

// An ELF file with its debugging information runs to a few MiB; far more is no firmware.
constexpr uintmax_t kLargestElf = 256u * 1024 * 1024;

struct Flash {
  uint64_t start;
  uint64_t end;  // one past its last byte
  bool Holds(uint64_t address) const { return address >= start && address < end; }
  std::string Span() const {
    return "$" + HexFixed(static_cast<uint32_t>(start), 8) + " bis $" +
           HexFixed(static_cast<uint32_t>(end - 1), 8);
  }
};

Flash FlashOf(const TImageLoadOptions& o) {
  return {o.Flash, uint64_t{o.Flash} + o.FLeng};
}

// The first address of the run outside the flash; none when all of it lies inside.
bool FirstOutside(const TByteRun& run, const Flash& flash, uint64_t& address) {
  if (!flash.Holds(run.Address)) {
    address = run.Address;
    return true;
  }
  if (run.End() > flash.end) {
    address = flash.end;
    return true;
  }
  return false;
}

// A HEX or S-record file at flash addresses, or at offsets as the window's readers take them.
bool PlaceFileBytes(const TFileBytes& bytes, Format format, const TImageLoadOptions& options,
                    TImageLoadResult& result, std::string& message) {
  const Flash flash = FlashOf(options);
  const auto& runs = bytes.Runs();
  const bool atFlashAddresses =
      options.FLeng > 0 && std::any_of(runs.begin(), runs.end(), [&](const TByteRun& r) {
        return r.Address < flash.end && r.End() > flash.start;
      });

  uint64_t base = 0;
  if (atFlashAddresses) {
    for (const TByteRun& run : runs) {
      uint64_t outside = 0;
      if (FirstOutside(run, flash, outside)) {
        message = "Zeile " + std::to_string(run.Line) + ": Adresse " +
                  HexFixed(static_cast<uint32_t>(outside), 8) + " liegt ausserhalb des Flash (" +
                  flash.Span() + ")";
        return false;
      }
      if (run.End() - flash.start > ImageSize) {
        message = "Zeile " + std::to_string(run.Line) + ": Adresse " +
                  HexFixed(static_cast<uint32_t>(flash.start + ImageSize), 8) +
                  " liegt hinter den 2 MiB, die das Image fasst";
        return false;
      }
    }
    base = flash.start;
  } else {
    // The bounds of the window's readers: FLASH and the image for HEX, the image for S-records.
    const uint64_t bound =
        format == Format::IntelHex ? std::min<uint64_t>(options.Flash, ImageSize) : ImageSize;
    for (const TByteRun& run : runs) {
      if (run.End() <= bound) continue;
      const auto refused = static_cast<uint32_t>(std::max<uint64_t>(run.Address, bound));
      message = format == Format::IntelHex
                    ? "ausserhalb: " + HexFixed(refused, 8)
                    : "Fehler in Zeile " + std::to_string(run.Line) + ": Adresse " +
                          HexPlain(refused) + " ist ausserhalb Ladebereich";
      return false;
    }
  }

  FlashImage.fill(0xFF);
  std::vector<TImageRange> ranges;
  ranges.reserve(runs.size());
  // In file order: where records overlap, the later one wins, as in the window's readers.
  for (const TByteRun& run : runs) {
    const auto offset = static_cast<uint32_t>(run.Address - base);
    std::copy_n(bytes.Bytes().begin() + static_cast<std::ptrdiff_t>(run.First), run.Count,
                FlashImage.begin() + offset);
    ranges.push_back({offset, offset + run.Count});
  }
  result.Ranges = JoinRanges(std::move(ranges));
  // With the flash at 0 the file's addresses are its offsets too: nothing to point out.
  result.FlashAddresses = atFlashAddresses && options.Flash != 0;
  return true;
}

bool LoadText(const std::string& fileName, Format format, const TImageLoadOptions& options,
              TImageLoadResult& result, std::string& message) {
  TFileBytes bytes;
  const bool read = format == Format::IntelHex ? ReadIntelHexAddresses(fileName, bytes, message)
                                               : ReadSRecordAddresses(fileName, bytes, message);
  if (!read) return false;
  const std::string done = message;
  if (!PlaceFileBytes(bytes, format, options, result, message)) return false;
  message = done;
  return true;
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName, std::string& message) {
  std::error_code ec;
  const uintmax_t length = std::filesystem::file_size(PathOf(fileName), ec);
  if (ec) throw EInOutError(fileName, ec.message());
  if (length > kLargestElf) {
    message = "Datei ist zu groß für eine ELF-Datei: " + std::to_string(length) + " Bytes";
    return {};
  }
  errno = 0;
  std::FILE* file = OpenFile(fileName, "rb");
  if (!file) ThrowInOutError(fileName, errno ? errno : EIO);
  std::vector<uint8_t> data(static_cast<size_t>(length));
  errno = 0;
  const size_t arrived = std::fread(data.data(), 1, data.size(), file);
  const int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
  if (std::fclose(file) != 0 && error == 0) ThrowInOutError(fileName, errno ? errno : EIO);
  if (error != 0) ThrowInOutError(fileName, error);
  // A file that shrank while it was read is read as far as it goes; the checks see the rest
  // missing.
  data.resize(arrived);
  return data;
}

bool LoadElf(const std::string& fileName, const TImageLoadOptions& options,
             TImageLoadResult& result, std::string& message) {
  message = "keine Datei";
  if (!FileExists(fileName)) return false;
  message.clear();
  const std::vector<uint8_t> data = ReadWholeFile(fileName, message);
  if (!message.empty()) return false;

  std::vector<TElfSegment> segments;
  if (!ReadElfSegments(data.data(), data.size(), segments, message)) return false;
  const Flash flash = FlashOf(options);
  for (const TElfSegment& s : segments) {
    const uint64_t end = uint64_t{s.LoadAddress} + s.FileSize;
    const bool inside = flash.Holds(s.LoadAddress) && end <= flash.end;
    const bool held = end - flash.start <= ImageSize;
    if (inside && held) continue;
    const std::string sections = ElfSectionNames(data.data(), data.size(), s);
    message = "ELF: Segment " + std::to_string(s.Index) + " bei $" + HexFixed(s.LoadAddress, 8) +
              " (" + std::to_string(s.FileSize) + " Bytes" +
              (sections.empty() ? "" : ", " + sections) + ") liegt " +
              (inside ? "hinter den 2 MiB, die das Image fasst"
                      : "ausserhalb des Flash (" + flash.Span() + ")");
    return false;
  }

  FlashImage.fill(0xFF);
  std::vector<TImageRange> ranges;
  uint64_t total = 0;
  for (const TElfSegment& s : segments) {
    const auto offset = static_cast<uint32_t>(s.LoadAddress - flash.start);
    std::memcpy(FlashImage.data() + offset, data.data() + s.FileOffset, s.FileSize);
    ranges.push_back({offset, offset + s.FileSize});
    total += s.FileSize;
  }
  result.Ranges = JoinRanges(std::move(ranges));
  message = fileName + " gelesen. " + std::to_string(total) + " Bytes in " +
            std::to_string(segments.size()) + (segments.size() == 1 ? " Segment" : " Segmenten");
  return true;
}

bool LoadBinaryAt(const std::string& fileName, const TImageLoadOptions& options,
                  TImageLoadResult& result, std::string& message) {
  uint32_t length = 0;
  if (!ReadBinaryAt(fileName, options.BinaryOffset, options.FLeng, length, message)) return false;
  if (length > 0) result.Ranges = {{options.BinaryOffset, options.BinaryOffset + length}};
  return true;
}

}  // namespace

TImageRanges JoinRanges(std::vector<TImageRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const TImageRange& a, const TImageRange& b) { return a.Start < b.Start; });
  TImageRanges joined;
  for (const TImageRange& r : ranges) {
    if (r.End <= r.Start) continue;
    if (!joined.empty() && r.Start <= joined.back().End)
      joined.back().End = std::max(joined.back().End, r.End);
    else
      joined.push_back(r);
  }
  return joined;
}

bool LoadImageFile(const std::string& fileName, const TImageLoadOptions& options,
                   TImageLoadResult& result, std::string& message) {
  result = {};
  switch (FormatOf(fileName)) {
    case Format::IntelHex:
      return LoadText(fileName, Format::IntelHex, options, result, message);
    case Format::SRecord:
      return LoadText(fileName, Format::SRecord, options, result, message);
    case Format::Elf:
      return LoadElf(fileName, options, result, message);
    case Format::Binary:
      return LoadBinaryAt(fileName, options, result, message);
    case Format::None:
      break;
  }
  message = "...falsche Datei-Endung";
  return false;
}

std::string ImageFileExtensions() {
  return ".hex, .s19, .srec, .s28, .s37, .mot, .elf, .axf, .bin";
}

}  // namespace morvane
