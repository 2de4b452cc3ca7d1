// Moving a measured picture out of the way without ever losing or overwriting one: on the
// same file system it is renamed; across file systems it is copied beside its target under a
// hidden name, flushed to disk, given its name, and only then removed from where it was. A
// name that is taken already gets a suffix ("part-1.bmp", "part-2.bmp", ...).
#pragma once

#include <optional>
#include <string>

namespace zeprin::internal {

// Moves file to folder/name (name may hold subfolders, which are created). Returns the path
// it now has, or nothing with why; the file then stays where it was.
std::optional<std::string> moveWithoutLoss(const std::string& file, const std::string& folder, const std::string& name,
                                           std::string& why);

}  // namespace zeprin::internal
