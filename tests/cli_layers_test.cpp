// The command line stands on the library alone: measuring loads no Qt library; only a picture
// (the overlay, a chart) opens the Qt plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The shared libraries the dynamic loader opened for one run of the real program.
std::string loadedLibraries(const std::string& args) {
    const std::string command = std::string("cd '") + ZEPRIN_SOURCE_DIR + "' && LD_DEBUG=files '" + ZEPRIN_CLI_PATH +
                                "' " + args + " 2>&1 >/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {};
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ::pclose(p);
    return text;
}

TEST(CliLayers, OnlyAPictureLoadsQt) {
    TempDir dir;
    const struct {
        std::string args;
        bool qt;
    } runs[] = {
        {"--version", false},
        {"measure --params samples/zeprin-params.txt samples/image.bmp", false},
        {"measure --params samples/zeprin-params.txt --overlay '" + dir.file("view.png") + "' samples/image.bmp", true},
    };
    for (const auto& run : runs) {
        const std::string libs = loadedLibraries(run.args);
        ASSERT_NE(libs.find("libzeprin"), std::string::npos) << "no loader trace for " << run.args << ":\n" << libs;
        EXPECT_EQ(libs.find("libQt6") != std::string::npos, run.qt) << run.args;
    }
}

}  // namespace
}  // namespace zeprin::test
