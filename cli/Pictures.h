// The command line's pictures: the overlay of a measurement and the charts of a log. They are
// drawn with Qt by a plug-in (zeprin-cli-pictures.so) that is loaded only when a picture is
// asked for, so measuring loads no Qt library. A command line built without Qt
// (ZEPRIN_CLI_OVERLAY=OFF) has no plug-in, and the options that need one are bad usage.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "cli/Chart.h"
#include "platform/ResultDrawing.h"

namespace zeprin::internal {

// A measured picture and what the desktop's view draws over it.
struct OverlayPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgr;  // 24-bit rows, bottom row first, each padded to 4 bytes
    double DX2 = 0, DY2 = 0, Xc1 = 0, Yc1 = 0, X = 0, Y = 0, MR = 0, DM = 0;
    std::optional<PreciseLine> precise;
    std::string warning;  // of a doubtful match, drawn in red under the result
};

// The file name's extension in lower case, without the dot; empty when it has none.
inline std::string lowerExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// False when this command line was built without Qt.
bool picturesBuilt();
inline bool overlayBuilt() { return picturesBuilt(); }
inline bool chartBuilt() { return picturesBuilt(); }

// True when the file name ends in .png or .bmp (the overlay), .png or .svg (a chart), any case.
bool overlayFormatKnown(const std::string& path);
bool chartFormatKnown(const std::string& path);

// Draws the result on white, as large as the picture and at least 700 × 500 so the whole cross
// shows, and writes it as PNG or 24-bit BMP by the name's extension. The target is replaced
// only by a complete file; false with the reason otherwise (the plug-in missing among them).
bool writeOverlay(const OverlayPicture& picture, const std::string& path, std::string& error);

// Draws the chart and writes it by the name's extension; the same rules.
bool writeChart(const ChartData& data, const std::string& path, std::string& error);

// The plug-in's entry points.
using WriteOverlayFn = bool (*)(const OverlayPicture&, const std::string&, std::string&);
using WriteChartFn = bool (*)(const ChartData&, const std::string&, std::string&);
inline constexpr const char* kWriteOverlaySymbol = "zeprin_cli_write_overlay";
inline constexpr const char* kWriteChartSymbol = "zeprin_cli_write_chart";

}  // namespace zeprin::internal
