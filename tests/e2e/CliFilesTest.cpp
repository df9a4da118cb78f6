// The user's files as the command line meets them, against morvane-chipsim: read-outs through
// links, FIFOs and devices where a file belongs, and the record's CRC-32 of the bytes that were
// loaded or read rather than of whatever the file holds at the end.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "BackgroundRun.h"
#include "CliFixture.h"
#include "image/ImageFormats.h"
#include "platform/Crc32.h"
#include "platform/HexText.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::json;
using namespace std::chrono_literals;

std::string CrcOf(const std::string& bytes) {
  return HexFixed(Crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 8);
}

class CliFilesTest : public CliTest {
 protected:
  ChipsimProcess chip;

  // The chip model paced at 115200 baud, as the command line talks to it; with --trace its
  // standard error shows every byte it received.
  void StartChip(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--baud", "115200", "--trace"});
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, args, (dir / "trace").string())) << chip.Error();
  }
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--device", chip.DevicePath(), "--baud", "115200"});
    return args;
  }
  ProcessResult Cli(const std::vector<std::string>& args, int timeoutMs = 60000) {
    return RunProcess(cli, Args(args), dir.string(), {}, timeoutMs);
  }
  // The one record of r.jsonl.
  Json Record() {
    const Json j = Json::parse(Read("r.jsonl"), nullptr, false);
    EXPECT_TRUE(j.is_object()) << Read("r.jsonl");
    return j.is_object() ? j : Json::object();
  }
  // The text at key; the whole record where there is none, so that a mismatch shows it.
  static std::string Text(const Json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : j.dump();
  }
};

// --- links ---------------------------------------------------------------------------------------

// lk/D -> real/sub, real/sub/L -> ../target.bin: the link's ".." leaves real/sub, the folder the
// system is in, not lk/D. The file the links name is replaced; no other file appears.
TEST_F(CliFilesTest, AReadThroughALinkInALinkedFolderReplacesTheFileTheLinksName) {
  StartChip();
  fs::create_directories(dir / "real" / "sub");
  fs::create_directories(dir / "lk");
  fs::create_symlink("../real/sub", dir / "lk" / "D");
  fs::create_symlink("../target.bin", dir / "real" / "sub" / "L");
  Write("real/target.bin", "alt");
  std::vector<std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    before.push_back(entry.path().string());
  std::sort(before.begin(), before.end());

  const auto r = Cli({"read", "lk/D/L", "--until", "3FF"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read("real/target.bin"), std::string(0x400, '\xFF'));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "lk" / "target.bin")));
  EXPECT_TRUE(fs::is_symlink(dir / "lk" / "D"));
  EXPECT_TRUE(fs::is_symlink(dir / "real" / "sub" / "L"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "real" / "target.bin")));
  std::vector<std::string> after;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    after.push_back(entry.path().string());
  std::sort(after.begin(), after.end());
  after.erase(std::remove(after.begin(), after.end(), (dir / "trace").string()), after.end());
  before.erase(std::remove(before.begin(), before.end(), (dir / "trace").string()), before.end());
  EXPECT_EQ(after, before) << "no new file";
}

// --- FIFOs and devices ---------------------------------------------------------------------------

struct NodeCase {
  const char* name;
  bool fifo;  // else a character device like /dev/zero (1, 5)
  bool readOut;
};

void PrintTo(const NodeCase& c, std::ostream* os) {
  *os << c.name;
}

class NotAFileTest : public CliFilesTest, public ::testing::WithParamInterface<NodeCase> {};

// Opening either for reading could wait for ever (a FIFO without a writer) or read without end
// (the device): both are refused by a look at them before the port opens, and nothing opens
// them again for the record.
TEST_P(NotAFileTest, IsRefusedAtOnceAndNeverOpened) {
  const NodeCase& c = GetParam();
  const std::string name = c.readOut ? "knoten.bin" : "knoten.hex";
  const std::string path = (dir / name).string();
  if (c.fifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  } else if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (not the superuser?)";
  }
  StartChip();
  const auto start = std::chrono::steady_clock::now();
  const auto r = Cli({"--report", "r.jsonl", c.readOut ? "read" : "program", name}, 10000);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.exitCode, -1) << "it had to be killed";
  EXPECT_LT(took, 1s);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr(name + " ist keine gewöhnliche Datei; nichts " +
                               (c.readOut ? "gelesen" : "gesendet") + "\n"));
  const Json record = Record();
  EXPECT_EQ(Text(record, "file"), name);
  EXPECT_TRUE(record["crc32"].is_null());
  EXPECT_EQ(Text(record, "result"), "failed");
  chip.Stop();
  EXPECT_EQ(Read("trace"), "") << "the chip heard nothing";
  EXPECT_EQ(fs::status(path).type(), c.fifo ? fs::file_type::fifo : fs::file_type::character);
}

INSTANTIATE_TEST_SUITE_P(Nodes, NotAFileTest,
                         ::testing::Values(NodeCase{"FifoAsImage", true, false},
                                           NodeCase{"FifoAsReadOut", true, true},
                                           NodeCase{"DeviceAsImage", false, false},
                                           NodeCase{"DeviceAsReadOut", false, true}),
                         [](const ::testing::TestParamInfo<NodeCase>& info) {
                           return std::string(info.param.name);
                         });

// --- the record's CRC ----------------------------------------------------------------------------

class ReplacedImageTest : public CliFilesTest, public ::testing::WithParamInterface<const char*> {};

// A build writes the same path again while the board is programmed: the record names the image
// that is on the board, the one loaded, not the file's new contents.
TEST_P(ReplacedImageTest, TheRecordKeepsTheCrcOfTheBytesLoaded) {
  const std::string name = GetParam();
  // 32 KiB take about three seconds at 115200 baud.
  std::string loaded;
  if (name == "fw.hex") {
    loaded = HexImage(0x8000);
  } else {
    loaded.resize(0x8000);
    for (size_t i = 0; i < loaded.size(); ++i) loaded[i] = static_cast<char>(i * 7 + 3);
  }
  Write(name, loaded);
  StartChip();
  BackgroundRun run(cli, Args({"--report", "r.jsonl", "program", name}), dir);
  std::this_thread::sleep_for(1000ms);
  const std::string rebuilt = name == "fw.hex" ? HexImage(0x100) : std::string(0x100, 'n');
  Write(name + ".neu", rebuilt);
  fs::rename(dir / (name + ".neu"), dir / name);
  EXPECT_EQ(run.Wait(30s), 0) << Read("stderr");
  const Json record = Record();
  EXPECT_EQ(Text(record, "result"), "ok");
  EXPECT_EQ(Text(record, "file"), name);
  EXPECT_EQ(Text(record, "crc32"), CrcOf(loaded));
  EXPECT_NE(CrcOf(loaded), CrcOf(rebuilt));
  EXPECT_GT(record.value("bytes", 0), 0x100) << "the file was replaced while it was programmed";
}

INSTANTIATE_TEST_SUITE_P(Forms, ReplacedImageTest, ::testing::Values("fw.bin", "fw.hex"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(3);
                         });

// SIGINT in the middle of a read ends it at its next wait; the record gives the part file and the
// CRC of the bytes that came, never the CRC of the old file it left as it was.
TEST_F(CliFilesTest, AStoppedReadRecordsThePartAndTheCrcOfItsBytes) {
  StartChip();
  Write("out.bin", "die alte Sicherung");
  BackgroundRun run(cli, Args({"--report", "r.jsonl", "read", "out.bin"}), dir);
  std::this_thread::sleep_for(1500ms);
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(5s), 130) << Read("stderr");
  EXPECT_EQ(Read("out.bin"), "die alte Sicherung");
  const std::string part = Read("out.bin.teil");
  ASSERT_FALSE(part.empty());
  const Json record = Record();
  EXPECT_EQ(Text(record, "result"), "abgebrochen");
  EXPECT_EQ(Text(record, "file"), "out.bin.teil");
  EXPECT_EQ(Text(record, "crc32"), CrcOf(part));
  EXPECT_NE(Text(record, "crc32"), CrcOf("die alte Sicherung"));
  EXPECT_EQ(record.value("bytes", 0u), part.size());
}

struct ReadCase {
  const char* name;
  std::vector<std::string> fault;  // of the chip
  const char* file;                // that the record names
  size_t bytes;                    // read; no CRC without any
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadRecordTest : public CliFilesTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRecordTest, NamesTheFileThatHoldsTheBytesAndTheirCrc) {
  const ReadCase& c = GetParam();
  StartChip(c.fault);
  Write("out.bin", "alt");
  const auto r = Cli({"--report", "r.jsonl", "read", "out.bin", "--until", "7FF"});
  EXPECT_EQ(r.exitCode, c.bytes == 0x800 ? 0 : 1) << r.err;
  const Json record = Record();
  EXPECT_EQ(Text(record, "file"), c.file);
  if (c.bytes == 0) {
    EXPECT_TRUE(record["crc32"].is_null()) << record.dump();
    EXPECT_EQ(Read("out.bin"), "alt");
    return;
  }
  const std::string bytes = Read(c.file);
  EXPECT_EQ(bytes.size(), c.bytes);
  EXPECT_EQ(Text(record, "crc32"), CrcOf(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRecordTest,
    ::testing::Values(
        ReadCase{"Complete", {}, "out.bin", 0x800},
        // The fifth block's data never comes: four blocks in the part file.
        // Detection reads the flash size and the unique ID first, in one; a block fails after it is
        // read again twice.
        ReadCase{"FailedMidway",
                 {"--fault", "stumm:11:2:6", "--fault", "stumm:11:2:7", "--fault", "stumm:11:2:8"},
                 "out.bin.teil",
                 0x400},
        ReadCase{"FailedAtTheFirstBlock",
                 {"--fault", "stumm:11:2:2", "--fault", "stumm:11:2:3", "--fault", "stumm:11:2:4"},
                 "out.bin",
                 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// --- the formats' table
// ---------------------------------------------------------------------------

// The help and the loader's refusal name the formats the loader takes, every extension of them.
TEST_F(CliFilesTest, TheHelpAndTheRefusalNameEveryExtensionOfTheLoader) {
  const auto help = Run({"--help"});
  const auto programHelp = Run({"program", "--help"});
  Write("fw.ihx", ":00000001FF\n");
  StartChip();
  const auto refused = Cli({"program", "fw.ihx"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err,
              HasSubstr("...falsche Datei-Endung (bekannt sind " + ImageFileExtensions() + ")\n"));
  for (const TImageFormatEntry& format : ImageFormats) {
    SCOPED_TRACE(std::string(format.Name));
    const std::string listed = std::string(format.Name) + " (" + ImageFormatExtensions(format);
    EXPECT_THAT(help.out, HasSubstr(listed));
    EXPECT_THAT(programHelp.out, HasSubstr(listed));
    for (std::string_view extension : format.Extensions) {
      if (!extension.empty()) {
        EXPECT_THAT(refused.err, HasSubstr(std::string(extension)));
      }
    }
  }
}

}  // namespace
}  // namespace morvane::testing
