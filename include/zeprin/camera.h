// Pictures straight from GenICam cameras (GigE Vision, USB3 Vision) through Aravis, as
// zeprin::Image frames that Workspace::measure takes. Installed, and its functions in the
// library, where the library was built with cameras (ZEPRIN_CAMERAS and Aravis 0.8 found).
//
//   zeprin::Camera cam(zeprin::listCameras().at(0).id);
//   cam.start();
//   while (auto f = cam.next(std::chrono::seconds(1))) measure(f->image), f->id, f->timestamp ...
//   cam.stop();
//
// LiveCamera keeps one acquiring through losses: opened again with its settings when it comes
// back, the loss told as CameraLost.
#pragma once

#include <array>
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
    // Frames that arrived incomplete (packets lost on the way, data short of the picture) since
    // the previous one next() returned: counted, never handed out.
    std::uint64_t incomplete = 0;
};

// One camera, open from construction to destruction. Not shared between threads.
class ZEPRIN_API Camera {
public:
    // Opens the camera. Error when there is no such camera, or when another program (or
    // another connection of this one) already controls it: a GigE Vision camera takes orders
    // from one controller at a time. A GigE Vision camera is used through the interface whose
    // network holds its address, as when it is opened by the address itself: opened by its id,
    // Aravis takes the interface whose search it answered last, which on a host with several
    // interfaces may be one it cannot stream to (it is then opened again by its address).
    explicit Camera(const std::string& id);
    ~Camera();
    Camera(Camera&&) noexcept;
    Camera& operator=(Camera&&) noexcept;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Its id as opened, vendor, model, serial, interface and (GigE Vision) address.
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
    // default: the camera's trigger mode is switched off, whatever an earlier program left
    // on). Error, naming the camera's sources, when it has no such source.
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
    // it has to be opened again, as a new Camera. While acquiring, a camera that has sent
    // nothing for half a second is asked whether it is still there (a GigE Vision camera by a
    // read of its control register, four tries a quarter of a second apart): one that does
    // not answer is lost within about two seconds of its last frame, whatever its trigger.
    bool lost() const;

    // The camera's ArvCamera, for GenICam features this class does not cover. It stays the
    // Camera's: valid while the Camera lives, never to be released by the caller.
    void* aravisCamera() const;

    struct State;  // the library's own

private:
    std::unique_ptr<State> m_state;
};

// What a camera is set to each time LiveCamera opens it.
struct CameraSettings {
    std::string pixelFormat;               // empty: as the camera is
    std::optional<double> exposure;        // µs
    std::optional<double> gain;            // dB
    std::optional<std::array<int, 4>> region;  // x, y, width, height
    // "Software", a line ("Line1"), or empty: free-running, the trigger mode switched off.
    std::string trigger;
};

// The camera was lost; LiveCamera opens it again at the calls after the one that threw this.
class ZEPRIN_API CameraLost : public Error {
public:
    explicit CameraLost(const std::string& why);
};

// A camera kept in use through losses. It is opened, set and (once started) acquiring; when it
// is lost (Camera::lost), next() throws CameraLost once, and the calls after it open it again
// with the same settings, one attempt every retry interval (by its id, found anew, so a camera
// that comes back at another address is found there), starting it again when it was started.
// With the Software trigger, next() fires one for each frame it waits for, again when that
// frame has not come within 2 s. Not shared between threads.
class ZEPRIN_API LiveCamera {
public:
    // Opens and sets the camera; Error when it cannot be opened or refuses a setting.
    LiveCamera(std::string id, CameraSettings settings,
               std::chrono::milliseconds retry = std::chrono::seconds(1));
    ~LiveCamera();
    LiveCamera(const LiveCamera&) = delete;
    LiveCamera& operator=(const LiveCamera&) = delete;

    void start();
    void stop();
    // Releases the camera (another program, or another LiveCamera, may open it at once);
    // next() is then an Error. Done by the destructor too.
    void close();

    // The newest complete frame within timeout, or nullopt; while the camera is lost, nullopt
    // after at most timeout (an attempt to open it may take a second beyond). CameraLost as
    // above; Error when not started or closed. A Software trigger that the camera refuses is
    // fired again at the next call (trouble() says why meanwhile).
    std::optional<Frame> next(std::chrono::milliseconds timeout);
    // Why no frame can come now although the camera is there (the Software trigger refused),
    // or empty.
    const std::string& trouble() const;

    // Open now (not lost, not closed).
    bool connected() const;
    // How many times it was opened again after a loss.
    std::uint64_t reconnections() const;
    // Frames that arrived incomplete, over every opening.
    std::uint64_t incompleteFrames() const;
    // The camera as open now, or nullptr while it is lost or closed.
    Camera* camera();
    const std::string& id() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zeprin
