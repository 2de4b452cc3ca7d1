// Acquisition from Aravis's in-process simulated camera ("Fake_1"): listed, opened, frames in
// order with the camera's own picture, refusals told, broken frames counted and never handed out.
#include <arv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zeprin/camera.h"

namespace zeprin::test {
namespace {

using namespace std::chrono_literals;

const char* kFake = "Fake_1";

class FakeCamera : public ::testing::Test {
protected:
    static void SetUpTestSuite() { enableFakeCamera(); }
};

TEST_F(FakeCamera, IsListedWithItsDetails) {
    const std::vector<CameraInfo> cameras = listCameras();
    const auto it = std::find_if(cameras.begin(), cameras.end(), [](const CameraInfo& c) { return c.id == kFake; });
    ASSERT_NE(it, cameras.end());
    EXPECT_EQ(it->vendor, "Aravis");
    EXPECT_EQ(it->model, "Fake");
    EXPECT_EQ(it->interface, "Fake");
}

// The simulated camera draws a diagonal ramp that moves with the frame: at column x, row r
// (from the top) of frame n, (x + r + n) mod 255 (at its default gain and exposure).
TEST_F(FakeCamera, DeliversItsFramesInOrderAsImages) {
    Camera cam(kFake);
    cam.setRegion(0, 0, 64, 48);
    cam.setPixelFormat("Mono8");
    cam.start();
    std::uint64_t last = 0;
    for (int i = 0; i < 4; ++i) {
        const std::optional<Frame> f = cam.next(5s);
        ASSERT_TRUE(f) << "no frame " << i;
        ASSERT_EQ(f->image.width(), 64);
        ASSERT_EQ(f->image.height(), 48);
        if (i > 0) {
            EXPECT_GT(f->id, last);
        }
        last = f->id;
        EXPECT_GT(f->timestamp, 0u);
        for (int r = 0; r < 48; r += 7)
            for (int x = 0; x < 64; x += 5) {
                const auto v = static_cast<std::uint8_t>((x + r + f->id) % 255);
                ASSERT_EQ(f->image.pixel(x, 47 - r), (Image::Bgr{v, v, v})) << "frame " << f->id << " " << x << ", " << r;
            }
    }
    cam.stop();
    EXPECT_EQ(cam.incompleteFrames(), 0u);
}

TEST_F(FakeCamera, RefusesWhatItCannotDo) {
    try {
        Camera none("no-such-camera-anywhere");
        ADD_FAILURE() << "opened a camera that is not there";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-camera-anywhere"), std::string::npos) << e.what();
    }
    Camera cam(kFake);
    try {
        cam.setPixelFormat("YUV422_8");
        ADD_FAILURE() << "took a pixel format it cannot convert";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be measured"), std::string::npos) << e.what();
    }
    EXPECT_THROW((void)cam.next(10ms), Error);  // not started
}

// Frames whose data never arrived (here: a fill that writes nothing, so each frame comes with
// no bytes, as a frame lost on the wire does) are counted and never measured.
void fillNothing(ArvBuffer*, void*, guint32, guint32, ArvPixelFormat) {}

TEST_F(FakeCamera, CountsBrokenFramesAndHandsOutNone) {
    Camera cam(kFake);
    cam.setRegion(0, 0, 32, 16);
    cam.setPixelFormat("Mono8");
    // The test reaches into the simulator for its fill; the camera class has no part in it.
    auto* raw = static_cast<ArvCamera*>(cam.aravisCamera());
    ASSERT_TRUE(ARV_IS_FAKE_DEVICE(arv_camera_get_device(raw)));
    arv_fake_camera_set_fill_pattern(arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(arv_camera_get_device(raw))),
                                     fillNothing, nullptr);
    cam.start();
    EXPECT_FALSE(cam.next(500ms));
    EXPECT_GT(cam.incompleteFrames(), 0u);
    cam.stop();
}

}  // namespace
}  // namespace zeprin::test
