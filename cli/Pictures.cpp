/*
 * Passes the drawing of overlays and charts on to a plug-in that is loaded at the first request.
 * Each write function looks up its entry point by name, which loads the plug-in if need be, and
 * hands over its arguments. Built without ZEPRIN_CLI_PICTURES, the same functions only report an
 * error.
 */
#include "cli/Pictures.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace zeprin::internal {
namespace {

#ifdef ZEPRIN_CLI_PICTURES
// The plug-in beside the program (the build tree), in its installed folder, or where it was
// built (for programs that link the command line's library, such as the tests).
void* openPlugin(std::string& error) {
    // The first call settles the outcome for the process: a loaded handle is reused and not
    // closed, and a failure is told again without another try.
    static void* handle = nullptr;
    static std::string why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::vector<std::string> candidates;
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            candidates.push_back((self.parent_path() / ZEPRIN_CLI_PICTURES).string());
            candidates.push_back((self.parent_path() / ZEPRIN_CLI_PICTURES_INSTALLED).string());
        }
        candidates.push_back(ZEPRIN_CLI_PICTURES_BUILT);
        for (const std::string& c : candidates) {
            if (!std::filesystem::exists(c, ec)) continue;
            // RTLD_NOW resolves the plug-in's functions at once, so a missing one fails here with
            // a message instead of at its first call.
            handle = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle) break;
            why = ::dlerror();
        }
        // A candidate that exists but does not load has left its message in why, the last one
        // winning; this text is for when none gave one.
        if (!handle && why.empty()) why = std::string("the picture plug-in ") + ZEPRIN_CLI_PICTURES + " was not found";
    }
    if (!handle) error = why;
    return handle;
}

// Fn has to be the exact pointer type of the plug-in's function, as the cast below checks nothing.
template <typename Fn>
Fn entry(const char* symbol, std::string& error) {
    void* handle = openPlugin(error);
    if (!handle) return nullptr;
    void* fn = ::dlsym(handle, symbol);
    if (!fn) error = std::string("the picture plug-in has no ") + symbol;
    return reinterpret_cast<Fn>(fn);
}
#endif

}  // namespace

#ifdef ZEPRIN_CLI_PICTURES
bool picturesBuilt() { return true; }

bool writeOverlay(const OverlayPicture& picture, const std::string& path, std::string& error) {
    const auto fn = entry<WriteOverlayFn>(kWriteOverlaySymbol, error);
    return fn && fn(picture, path, error);
}

bool writeChart(const ChartData& data, const std::string& path, std::string& error) {
    const auto fn = entry<WriteChartFn>(kWriteChartSymbol, error);
    return fn && fn(data, path, error);
}
#else
bool picturesBuilt() { return false; }

bool writeOverlay(const OverlayPicture&, const std::string&, std::string& error) {
    error = "this zeprin-cli was built without the overlay";
    return false;
}

bool writeChart(const ChartData&, const std::string&, std::string& error) {
    error = "this zeprin-cli was built without charts";
    return false;
}
#endif

// Without the plug-in no format is known, not even .png.
bool overlayFormatKnown(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return picturesBuilt() && (ext == "png" || ext == "bmp");
}

bool chartFormatKnown(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return picturesBuilt() && (ext == "png" || ext == "svg");
}

}  // namespace zeprin::internal
