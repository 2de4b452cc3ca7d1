// The picture plug-in's entry points, looked up by name when the command line first needs one.
#include "cli/qt/Pictures.h"

// C linkage keeps the symbol's name unmangled for the lookup, and default visibility exports it
// even from a build that hides its symbols.
extern "C" __attribute__((visibility("default"))) bool zeprin_cli_write_overlay(const zeprin::internal::OverlayPicture& picture,
                                                                                const std::string& path,
                                                                                std::string& error) {
    return zeprin::internal::drawOverlayFile(picture, path, error);
}

// A lookup by name checks no parameter types, so a changed signature here needs the same change on
// the calling side.
extern "C" __attribute__((visibility("default"))) bool zeprin_cli_write_chart(const zeprin::internal::ChartData& data,
                                                                              const std::string& path,
                                                                              std::string& error) {
    return zeprin::internal::drawChartFile(data, path, error);
}
