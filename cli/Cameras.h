// zeprin-cli cameras: the GenICam cameras that can be opened, one per line or as JSON Lines;
// zeprin-cli live: a camera's frames measured as they come (Live.h).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#ifdef ZEPRIN_HAS_CAMERAS
#include "zeprin/camera.h"
#endif

namespace zeprin::internal {

// The commands' usage and help, for zeprin-cli's own.
extern const char* const kCamerasUsage;
extern const char* const kLiveUsage;
extern const char* const kCamerasHelp;

// Runs "cameras" (args[0]); returns the exit status: 0 when a camera was listed, 1 when none
// was found, 2 for bad usage or a zeprin-cli built without cameras.
int camerasCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Runs "live" (args[0]); returns the exit status as watch does (Live.h); 2 also for a
// zeprin-cli built without cameras.
int liveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

#ifdef ZEPRIN_HAS_CAMERAS
// Writes the list: with json one object per camera (id, vendor, model, serial, interface,
// address), else a header line and one tab-separated line per camera. None: a message on err
// and 1.
int writeCameraList(const std::vector<CameraInfo>& cameras, bool json, std::ostream& out, std::ostream& err);
#endif

}  // namespace zeprin::internal
