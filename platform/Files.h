#pragma once

#include <filesystem>
#include <string>

namespace morvane {

// Texts are UTF-8 everywhere; these convert at the filesystem's edge.
std::filesystem::path PathOf(const std::string& utf8Name);
std::string Utf8Of(const std::filesystem::path& path);

bool FileExists(const std::string& fileName);

// From the last full stop of the last path component ('/' or '\\') on, the stop included;
// empty when that component has none.
std::string FileExtension(const std::string& fileName);

// Folder of the running program, ending with the path separator.
std::string ProgramDir();
// The running program's own file, to start it again.
std::string ProgramPath();

// Set by the program entry from argv[0] where the platform cannot tell (a fallback only).
void SetProgramPathHint(const std::string& argv0);

}  // namespace morvane
