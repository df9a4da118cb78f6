// Replacing a file's contents where the name is no plain regular file: what a plain write does
// to such a name happens, and nothing else does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDirFixture.h"
#include "platform/Files.h"
#include "platform/InOutError.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public TempDirTest {
 protected:
  void TearDown() override {
    SetTemporaryNameFunction(nullptr);
    TempDirTest::TearDown();
  }

  // The folder's entries, so that a test sees every file a replacement left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(Utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  // The error ReplaceFileContents throws for fileName; 0 when it succeeds, -1 for another
  // exception.
  static int ErrorOf(const std::string& fileName, const std::string& bytes) {
    try {
      ReplaceFileContents(fileName, bytes);
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.FileName(), fileName) << "the error names the file as given";
      return error.ErrorNumber() != 0 ? error.ErrorNumber() : EIO;
    } catch (...) {
      return -1;
    }
    return 0;
  }
};

TEST_F(ReplaceFileTest, ARegularFileAndAMissingNameAreReplacedWhole) {
  const std::string longName(240, 'x');
  const struct {
    const char* what;
    std::string name;
    bool existing;
  } cases[] = {
      {"existing file", "board.cfp", true},
      {"missing name", "neu.cfp", false},
      {"name near the system's limit, beyond it with the temporary suffix", longName + ".cfp",
       true},
      {"name outside ASCII", "Prüfstand-Lüfter.cfp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = PathFor(c.name);
    if (c.existing) Write(c.name, std::string(5000, 'a'));
    ASSERT_EQ(ErrorOf(path, "neu\r\n"), 0);
    EXPECT_EQ(ReadAll(path), "neu\r\n");
    EXPECT_TRUE(fs::is_regular_file(PathOf(path)));
    EXPECT_EQ(Entries(), std::vector<std::string>{c.name}) << "nothing beside it";
    fs::remove(PathOf(path));
  }
}

TEST_F(ReplaceFileTest, AReadOnlyFileIsRefusedAndKept) {
  // Also for the superuser, who could write it: it was made read-only on purpose.
  const std::string path = Write("fest.cfp", "alt");
  fs::permissions(PathOf(path), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(ErrorOf(path, "neu"), EACCES);
  fs::permissions(PathOf(path), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadAll(path), "alt");
  EXPECT_EQ(Entries(), std::vector<std::string>{"fest.cfp"});
}

TEST_F(ReplaceFileTest, AFolderIsRefused) {
  fs::create_directory(dir_ / "ordner.cfp");
  EXPECT_NE(ErrorOf(PathFor("ordner.cfp"), "neu"), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "ordner.cfp"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"ordner.cfp"});
}

TEST_F(ReplaceFileTest, ADanglingLinkGetsItsTargetCreated) {
  fs::create_directory(dir_ / "ziel");
  std::error_code ec;
  // Relative to the link's own folder, as links usually are.
  fs::create_symlink(PathOf("ziel/board.cfp"), dir_ / "board.cfp", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  ASSERT_EQ(ErrorOf(PathFor("board.cfp"), "neu"), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "board.cfp"));
  EXPECT_EQ(ReadAll(PathFor("ziel/board.cfp")), "neu");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"board.cfp", "ziel"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "ziel"), fs::directory_iterator()), 1);

  // A loop of links names no file: an error, and the links stay.
  fs::create_symlink(PathOf("b.cfp"), dir_ / "a.cfp");
  fs::create_symlink(PathOf("a.cfp"), dir_ / "b.cfp");
  EXPECT_NE(ErrorOf(PathFor("a.cfp"), "neu"), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "a.cfp"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "b.cfp"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.cfp", "b.cfp", "board.cfp", "ziel"}));
}

// Folders, links and files of a test's folder, made in the order given.
struct Entry {
  enum Kind { Folder, Link, File } kind;
  std::string name;
  std::string value;  // a link's target, a file's contents
};

struct LinkCase {
  const char* what;
  std::vector<Entry> entries;
  std::string given;     // the name the writer is given, in the test's folder
  std::string replaced;  // the file that the links name, in the test's folder
};

// A link's target is taken from the link's own, real folder: never joined to the name the link
// was reached by and tidied as text, which leads elsewhere as soon as a folder on the way is a
// link itself.
TEST_F(ReplaceFileTest, LinksAreFollowedAsTheFileSystemFollowsThem) {
  const LinkCase cases[] = {
      {"a link in a linked folder",
       {{Entry::Folder, "real/sub", ""},
        {Entry::Folder, "lk", ""},
        {Entry::Link, "lk/D", "../real/sub"},
        {Entry::Link, "real/sub/L", "../target.bin"},
        {Entry::File, "real/target.bin", "alt"}},
       "lk/D/L",
       "real/target.bin"},
      {"a dangling link in a linked folder",
       {{Entry::Folder, "real/sub", ""},
        {Entry::Folder, "lk", ""},
        {Entry::Link, "lk/D", "../real/sub"},
        {Entry::Link, "real/sub/L", "../neu.cfp"}},
       "lk/D/L",
       "real/neu.cfp"},
      {"a chain through two folders",
       {{Entry::Folder, "a", ""},
        {Entry::Folder, "b/c", ""},
        {Entry::Link, "a/L1", "../b/L2"},
        {Entry::Link, "b/L2", "c/board.cfp"},
        {Entry::File, "b/c/board.cfp", "alt"}},
       "a/L1",
       "b/c/board.cfp"},
      {"a link reached through a linked folder that names another one",
       {{Entry::Folder, "real/sub", ""},
        {Entry::Folder, "x", ""},
        {Entry::Link, "y", "real/sub"},
        {Entry::Link, "x/L", "../y/L2"},
        {Entry::Link, "real/sub/L2", "../t.cfp"},
        {Entry::File, "real/t.cfp", "alt"}},
       "x/L",
       "real/t.cfp"},
      {"a plain file in a linked folder",
       {{Entry::Folder, "real/sub", ""},
        {Entry::Link, "lk", "real/sub"},
        {Entry::File, "real/sub/board.cfp", "alt"}},
       "lk/board.cfp",
       "real/sub/board.cfp"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::vector<std::string> links;
    for (const Entry& e : c.entries) {
      const fs::path path = dir_ / PathOf(e.name);
      std::error_code ec;
      if (e.kind == Entry::Folder) fs::create_directories(path);
      if (e.kind == Entry::File) Write(e.name, e.value);
      if (e.kind != Entry::Link) continue;
      fs::create_symlink(PathOf(e.value), path, ec);
      if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
      links.push_back(e.name);
    }
    std::vector<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      before.push_back(Utf8Of(entry.path()));
    if (!fs::exists(dir_ / PathOf(c.replaced))) before.push_back(PathFor(c.replaced));
    std::sort(before.begin(), before.end());

    // A name whose folders hold the links stays as it is: the system follows those itself.
    EXPECT_EQ(fs::weakly_canonical(PathOf(ResolveLinks(PathFor(c.given)))),
              fs::weakly_canonical(dir_) / PathOf(c.replaced));
    ASSERT_EQ(ErrorOf(PathFor(c.given), "neu"), 0);
    EXPECT_EQ(ReadAll(PathFor(c.replaced)), "neu");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / PathOf(c.replaced))));
    for (const std::string& link : links)
      EXPECT_TRUE(fs::is_symlink(dir_ / PathOf(link))) << link << " is kept";
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      after.push_back(Utf8Of(entry.path()));
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "no other file made";
  }
}

TEST_F(ReplaceFileTest, ANameWithoutLinksIsItsOwnTarget) {
  for (const std::string& name : {PathFor("board.cfp"), std::string("relativ/board.cfp"),
                                  std::string("board.cfp"), PathFor("fehlt/../board.cfp")})
    EXPECT_EQ(ResolveLinks(name), name);
}

// The temporary names handed out in turn; past the list the random ones.
std::vector<std::string> handedOut;
size_t nextName = 0;
std::string HandOut(const std::string& target) {
  if (nextName < handedOut.size()) return handedOut[nextName++];
  return target + ".tmp-frisch";
}

TEST_F(ReplaceFileTest, ATemporaryNameThatIsTakenIsNeverWrittenThrough) {
  const std::string target = Write("board.cfp", "alt");
  const std::string taken = Write("board.cfp.tmp-belegt", "fremde Datei");
  const std::string victim = Write("opfer.txt", "bleibt");
  std::vector<std::string> expected = {"board.cfp", "board.cfp.tmp-belegt", "opfer.txt"};
  std::error_code ec;
  fs::create_symlink(PathOf(victim), PathOf(target + ".tmp-link"), ec);
  const bool links = !ec;
  handedOut = {taken};
  if (links) {
    handedOut.push_back(target + ".tmp-link");
    expected.push_back("board.cfp.tmp-link");
  }
  std::sort(expected.begin(), expected.end());
  nextName = 0;
  SetTemporaryNameFunction(&HandOut);

  ASSERT_EQ(ErrorOf(target, "neu"), 0);
  EXPECT_EQ(nextName, handedOut.size()) << "every taken name was tried and passed over";
  EXPECT_EQ(ReadAll(target), "neu");
  EXPECT_EQ(ReadAll(taken), "fremde Datei");
  EXPECT_EQ(ReadAll(victim), "bleibt");
  if (links) {
    EXPECT_TRUE(fs::is_symlink(PathOf(target + ".tmp-link")));
  }
  EXPECT_EQ(Entries(), expected);
}

#ifndef _WIN32
// The kinds of files that are no regular file, made as their owners make them. Writing them goes
// into the node, as a plain write would, and the node stays what it was.
TEST_F(ReplaceFileTest, ADeviceIsWrittenInPlaceAndStaysADevice) {
  const struct {
    const char* what;
    const char* name;
    unsigned minor;  // of the memory devices, major 1
    int error;       // what writing it gives
  } cases[] = {
      {"a full disk's device", "voll.cfp", 7, ENOSPC},
      {"the null device", "null.cfp", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = PathFor(c.name);
    if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, c.minor)) != 0)
      GTEST_SKIP() << "cannot make a device node here (not the superuser?): "
                   << std::strerror(errno);
    EXPECT_EQ(ErrorOf(path, "BAUD    28800\r\n"), c.error);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "still a device";
    EXPECT_EQ(info.st_rdev, makedev(1, c.minor));
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"null.cfp", "voll.cfp"}));
}

TEST_F(ReplaceFileTest, AFifoIsWrittenInPlaceWithAReaderAndRefusedAtOnceWithout) {
  const std::string path = PathFor("rohr.cfp");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf(path, "ohne Leser"), ENXIO);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "no waiting";

  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(ErrorOf(path, "mit Leser"), 0);
  char bytes[32] = {};
  const ssize_t n = read(reader, bytes, sizeof bytes);
  close(reader);
  EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<size_t>(n) : 0), "mit Leser");

  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "still a FIFO";
  EXPECT_EQ(Entries(), std::vector<std::string>{"rohr.cfp"});
}

TEST_F(ReplaceFileTest, ASocketIsRefusedAndStaysASocket) {
  const std::string path = PathFor("sock.cfp");
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_NE(ErrorOf(path, "neu"), 0);
  close(s);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(Entries(), std::vector<std::string>{"sock.cfp"});
}
#endif

}  // namespace
}  // namespace morvane::testing
