// The overlay of a command line built without Qt: --overlay is refused as bad usage.
#include "cli/Overlay.h"

namespace zeprin {

bool overlayBuilt() { return false; }

bool overlayFormatKnown(const std::string&) { return false; }

bool writeOverlay(CImageProc&, const std::string&, std::string& error) {
    error = "this zeprin-cli was built without the overlay";
    return false;
}

}  // namespace zeprin
