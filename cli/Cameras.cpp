/*
 * Answers the cameras command and holds the usage and help texts of both camera commands.
 * camerasCommand reads its own options, switches the simulated camera on if asked, and hands the
 * cameras found to writeCameraList, which writes the list or the no-camera message and gives the
 * exit status. A build without ZEPRIN_HAS_CAMERAS has no list: camerasCommand then ends with a
 * message and status 2, and so does the liveCommand defined here for such builds.
 */
#include "cli/Cameras.h"

#include <exception>
#include <ostream>

#include "formats/Json.h"

namespace zeprin::internal {

// The seven leading blanks line the text up under the first line of the general usage, which
// starts with "usage: ". camerasCommand skips six of them when it prints the line on its own, so
// the two must change together.
const char* const kCamerasUsage = "       zeprin-cli cameras [--json] [--fake]\n";
const char* const kLiveUsage =
    "       zeprin-cli live --camera ID (--params FILE | --templates T1.bmp T2.bmp) [--precise]\n"
    "                       [--min-score S] [--warn-score S] [--tolerance DX,DY] [--roi1 X,Y,W,H]\n"
    "                       [--roi2 X,Y,W,H] [--json | --csv] [--output LOG] [--frames N]\n"
    "                       [--exposure US] [--gain DB] [--pixel-format F]\n"
    "                       [--trigger off|software|line1] [--on-ng CMD] [--on-ng-timeout S]\n"
    "                       [--save-ng DIR] [--save-ng-max N] [--fake]\n";
const char* const kCamerasHelp =
    "  cameras [--json] [--fake]\n"
    "      The GenICam cameras (GigE Vision, USB3 Vision) that can be opened: id, vendor,\n"
    "      model, serial number, interface and address, tab-separated under a header line, or\n"
    "      with --json one object per camera with those keys. No camera: a message, status 1.\n"
    "      --fake       also Aravis's simulated camera, Fake_1, for trying without a camera\n"
    "  live --camera ID (--params FILE | --templates T1.bmp T2.bmp)\n"
    "      Measures the frames of the camera (its id as \"cameras\" lists it, or its address) as\n"
    "      they come, and writes each result as watch does, with the camera's \"frame\" id, its\n"
    "      \"timestamp\" in ns, the frames \"skipped\" before it and those that arrived\n"
    "      \"incomplete\" before it (lost packets: counted, never measured): the newest frame is\n"
    "      measured, those arriving meanwhile are passed over. On a terminal a status line\n"
    "      counts the frames measured, NG, skipped and incomplete. A camera that stops\n"
    "      answering is told within about two seconds and is an error row in the results; it\n"
    "      is opened again every second, and measuring goes on once it is back. Ctrl-C\n"
    "      (SIGINT) or SIGTERM ends the run after the frame in hand.\n"
    "      --frames N   stop after N results; a run that ends before them has status 1\n"
    "      --exposure US, --gain DB  the camera's exposure time (µs) and gain (dB)\n"
    "      --pixel-format F  Mono8, Mono10, Mono12, Mono16, RGB8, BGR8, BayerRG8, BayerGR8,\n"
    "                   BayerGB8 or BayerBG8 (the camera's own when not given)\n"
    "      --trigger off  frames as fast as the camera goes (the default): the camera's\n"
    "                   trigger mode is switched off first, whatever was left on\n"
    "      --trigger software  a frame taken only when asked for: one software trigger for\n"
    "                   each frame, fired when the one before is measured\n"
    "      --trigger line1  a frame taken on each trigger of the camera's input Line1; the\n"
    "                   run waits for them\n"
    "      --on-ng CMD  run CMD for each NG frame (needs --tolerance), as watch does, with\n"
    "                   ZEPRIN_CAMERA, ZEPRIN_FRAME and ZEPRIN_IMAGE (the kept picture, or\n"
    "                   empty) besides; --on-ng-timeout S as for watch\n"
    "      --save-ng DIR  keep each NG frame (needs --tolerance) as a 24-bit bitmap in DIR,\n"
    "                   frame-ID.bmp (frame-ID-1.bmp when taken), the picture as measured\n"
    "      --save-ng-max N  no more once DIR holds N of them, earlier runs' too (default 1000)\n"
    "      --fake       the camera may be Aravis's simulated one, Fake_1\n"
    "      --precise, --min-score, --warn-score, --tolerance, --roi1, --roi2, --json, --csv\n"
    "      and --output as for watch\n";

namespace {
// Used in builds without cameras alone, hence the attribute that keeps other builds free of an
// unused warning.
[[maybe_unused]] const char* const kNoCameras =
    "zeprin-cli: cameras are not available: this zeprin-cli was built without Aravis (ZEPRIN_CAMERAS)\n";
}

#ifdef ZEPRIN_HAS_CAMERAS

int writeCameraList(const std::vector<CameraInfo>& cameras, bool json, std::ostream& out, std::ostream& err) {
    // An empty list puts nothing on out, not even the header, so a reader of the table or of the
    // JSON lines gets no input.
    if (cameras.empty()) {
        err << "zeprin-cli: no camera found (GigE Vision cameras must be on this machine's network, USB3 Vision "
               "cameras plugged in and readable by this user)\n";
        return 1;
    }
    if (!json) out << "id\tvendor\tmodel\tserial\tinterface\taddress\n";
    for (const CameraInfo& c : cameras) {
        if (json) {
            // A new object for each camera keeps every output line complete JSON by itself.
            JsonObject j;
            j.addString("id", c.id);
            j.addString("vendor", c.vendor);
            j.addString("model", c.model);
            j.addString("serial", c.serial);
            j.addString("interface", c.interface);
            j.addString("address", c.address);
            out << j.str() << "\n";
        } else {
            out << c.id << '\t' << c.vendor << '\t' << c.model << '\t' << c.serial << '\t' << c.interface << '\t'
                << c.address << "\n";
        }
    }
    out.flush();
    return 0;
}

#endif

int camerasCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool json = false, fake = false;
    // args[0] is the command's own name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--fake") {
            fake = true;
        } else {
            // A word with a leading dash is told as an unknown option, another as an argument too
            // many. Options are read before the build is considered, so bad usage gets this
            // message with or without camera support.
            err << "zeprin-cli: " << (args[i].starts_with("-") ? "unknown option " : "cameras takes no argument ")
                << args[i] << "\nusage:" << (kCamerasUsage + 6);
            return 2;
        }
    }
#ifdef ZEPRIN_HAS_CAMERAS
    // Has to come before listCameras, or the simulated camera would be missing from the list.
    if (fake) enableFakeCamera();
    try {
        return writeCameraList(listCameras(), json, out, err);
    } catch (const std::exception& e) {
        // Turns a failure of the search into status 1 with a message that names the step; left to
        // runCli, it would be told without it.
        err << "zeprin-cli: the cameras cannot be listed: " << e.what() << "\n";
        return 1;
    }
#else
    (void)json, (void)fake, (void)out;
    err << kNoCameras;
    return 2;
#endif
}

#ifndef ZEPRIN_HAS_CAMERAS
// The arguments are not looked at: even a wrong option gets this message.
int liveCommand(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    err << kNoCameras;
    return 2;
}
#endif

}  // namespace zeprin::internal
