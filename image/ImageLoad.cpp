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
#include "platform/Crc32.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/SystemFiles.h"

namespace morvane {
namespace {

// An ELF file with its debugging information runs to a few MiB; far more is no firmware.
constexpr uintmax_t kLargestElf = 256u * 1024 * 1024;

struct Flash {
  uint64_t start;
  uint64_t end;  // one past its last byte
  bool Holds(uint64_t address) const { return address >= start && address < end; }
  std::string Span() const {
    // Appended piece by piece: GCC 12 takes "literal" + std::string&& for an overlapping copy
    // (a false -Wrestrict in Release builds).
    std::string span = "$";
    span += HexFixed(static_cast<uint32_t>(start), 8);
    span += " bis $";
    span += HexFixed(static_cast<uint32_t>(end - 1), 8);
    return span;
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
bool PlaceFileBytes(const TFileBytes& bytes, TImageFormat format, const TImageLoadOptions& options,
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
        format == TImageFormat::IntelHex ? std::min<uint64_t>(options.Flash, ImageSize) : ImageSize;
    for (const TByteRun& run : runs) {
      if (run.End() <= bound) continue;
      const auto refused = static_cast<uint32_t>(std::max<uint64_t>(run.Address, bound));
      message = format == TImageFormat::IntelHex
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

bool LoadText(const std::string& fileName, TImageFormat format, const TImageLoadOptions& options,
              TImageLoadResult& result, std::string& message) {
  TFileBytes bytes;
  uint32_t crc = 0;
  const bool read = format == TImageFormat::IntelHex
                        ? ReadIntelHexAddresses(fileName, bytes, message, &crc)
                        : ReadSRecordAddresses(fileName, bytes, message, &crc);
  if (!read) return false;
  const std::string done = message;
  if (!PlaceFileBytes(bytes, format, options, result, message)) return false;
  result.FileCrc32 = crc;
  message = done;
  return true;
}

// The whole file in one pass, as far as it goes; a file that grows while it is read stops at the
// bound.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName, std::string& message) {
  errno = 0;
  std::FILE* file = system::OpenRegularFile(fileName);
  if (!file) ThrowInOutError(fileName, errno ? errno : EIO);
  std::vector<uint8_t> data;
  constexpr size_t kBlock = 64 * 1024;
  size_t arrived = 0;
  int error = 0;
  while (data.size() <= kLargestElf) {
    data.resize(arrived + kBlock);
    errno = 0;
    const size_t n = std::fread(data.data() + arrived, 1, kBlock, file);
    arrived += n;
    if (n == kBlock) continue;
    if (std::ferror(file)) error = errno ? errno : EIO;
    break;
  }
  data.resize(arrived);
  if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
  if (error != 0) ThrowInOutError(fileName, error);
  if (data.size() > kLargestElf) {
    message =
        "Datei ist zu groß für eine ELF-Datei: mehr als " + std::to_string(kLargestElf) + " Bytes";
    return {};
  }
  return data;
}

// "Sektion .text bei $08002840 (124 Bytes, Segment 0)" or "Segment 2 bei $08003000 (64 Bytes)".
std::string PieceText(const TElfPiece& p, bool wholeSegments) {
  std::string text;
  if (wholeSegments) {
    text = "Segment " + std::to_string(p.Segment);
  } else {
    text = "Sektion ";
    text += p.Section.empty() ? std::to_string(p.SectionIndex) : p.Section;
  }
  text += " bei $";
  text += HexFixed(p.LoadAddress, 8);
  text += " (" + std::to_string(p.FileSize) + " Bytes";
  if (!wholeSegments) text += ", Segment " + std::to_string(p.Segment);
  return text + ")";
}

bool LoadElf(const std::string& fileName, const TImageLoadOptions& options,
             TImageLoadResult& result, std::string& message) {
  message.clear();
  const std::vector<uint8_t> data = ReadWholeFile(fileName, message);
  if (!message.empty()) return false;

  TElfImage elf;
  if (!ReadElfImage(data.data(), data.size(), elf, message)) return false;
  const Flash flash = FlashOf(options);
  for (const TElfPiece& p : elf.Pieces) {
    const uint64_t end = uint64_t{p.LoadAddress} + p.FileSize;
    const bool inside = flash.Holds(p.LoadAddress) && end <= flash.end;
    const bool held = end - flash.start <= ImageSize;
    if (inside && held) continue;
    message = "ELF: " + PieceText(p, elf.WholeSegments) + " liegt " +
              (inside ? "hinter den 2 MiB, die das Image fasst"
                      : "ausserhalb des Flash (" + flash.Span() + ")");
    return false;
  }

  FlashImage.fill(0xFF);
  std::vector<TImageRange> ranges;
  uint64_t total = 0;
  for (const TElfPiece& p : elf.Pieces) {
    const auto offset = static_cast<uint32_t>(p.LoadAddress - flash.start);
    std::memcpy(FlashImage.data() + offset, data.data() + p.FileOffset, p.FileSize);
    ranges.push_back({offset, offset + p.FileSize});
    total += p.FileSize;
  }
  result.Ranges = JoinRanges(std::move(ranges));
  result.FileCrc32 = Crc32(data.data(), data.size());
  const size_t n = elf.Pieces.size();
  message = fileName + " gelesen. " + std::to_string(total) + " Bytes " +
            (elf.WholeSegments ? "in " + std::to_string(n) + (n == 1 ? " Segment" : " Segmenten")
                               : "aus " + std::to_string(n) + (n == 1 ? " Sektion" : " Sektionen"));
  if (elf.WholeSegments)
    result.Note = fileName +
                  ": keine Sektions-Header, die Segmente kommen ganz in den Flash (mit allem, was "
                  "der Linker darin abgelegt hat)";
  return true;
}

bool LoadBinaryAt(const std::string& fileName, const TImageLoadOptions& options,
                  TImageLoadResult& result, std::string& message) {
  uint32_t length = 0;
  if (!ReadBinaryAt(fileName, options.BinaryOffset, options.FLeng, length, message)) return false;
  if (length > 0) result.Ranges = {{options.BinaryOffset, options.BinaryOffset + length}};
  result.FileCrc32 = Crc32(FlashImage.data() + options.BinaryOffset, length);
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

bool LoadToolchainImage(const std::string& fileName, const TImageLoadOptions& options,
                        TImageLoadResult& result, std::string& message) {
  result = {};
  const std::optional<TImageFormat> format = ImageFormatOf(fileName);
  if (!format) {
    message = "...falsche Datei-Endung";
    return false;
  }
  // Only looked at: opening a FIFO or a device could wait for ever.
  if (ExistsButNotRegular(fileName)) {
    message = fileName + " " + NotRegularFileText;
    return false;
  }
  switch (*format) {
    case TImageFormat::IntelHex:
    case TImageFormat::SRecord:
      return LoadText(fileName, *format, options, result, message);
    case TImageFormat::Elf:
      if (!FileExists(fileName)) {
        message = "keine Datei";
        return false;
      }
      return LoadElf(fileName, options, result, message);
    case TImageFormat::Binary:
      return LoadBinaryAt(fileName, options, result, message);
  }
  message = "...falsche Datei-Endung";
  return false;
}

}  // namespace morvane
