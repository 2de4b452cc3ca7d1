// Pictures straight from GenICam cameras (GigE Vision, USB3 Vision) through Aravis, as
// zeprin::Image frames that Workspace::measure takes. Installed, and its functions in the
// library, where the library was built with cameras (ZEPRIN_CAMERAS and Aravis 0.8 found).
//
//   zeprin::Camera cam(zeprin::listCameras().at(0).id);
//   cam.start();
//   while (auto f = cam.next(std::chrono::seconds(1))) measure(f->image), f->id, f->timestamp ...
//   cam.stop();
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zeprin/zeprin.h"

namespace zeprin {

// A camera that can be opened, as the transport layers see it.
struct CameraInfo {
    std::string id;         // what Camera opens it by
    std::string vendor, model, serial;
    std::string interface;  // GigEVision, USB3Vision, Fake
    std::string address;    // its IP address, or the USB bus address
};

// Every camera found now (GigE Vision cameras answer a broadcast within about a second).
ZEPRIN_API std::vector<CameraInfo> listCameras();

// Also lists Aravis's in-process simulated camera ("Fake_1"): for trying and testing without
// a camera.
ZEPRIN_API void enableFakeCamera();

// Pixel formats a frame may come in, by their GenICam (PFNC) codes. Mono10, Mono12 and Mono16
// come unpacked, two bytes little-endian per pixel; Bayer formats name the colours of the
// top-left 2 × 2 pixels (BayerRG8: red, green / green, blue).
enum class PixelFormat : std::uint32_t {
    Mono8 = 0x01080001,
    Mono10 = 0x01100003,
    Mono12 = 0x01100005,
    Mono16 = 0x01100007,
    RGB8 = 0x02180014,
    BGR8 = 0x02180015,
    BayerGR8 = 0x01080008,
    BayerRG8 = 0x01080009,
    BayerGB8 = 0x0108000A,
    BayerBG8 = 0x0108000B,
};

// The format's GenICam name ("Mono8"), or empty when it is none of the above.
ZEPRIN_API std::string pixelFormatName(std::uint32_t code);
// The code of a format named as above; nullopt for any other name.
ZEPRIN_API std::optional<PixelFormat> pixelFormatByName(const std::string& name);

// One frame's pixels as an Image, the first row of data the top one; rowBytes 0 means rows
// without padding. Grey formats give B = G = R. Mono10 and Mono12 samples are first scaled to
// 16 bits (shifted up by 6 and 4 bits), and 16-bit samples v become v × 255 / 65535 rounded
// half up, as 16-bit picture files do. Bayer 8-bit formats are demosaiced bilinearly: a
// colour missing at a pixel is the mean of the pixels of that colour among its 3 × 3
// neighbours within the picture (rounded half up). Error (PictureRefused) for another format
// or data shorter than the picture.
ZEPRIN_API Image imageFromFrame(std::span<const std::uint8_t> data, int width, int height, std::uint32_t pixelFormat,
                                std::ptrdiff_t rowBytes = 0);

// A frame delivered by a camera.
struct Frame {
    Image image;
    std::uint64_t id = 0;         // the camera's frame id
    std::uint64_t timestamp = 0;  // the camera's time stamp, nanoseconds
    // Frames passed over since the previous one next() returned: complete ones that this newer
    // one replaced (next() hands out the newest frame), and those the stream had to drop
    // because every buffer was still taken.
    std::uint64_t skipped = 0;
};

// One camera, open from construction to destruction. Not shared between threads.
class ZEPRIN_API Camera {
public:
    // Opens the camera. Error when there is no such camera, or when another program (or
    // another connection of this one) already controls it: a GigE Vision camera takes orders
    // from one controller at a time.
    explicit Camera(const std::string& id);
    ~Camera();
    Camera(Camera&&) noexcept;
    Camera& operator=(Camera&&) noexcept;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    CameraInfo info() const;

    // Settings for the next start(); Error when the camera refuses them. A pixel format that
    // imageFromFrame does not convert is refused here, or at start() when it is the camera's.
    void setPixelFormat(const std::string& name);
    void setExposure(double microseconds);
    void setGain(double decibels);
    // Only this part of the sensor, in sensor pixels from its top left.
    void setRegion(int x, int y, int width, int height);
    // Frames only on a trigger: source "Software" (one frame for each trigger()) or one of the
    // camera's input lines ("Line1"); empty for frames as fast as the camera goes (the
    // default). Error, naming the camera's sources, when it has no such source.
    void setTrigger(const std::string& source);
    // Fires the software trigger: the camera takes one frame. Error when it refuses.
    void trigger();

    // Starts acquiring continuously.
    void start();
    // The newest complete frame, waiting at most timeout for one; nullopt when none came.
    // Frames that arrive incomplete or whose data does not fit their format are counted
    // (incompleteFrames) and never returned.
    std::optional<Frame> next(std::chrono::milliseconds timeout);
    void stop();

    std::uint64_t incompleteFrames() const;

    // The camera stopped answering (its cable pulled, its power off): no frame will come, and
    // it has to be opened again, as a new Camera.
    bool lost() const;

    // The camera's ArvCamera, for GenICam features this class does not cover. It stays the
    // Camera's: valid while the Camera lives, never to be released by the caller.
    void* aravisCamera() const;

    struct State;  // the library's own

private:
    std::unique_ptr<State> m_state;
};

}  // namespace zeprin
