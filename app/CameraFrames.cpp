/*
 * Hands over camera frames as 24-bit bitmap bytes, named by camera id and frame number. With
 * ZEPRIN_HAS_CAMERAS, the constructor starts the camera and next takes frames from it. Otherwise
 * the same functions are defined without one, and the constructor throws.
 */
#include "app/CameraFrames.h"

#include <stdexcept>

#include "formats/BitmapEncode.h"

#ifdef ZEPRIN_HAS_CAMERAS
#include "zeprin/camera.h"
#endif

namespace zeprin::internal {

#ifdef ZEPRIN_HAS_CAMERAS

bool camerasBuilt() { return true; }

namespace {
// Called while Impl's camera is being initialised, so the fake camera is enabled before it is
// opened.
const std::string& listed(const std::string& id) {
    if (id == "Fake_1") enableFakeCamera();
    return id;
}
}  // namespace

struct CameraFrames::Impl {
    explicit Impl(const std::string& id) : id(id), camera(listed(id)) {}
    std::string id;
    Camera camera;
};

CameraFrames::CameraFrames(const std::string& id) : m_impl(std::make_unique<Impl>(id)) { m_impl->camera.start(); }

std::optional<CameraPicture> CameraFrames::next(std::chrono::milliseconds timeout) {
    std::optional<Frame> f = m_impl->camera.next(timeout);
    if (!f) return std::nullopt;
    // The count arrives with a frame, so a timeout adds nothing.
    m_skipped += f->skipped;
    const int w = f->image.width(), h = f->image.height();
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 3);
    // Rows go bottom-up without padding: 640 pixels take 1920 bytes.
    f->image.copyBgr(rows.data(), static_cast<std::ptrdiff_t>(w) * 3, true);
    return CameraPicture{m_impl->id + " #" + std::to_string(f->id), encodeBitmap24(w, h, rows)};
}

std::uint64_t CameraFrames::broken() const { return m_impl->camera.incompleteFrames(); }
bool CameraFrames::lost() const { return m_impl->camera.lost(); }

#else

bool camerasBuilt() { return false; }

struct CameraFrames::Impl {};

CameraFrames::CameraFrames(const std::string&) { throw std::runtime_error("this program was built without cameras"); }
std::optional<CameraPicture> CameraFrames::next(std::chrono::milliseconds) { return std::nullopt; }
std::uint64_t CameraFrames::broken() const { return 0; }
bool CameraFrames::lost() const { return true; }

#endif

// Defined where Impl is complete, as unique_ptr needs to delete it.
CameraFrames::~CameraFrames() = default;

}  // namespace zeprin::internal
