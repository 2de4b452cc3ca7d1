// The picture plug-in's entry points, looked up by name when the command line first needs one.
#include "cli/qt/Pictures.h"

extern "C" __attribute__((visibility("default"))) bool zeprin_cli_write_overlay(const zeprin::OverlayPicture& picture,
                                                                                const std::string& path,
                                                                                std::string& error) {
    return zeprin::drawOverlayFile(picture, path, error);
}

extern "C" __attribute__((visibility("default"))) bool zeprin_cli_write_chart(const zeprin::ChartData& data,
                                                                              const std::string& path,
                                                                              std::string& error) {
    return zeprin::drawChartFile(data, path, error);
}
