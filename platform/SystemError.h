// Why the system refused a file operation, in the words the program's messages use.
#pragma once

#include <string>

namespace zeprin::internal {

// The common reasons in Japanese; the system's own text for the rest.
std::string systemReason(int error);

}  // namespace zeprin::internal
