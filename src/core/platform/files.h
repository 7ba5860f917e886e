#pragma once
// File-system operations with the platform's separator and safe replacement of files.

#include <optional>
#include <string>
#include <string_view>

namespace kelvari::platform {

inline constexpr char kPathSeparator = '/';

// a + separator + b, without doubling a separator already at the end of a.
std::string JoinPath(std::string_view a, std::string_view b);

// Every '\' and '/' replaced by the platform separator.
std::string NativeSeparators(std::string_view path);

// The whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces (or creates) the file with the bytes so that readers see either the old or the new
// contents, never a part: the bytes go to a temporary file in the same folder, which is flushed
// to disk and then renamed over the target. `mode` gives the permission bits of the new file.
// On failure the old file is untouched and no temporary file is left behind.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Creates the folder and every missing folder above it; true when it exists afterwards.
bool MakeFolders(const std::string& path);

bool IsFolder(const std::string& path);

}  // namespace kelvari::platform
