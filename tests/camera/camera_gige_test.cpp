// A GigE Vision camera on the loopback interface (Aravis's simulator, in this process): a
// camera that another connection controls is refused; a software trigger gives one frame for
// each trigger; a trigger source the camera lacks is refused naming its own; a trigger mode
// left on is switched off by a live without a trigger; opened by the id that the list gives;
// frames that lose packets on the way counted in the results as they come; on a host with a
// second interface, the id opens the camera through the interface that reaches it.
#include <arv.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "LiveChild.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"
#include "zeprin/camera.h"

namespace zeprin::test {
namespace {

using namespace std::chrono_literals;

const char* kAddress = "127.0.0.1";

// Aravis's GigE Vision simulator serving on the loopback interface for the test's length.
class GigECamera : public ::testing::Test {
protected:
    void SetUp() override {
        m_fake = arv_gv_fake_camera_new("lo", "ZEPRIN-GIGE");
        if (!m_fake || !arv_gv_fake_camera_is_running(m_fake))
            GTEST_SKIP() << "Aravis's GigE Vision simulator cannot serve on the loopback interface here";
    }
    void TearDown() override {
        if (m_fake) g_object_unref(m_fake);
    }
    ArvGvFakeCamera* m_fake = nullptr;
};

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

TEST_F(GigECamera, ACameraControlledElsewhereIsRefused) {
    Camera first(kAddress);
    const std::string why = errorOf([] { Camera second(kAddress); });
    EXPECT_NE(why.find("camera 127.0.0.1 is in use: another program controls it"), std::string::npos) << why;

    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    const CliRun r = runCli({"live", "--camera", kAddress, "--params", "samples/zeprin-params.txt", "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zeprin-cli: " + why + "\n");
}

TEST_F(GigECamera, ASoftwareTriggerTakesOneFrame) {
    Camera cam(kAddress);
    cam.setRegion(0, 0, 64, 48);
    cam.setTrigger("Software");
    cam.start();
    EXPECT_FALSE(cam.next(600ms)) << "a frame came without a trigger";
    std::uint64_t last = 0;
    for (int i = 0; i < 3; ++i) {
        cam.trigger();
        const std::optional<Frame> f = cam.next(5s);
        ASSERT_TRUE(f) << "no frame for trigger " << i;
        EXPECT_EQ(f->image.width(), 64);
        if (i > 0) {
            EXPECT_EQ(f->id, last + 1);
        }
        EXPECT_EQ(f->skipped, 0u);
        last = f->id;
    }
    EXPECT_FALSE(cam.next(600ms)) << "a frame came without a trigger";
    cam.stop();
}

// live asks for each frame it measures: the frames' ids follow one another, none passed over.
TEST_F(GigECamera, LiveFiresOneSoftwareTriggerPerFrame) {
    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    const CliRun r = runCli({"live", "--camera", kAddress, "--trigger", "software", "--params",
                             "samples/zeprin-params.txt", "--warn-score", "0", "--frames", "4", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_GE(lines[i].size(), 5u);
        EXPECT_EQ(lines[i][4].key, "skipped");
        EXPECT_EQ(lines[i][4].number, 0) << r.out;
        if (i > 0) {
            EXPECT_EQ(lines[i][2].number, lines[i - 1][2].number + 1) << r.out;
        }
    }
}

// Another run left the camera waiting for software triggers: live without --trigger, or with
// --trigger off, switches that off and measures.
TEST_F(GigECamera, ATriggerLeftOnIsSwitchedOffByAPlainLive) {
    ArvFakeCamera* sensor = arv_gv_fake_camera_get_fake_camera(m_fake);
    for (const std::vector<std::string>& trigger : {std::vector<std::string>{}, {"--trigger", "off"}}) {
        {
            Camera earlier(kAddress);
            earlier.setTrigger("Software");
        }
        ASSERT_FALSE(arv_fake_camera_is_in_free_running_mode(sensor));
        TempDir dir;
        const std::string log = dir.file("live.jsonl"), err = dir.file("err.txt");
        std::vector<std::string> args = {"live", "--camera", kAddress, "--params", "samples/zeprin-params.txt",
                                         "--warn-score", "0", "--frames", "2", "--output", log};
        args.insert(args.end(), trigger.begin(), trigger.end());
        Child child(args, err);
        const bool ended = waitUntil([&] { return child.exited(); }, 20s);
        EXPECT_TRUE(ended) << "still waiting for a trigger: " << readText(err);
        EXPECT_EQ(child.end(ended ? 0 : SIGTERM), 0) << readText(err);
        EXPECT_EQ(jsonLines(readText(log)).size(), 2u) << readText(err);
        EXPECT_TRUE(arv_fake_camera_is_in_free_running_mode(sensor));
    }
}

// The id that cameras lists opens the camera as its address does; a stream that loses packets
// gives frames that arrive incomplete, each result counting those before it.
TEST_F(GigECamera, TheListedIdOpensItAndIncompleteFramesAreCountedAsTheyCome) {
    const std::vector<CameraInfo> listed = listCameras();
    const auto it = std::find_if(listed.begin(), listed.end(), [](const CameraInfo& c) {
        return c.id.ends_with("ZEPRIN-GIGE") && c.interface == "GigEVision";
    });
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->address, kAddress);
    g_object_set(m_fake, "gvsp-lost-ratio", 0.01, nullptr);  // most 512 × 512 frames lose a packet
    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    const CliRun r = runCli({"live", "--camera", it->id, "--params", "samples/zeprin-params.txt", "--warn-score", "0",
                             "--frames", "6", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    double counted = 0;
    for (const auto& l : lines) {
        ASSERT_GE(l.size(), 6u);
        EXPECT_EQ(l[0].text, it->id);
        EXPECT_EQ(l[5].key, "incomplete");
        counted += l[5].number;
    }
    EXPECT_GT(counted, 0) << r.out;
    // The run's total, told at the end, holds those and any that came after the last result.
    const std::size_t at = r.err.find(" frames arrived incomplete");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t from = r.err.rfind(' ', at - 1) + 1;
    EXPECT_GE(std::stod(r.err.substr(from, at - from)), counted) << r.err;
}

TEST_F(GigECamera, ATriggerSourceTheCameraLacksIsRefused) {
    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    // The simulator's inputs are Line0 and the software trigger.
    const CliRun r = runCli({"live", "--camera", kAddress, "--trigger", "line1", "--params",
                             "samples/zeprin-params.txt", "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zeprin-cli: camera 127.0.0.1 has no trigger source Line1 (it has Line0, Software)\n");
    const CliRun bad = runCli({"live", "--camera", kAddress, "--trigger", "line2", "--params", "samples/zeprin-params.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--trigger needs off, software or line1"), std::string::npos) << bad.err;
}

// A host with two interfaces besides the loopback one, the camera on the first: Aravis, opening
// by the id, uses the interface on which the camera answered its search last, here the loopback
// one, which the camera's network does not hold (and Aravis's stream listens for the frames on
// that interface alone). The camera is used through the interface that reaches it. Frames are
// not asked for: on one host they go through the loopback interface whatever the address. The
// test runs again in a network namespace of its own (unshare -rn), where it can add the
// interfaces (a veth pair, iproute2's ip).
constexpr int kNoNamespace = 77;

TEST(GigEInterfaces, AnIdOpensTheCameraThroughTheInterfaceThatReachesIt) {
    if (!std::getenv("ZEPRIN_TEST_NETWORK_NAMESPACE")) {
        if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no network namespace can be made here (unshare -rn)";
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        TempDir dir;
        const std::string out = dir.file("out.txt");
        const std::string run = "ZEPRIN_TEST_NETWORK_NAMESPACE=1 unshare -rn '" + std::string(self) +
                                "' --gtest_filter=GigEInterfaces.* >'" + out + "' 2>&1";
        const int status = std::system(run.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << readText(out);
        if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << readText(out);
        EXPECT_EQ(WEXITSTATUS(status), 0) << readText(out);
        return;
    }
    if (std::system("ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 && "
                    "ip addr add 10.8.0.1/24 dev v1 && ip link set v0 up && ip link set v1 up") != 0) {
        std::cout << "the interfaces cannot be made here (ip link add ... type veth)\n";
        std::exit(kNoNamespace);
    }
    ArvGvFakeCamera* fake = arv_gv_fake_camera_new("v0", "ZEPRIN-IF");
    if (!fake || !arv_gv_fake_camera_is_running(fake)) std::exit(kNoNamespace);
    const std::vector<CameraInfo> listed = listCameras();
    const auto it = std::find_if(listed.begin(), listed.end(), [](const CameraInfo& c) {
        return c.id.ends_with("ZEPRIN-IF");
    });
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->address, "10.9.0.1");
    {
        Camera cam(it->id);
        ArvDevice* device = arv_camera_get_device(static_cast<ArvCamera*>(cam.aravisCamera()));
        GInetAddress* through =
            g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(arv_gv_device_get_interface_address(ARV_GV_DEVICE(device))));
        gchar* text = g_inet_address_to_string(through);
        EXPECT_STREQ(text, "10.9.0.1");
        g_free(text);
        EXPECT_EQ(cam.info().address, "10.9.0.1");
    }
    g_object_unref(fake);
}

}  // namespace
}  // namespace zeprin::test
