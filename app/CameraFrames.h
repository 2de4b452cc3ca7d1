// The desktop's camera: the one chosen in the settings, opened and acquiring while frames are
// taken from it, each frame handed over as the bytes of a 24-bit bitmap file for the record's
// image slot. Without cameras in the build, every camera is unavailable.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zeprin::internal {

// Whether this program was built with cameras.
bool camerasBuilt();

struct CameraPicture {
    std::string name;                 // "ID #frame", as the list of results shows it
    std::vector<std::uint8_t> bitmap;  // a 24-bit bitmap file's bytes
};

class CameraFrames {
public:
    // Opens the camera and starts acquiring; std::runtime_error with the reason when it cannot
    // (none such, in use elsewhere, no cameras in the build). The id "Fake_1" is Aravis's
    // simulated camera.
    explicit CameraFrames(const std::string& id);
    ~CameraFrames();
    CameraFrames(const CameraFrames&) = delete;
    CameraFrames& operator=(const CameraFrames&) = delete;

    // The newest frame, waiting at most timeout; nullopt when none came.
    std::optional<CameraPicture> next(std::chrono::milliseconds timeout);
    // Frames passed over for newer ones, and broken frames, since opening.
    std::uint64_t skipped() const { return m_skipped; }
    std::uint64_t broken() const;
    // The camera stopped answering: nothing more will come.
    bool lost() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::uint64_t m_skipped = 0;
};

}  // namespace zeprin::internal
