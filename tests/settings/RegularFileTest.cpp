// The user's files are read only when they are regular files: a FIFO, a device or a socket given
// where settings, a catalogue or an image belong is refused at once, never waited for or read
// without end.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TempDirFixture.h"
#include "platform/Crc32.h"
#include "platform/InOutError.h"
#include "platform/SystemFiles.h"
#include "platform/TextFile.h"
#include "settings/ConfigFileCheck.h"
#include "settings/Settings.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

class RegularFileTest : public TempDirTest {};

TEST_F(RegularFileTest, ARegularFileOpensAndReadsWhole) {
  const std::string path = Write("board.cfp", "BAUD    57600\r\n");
  std::FILE* file = system::OpenRegularFile(path);
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  char buffer[64] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 15u);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer), "BAUD    57600\r\n");

  errno = 0;
  EXPECT_EQ(system::OpenRegularFile(PathFor("fehlt.cfp")), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// The reader keeps the CRC-32 of every byte, also of those behind the last line it was asked for.
TEST_F(RegularFileTest, TheReaderTakesTheCrcOfTheWholeFileInItsOnePass) {
  std::string bytes = "erste Zeile\r\nzweite\n";
  while (bytes.size() < 200 * 1024) bytes += "noch eine Zeile, weit hinter dem ersten Block\r\n";
  const std::string path = Write("lang.txt", bytes);
  TextFileReader reader;
  ASSERT_TRUE(reader.Open(path));
  reader.KeepCrc32();
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "erste Zeile");
  EXPECT_EQ(reader.FileCrc32(),
            Crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_FALSE(reader.ReadLine(line)) << "nothing is left to read";
  reader.Close();
}

#ifndef _WIN32

// The nodes a user may name by mistake; each is made in the test's own folder.
struct Node {
  const char* what;
  std::string name;
  bool (*make)(const std::string& path);
  int error;  // what opening it for reading gives
};

bool MakeFifo(const std::string& path) {
  return mkfifo(path.c_str(), 0600) == 0;
}
bool MakeZeroDevice(const std::string& path) {
  return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}
bool MakeFolder(const std::string& path) {
  return mkdir(path.c_str(), 0700) == 0;
}

const Node kNodes[] = {
    {"a FIFO without a writer", "fifo.cfp", MakeFifo, NotRegularFileError},
    {"a device that reads without end", "null.cfp", MakeZeroDevice, NotRegularFileError},
    {"a folder", "ordner.cfp", MakeFolder, EISDIR},
};

TEST_F(RegularFileTest, AnythingElseIsRefusedAtOnce) {
  for (const Node& node : kNodes) {
    SCOPED_TRACE(node.what);
    const std::string path = PathFor(node.name);
    if (!node.make(path)) GTEST_SKIP() << "cannot make it here: " << std::strerror(errno);
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(system::OpenRegularFile(path), nullptr);
    EXPECT_EQ(errno, node.error);
    TextFileReader reader;
    errno = 0;
    EXPECT_FALSE(reader.Open(path));
    EXPECT_EQ(errno, node.error);
    // Settings named by the user: none read, the record untouched, and the check says no.
    ApplyDefaults();
    EXPECT_FALSE(ReadConfigFile(path));
    EXPECT_EQ(IniRec.Baud, 28800);
    EXPECT_FALSE(IsConfigurationFile(path));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

TEST_F(RegularFileTest, ASocketIsRefusedToo) {
  const std::string path = PathFor("s.cfp");
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) GTEST_SKIP() << "folder name too long for a socket";
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  errno = 0;
  EXPECT_EQ(system::OpenRegularFile(path), nullptr);
  // Opening a socket fails by itself; either way it is not read.
  EXPECT_TRUE(errno == NotRegularFileError || errno == ENXIO) << std::strerror(errno);
  close(s);
}

// The reason an open that meets such a node gives the user.
TEST_F(RegularFileTest, TheErrorSaysWhatTheNodeIsNot) {
  try {
    ThrowInOutError("fifo.hex", NotRegularFileError);
    ADD_FAILURE() << "no EInOutError";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Reason(), "ist keine gewöhnliche Datei");
    EXPECT_EQ(std::string(e.what()), "E/A-Fehler bei \"fifo.hex\": ist keine gewöhnliche Datei");
    EXPECT_EQ(e.ErrorNumber(), NotRegularFileError);
  }
}

#endif

}  // namespace
}  // namespace morvane::testing
