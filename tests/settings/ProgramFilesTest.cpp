#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDirFixture.h"
#include "platform/Files.h"
#include "platform/InOutError.h"
#include "settings/ProgramFiles.h"
#include "settings/Settings.h"
#include "tests/support/ScopedEnv.h"

namespace morvane::testing {
namespace {

class ProgramFilesTest : public TempDirTest {
 protected:
  void TearDown() override {
    SetFileWriteFunction(nullptr);
    TempDirTest::TearDown();
  }
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(dir_ / PathOf(name));
    return PathFor(name) + "/";
  }
  // Files not only the test leaves behind: temporary files of a write must be gone.
  size_t EntriesIn(const std::string& folder) const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(PathOf(folder)))
      ++n;
    return n;
  }
};

// The platform's per-user settings folder pointed at dir for a scope, and the settings folder
// the program then uses.
struct UserFolder {
#ifdef _WIN32
  explicit UserFolder(const std::string& dir)
      : env("APPDATA", dir), expected(dir + "\\Morvane\\") {}
#else
  explicit UserFolder(const std::string& dir)
      : env("XDG_CONFIG_HOME", dir), expected(dir + "/morvane/") {}
#endif
  ScopedEnv env;
  std::string expected;
};

bool SamePath(const std::string& a, const std::string& b) {
  return PathOf(a).lexically_normal() == PathOf(b).lexically_normal();
}

TEST_F(ProgramFilesTest, PortableCopyKeepsEverythingBesideTheProgram) {
  const std::string program = Folder("portable");
  Write("portable/targets.cfi", "; leer\n");
  UserFolder user(PathFor("config"));
  const TProgramFiles files = LocateProgramFiles(program);
  EXPECT_EQ(files.SettingsDir, program);
  EXPECT_EQ(files.DefaultConfig, program + "default.cfp");
  EXPECT_EQ(files.ProgramDefault, "");
  EXPECT_EQ(files.Catalogue, program + "targets.cfi");
  EXPECT_FALSE(std::filesystem::exists(PathOf(PathFor("config"))));
  EXPECT_EQ(EntriesIn(program), 1u) << "the write probe must not stay behind";
}

TEST_F(ProgramFilesTest, ProgramThatCannotWriteUsesTheUserFolder) {
  // Below a regular file nothing can be created, not even by root.
  Write("blocker", "x");
  const std::string program = PathFor("blocker") + "/bin/";
#ifdef _WIN32
  UserFolder user(PathFor("appdata"));
  const TProgramFiles files = LocateProgramFiles(program);
  EXPECT_EQ(files.SettingsDir, user.expected);
  EXPECT_TRUE(std::filesystem::is_directory(PathOf(user.expected))) << "created when needed";
  EXPECT_EQ(files.DefaultConfig, user.expected + "default.cfp");
  EXPECT_EQ(files.ProgramDefault, program + "default.cfp");
#else
  for (const auto& [xdg, home, expected] :
       {std::tuple{std::optional<std::string>(PathFor("xdg")), PathFor("home1"),
                   PathFor("xdg") + "/morvane/"},
        std::tuple{std::optional<std::string>(), PathFor("home2"),
                   PathFor("home2") + "/.config/morvane/"},
        // A relative XDG_CONFIG_HOME is not valid and is ignored.
        std::tuple{std::optional<std::string>("relativ"), PathFor("home3"),
                   PathFor("home3") + "/.config/morvane/"}}) {
    ScopedEnv config("XDG_CONFIG_HOME", xdg);
    ScopedEnv homeEnv("HOME", home);
    const TProgramFiles files = LocateProgramFiles(program);
    EXPECT_EQ(files.SettingsDir, expected);
    EXPECT_TRUE(std::filesystem::is_directory(PathOf(expected))) << "created when needed";
    EXPECT_EQ(files.DefaultConfig, expected + "default.cfp");
    EXPECT_EQ(files.ProgramDefault, program + "default.cfp");
  }
#endif
}

TEST_F(ProgramFilesTest, CatalogueOfTheInstalledLayout) {
  const std::string bin = Folder("prefix/bin");
  Folder("prefix/share/morvane");
  Write("prefix/share/morvane/targets.cfi", "; leer\n");
  EXPECT_PRED2(SamePath, CatalogueFile(bin), PathFor("prefix/share/morvane/targets.cfi"));
  Write("prefix/bin/targets.cfi", "; leer\n");
  EXPECT_EQ(CatalogueFile(bin), bin + "targets.cfi") << "beside the program comes first";
  EXPECT_EQ(CatalogueFile(Folder("empty")), PathFor("empty") + "/targets.cfi");
}

TEST_F(ProgramFilesTest, InstalledProgramUsesTheUserFolderEvenWhereItMayWrite) {
  // The test's folders are writable: only the layout tells an installation from a copy.
  const std::string bin = Folder("prefix/bin");
  Folder("prefix/share/morvane");
  Write("prefix/share/morvane/targets.cfi", "; leer\n");
  UserFolder user(PathFor("user"));
  TProgramFiles files = LocateProgramFiles(bin);
  EXPECT_TRUE(InstalledLayout(bin));
  EXPECT_EQ(files.SettingsDir, user.expected);
  EXPECT_EQ(files.ProgramDefault, bin + "default.cfp");
  EXPECT_EQ(EntriesIn(bin), 0u) << "not even a write probe beside an installed program";

  // A catalogue beside the program makes it a portable copy again.
  Write("prefix/bin/targets.cfi", "; leer\n");
  files = LocateProgramFiles(bin);
  EXPECT_FALSE(InstalledLayout(bin));
  EXPECT_EQ(files.SettingsDir, bin);
  EXPECT_EQ(files.ProgramDefault, "");
}

// What lies beside the program, and in ../share/morvane, decides the layout: a portable copy keeps
// its settings beside itself; a program that an installer put in place never writes there, also
// where it may (an administrator, Wine), and finds the catalogue beside itself or in share.
struct LayoutCase {
  const char* name;
  std::vector<std::string> beside;  // files beside the program
  bool sharedCatalogue;             // ../share/morvane/targets.cfi
  bool installed;
  const char* catalogue;  // where the catalogue is found, from the folder of bin
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class LayoutTest : public ProgramFilesTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, DecidesWhereTheSettingsGo) {
  const LayoutCase& c = GetParam();
  const std::string bin = Folder("prefix/bin");
  for (const std::string& file : c.beside) Write("prefix/bin/" + file, "; leer\n");
  if (c.sharedCatalogue) {
    Folder("prefix/share/morvane");
    Write("prefix/share/morvane/targets.cfi", "; leer\n");
  }
  UserFolder user(PathFor("user"));
  const TProgramFiles files = LocateProgramFiles(bin);
  EXPECT_EQ(InstalledLayout(bin), c.installed);
  EXPECT_EQ(files.SettingsDir, c.installed ? user.expected : bin);
  EXPECT_EQ(files.ProgramDefault, c.installed ? bin + "default.cfp" : "");
  EXPECT_PRED2(SamePath, files.Catalogue, PathFor(std::string("prefix/") + c.catalogue));
  EXPECT_EQ(EntriesIn(bin), c.beside.size()) << "nothing written beside the program, no probe";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTest,
    ::testing::Values(
        LayoutCase{"PortableCopy", {"targets.cfi"}, false, false, "bin/targets.cfi"},
        LayoutCase{
            "PortableCopyBesideAnInstallation", {"targets.cfi"}, true, false, "bin/targets.cfi"},
        LayoutCase{
            "WindowsInstallation", {"targets.cfi", InstalledMark}, false, true, "bin/targets.cfi"},
        LayoutCase{"MarkWithoutCatalogue", {InstalledMark}, false, true, "bin/targets.cfi"},
        LayoutCase{"DebianInstallation", {}, true, true, "share/morvane/targets.cfi"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramFilesTest, ProgramDefaultSeedsTheUserSettingsOnce) {
  TProgramFiles files;
  files.ProgramDefault = Write("program-default.cfp", "BAUD    115200\r\n");
  files.DefaultConfig = PathFor("user.cfp");
  EXPECT_TRUE(SeedDefaultConfig(files));
  EXPECT_EQ(ReadAll(files.DefaultConfig), "BAUD    115200\r\n");
  Write("user.cfp", "BAUD    9600\r\n");
  EXPECT_FALSE(SeedDefaultConfig(files)) << "a user's own settings are never replaced";
  EXPECT_EQ(ReadAll(files.DefaultConfig), "BAUD    9600\r\n");

  files.ProgramDefault = PathFor("missing.cfp");
  files.DefaultConfig = PathFor("other.cfp");
  EXPECT_FALSE(SeedDefaultConfig(files));
  EXPECT_FALSE(FileExists(files.DefaultConfig));
}

TEST_F(ProgramFilesTest, ProgramDefaultIsSavedAsTheUsersOwn) {
  TProgramFiles files;
  files.ProgramDefault = "/opt/morvane/default.cfp";
  files.DefaultConfig = "/home/u/.config/morvane/default.cfp";
  EXPECT_EQ(SettingsFileFor(files, files.ProgramDefault), files.DefaultConfig);
  EXPECT_EQ(SettingsFileFor(files, "/daten/board.cfp"), "/daten/board.cfp");
  files.ProgramDefault.clear();
  EXPECT_EQ(SettingsFileFor(files, "/opt/morvane/default.cfp"), "/opt/morvane/default.cfp");
}

size_t FailAfterSixBytes(const void* data, size_t, std::FILE* file) {
  return std::fwrite(data, 1, 6, file);
}

TEST_F(ProgramFilesTest, FailedWriteLeavesThePreviousSettings) {
  ApplyDefaults();
  const std::string file = PathFor("default.cfp");
  ASSERT_TRUE(WriteConfigFile(file));
  const std::string before = ReadAll(file);
  IniRec.Baud = 115200;
  SetFileWriteFunction(&FailAfterSixBytes);
  EXPECT_THROW(WriteConfigFile(file), EInOutError);
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(EntriesIn(DirName()), 1u) << "no temporary file left behind";

  SetFileWriteFunction(nullptr);
  ASSERT_TRUE(WriteConfigFile(file));
  EXPECT_NE(ReadAll(file).find("BAUD    115200\r\n"), std::string::npos);
  EXPECT_EQ(EntriesIn(DirName()), 1u);
}

TEST_F(ProgramFilesTest, ReplacingFollowsALinkAndKeepsAccessRights) {
  const std::string real = Write("real.cfp", "alt");
  std::filesystem::permissions(
      PathOf(real), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string link = PathFor("link.cfp");
  std::error_code ec;
  std::filesystem::create_symlink(PathOf(real), PathOf(link), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  ReplaceFileContents(link, "neu");
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf(link)));
  EXPECT_EQ(ReadAll(real), "neu");
  EXPECT_EQ(std::filesystem::status(PathOf(real)).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ProgramFilesTest, FullDiskIsAnInputOutputErrorNamingTheFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // /dev/full is not a folder: the temporary file cannot be made beside it.
  try {
    ReplaceFileContents("/dev/full/default.cfp", "x");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.FileName(), "/dev/full/default.cfp");
  }
}

}  // namespace
}  // namespace morvane::testing
