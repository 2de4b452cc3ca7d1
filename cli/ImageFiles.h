// The image files a measuring run takes: files named on the command line as they are, and
// for a folder every image file directly in it, in name order (byte order of the names), or
// with subfolders, visited in the same order, when recursive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeprin::internal {

// A name that a folder's image files carry: .bmp, .png, .tif or .tiff in any case, and not
// hidden (a name starting with a dot is a writer's temporary file).
bool isImageFileName(std::string_view name);

// Folders are replaced by their image files; a folder that cannot be read or holds none adds
// a line to problems. Anything else (even a missing path) is kept, for the measurement to
// report.
std::vector<std::string> expandInputs(const std::vector<std::string>& inputs, bool recursive,
                                      std::vector<std::string>& problems);

}  // namespace zeprin::internal
