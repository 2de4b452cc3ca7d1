// Cameras through Aravis: the list of cameras found and one camera's continuous acquisition,
// its frames handed out as Images.
#include <arv.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <utility>

#include "zeprin/camera.h"

namespace zeprin {
namespace {

// Aravis keeps one list of devices per process, and its calls on it are not safe from
// several threads at once.
std::mutex& systemMutex() {
    static std::mutex m;
    return m;
}

std::string text(const char* s) { return s ? s : ""; }

// Throws the Error for a failed call, its message after what was being done.
void check(GError* error, const std::string& doing) {
    if (!error) return;
    const std::string why = doing + ": " + text(error->message);
    g_error_free(error);
    throw Error(why);
}

// Buffers for the stream: one held for next(), one being converted, the others free for frames
// arriving meanwhile.
constexpr int kBuffers = 4;

}  // namespace

std::vector<CameraInfo> listCameras() {
    std::lock_guard lock(systemMutex());
    arv_update_device_list();
    std::vector<CameraInfo> cameras;
    const unsigned n = arv_get_n_devices();
    for (unsigned i = 0; i < n; ++i) {
        cameras.push_back({text(arv_get_device_id(i)), text(arv_get_device_vendor(i)), text(arv_get_device_model(i)),
                           text(arv_get_device_serial_nbr(i)), text(arv_get_device_protocol(i)),
                           text(arv_get_device_address(i))});
    }
    return cameras;
}

void enableFakeCamera() {
    std::lock_guard lock(systemMutex());
    arv_enable_interface("Fake");
}

struct Camera::State {
    std::string id;
    ArvCamera* camera = nullptr;
    ArvStream* stream = nullptr;
    std::atomic<bool> lost{false};  // set from Aravis's own thread

    // While acquiring, a thread takes each buffer the stream fills as it comes and keeps only
    // the newest complete one for next(), handing the others straight back to the stream: so
    // the stream never runs out of buffers and next() gets the newest frame, not the oldest.
    std::thread puller;
    std::atomic<bool> pulling{false};
    std::mutex mutex;  // guards what follows
    std::condition_variable arrived;
    ArvBuffer* newest = nullptr;
    std::uint64_t incomplete = 0;
    std::uint64_t skipped = 0;
    guint64 underruns = 0;  // the stream's count of frames dropped for want of a free buffer

    static void controlLost(ArvDevice*, gpointer state) { static_cast<State*>(state)->lost = true; }

    void pull() {
        while (pulling) {
            ArvBuffer* b = arv_stream_timeout_pop_buffer(stream, 100000);
            if (!b) continue;
            std::lock_guard lock(mutex);
            if (arv_buffer_get_status(b) != ARV_BUFFER_STATUS_SUCCESS) {
                ++incomplete;
                arv_stream_push_buffer(stream, b);
                continue;
            }
            if (newest) {
                ++skipped;
                arv_stream_push_buffer(stream, newest);
            }
            newest = b;
            arrived.notify_one();
        }
    }

    // Stops the acquisition and its thread and releases the stream; false with error when the
    // camera refused to stop.
    void halt(GError** error) {
        if (!stream) return;
        pulling = false;
        if (puller.joinable()) puller.join();
        arv_camera_stop_acquisition(camera, error);
        if (newest) arv_stream_push_buffer(stream, std::exchange(newest, nullptr));  // released with the stream
        g_object_unref(stream);
        stream = nullptr;
    }

    ~State() {
        if (camera) g_signal_handlers_disconnect_by_data(arv_camera_get_device(camera), this);
        GError* e = nullptr;
        halt(&e);
        g_clear_error(&e);
        if (camera) g_object_unref(camera);
    }

    // The frame in a complete buffer, or nullopt when its data does not fit its format.
    static std::optional<Frame> frameOf(ArvBuffer* b) {
        std::size_t size = 0;
        const void* data = arv_buffer_get_image_data(b, &size);
        Outcome<Image> image = attemptImage(data, size, b);
        if (!image) return std::nullopt;
        Frame f;
        f.image = *image;
        f.id = arv_buffer_get_frame_id(b);
        f.timestamp = arv_buffer_get_timestamp(b);
        return f;
    }

    static Outcome<Image> attemptImage(const void* data, std::size_t size, ArvBuffer* b) {
        Outcome<Image> o;
        if (!data || size == 0) return o;
        try {
            // A row may end in padding (GigE Vision's padding_x), after its pixels.
            const int width = arv_buffer_get_image_width(b);
            const ArvPixelFormat format = arv_buffer_get_image_pixel_format(b);
            gint paddingX = 0, paddingY = 0;
            arv_buffer_get_image_padding(b, &paddingX, &paddingY);
            const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * ARV_PIXEL_FORMAT_BIT_PER_PIXEL(format) / 8 + paddingX;
            o.value = imageFromFrame({static_cast<const std::uint8_t*>(data), size}, width,
                                     arv_buffer_get_image_height(b), format, rowBytes);
        } catch (const Error& e) {
            o.error = e.what();
        }
        return o;
    }
};

Camera::Camera(const std::string& id) : m_state(std::make_unique<State>()) {
    m_state->id = id;
    GError* e = nullptr;
    {
        std::lock_guard lock(systemMutex());
        m_state->camera = arv_camera_new(id.c_str(), &e);
    }
    if (!m_state->camera) {
        const std::string why = e ? text(e->message) : "not found";
        g_clear_error(&e);
        throw Error("camera " + id + " cannot be opened: " + why +
                    " (is it connected, and not held by another program?)");
    }
    g_clear_error(&e);
    // Aravis opens a GigE Vision camera that another program controls all the same, only
    // watching: every setting would then time out one by one. Refused instead.
    ArvDevice* device = arv_camera_get_device(m_state->camera);
    if (ARV_IS_GV_DEVICE(device) && !arv_gv_device_is_controller(ARV_GV_DEVICE(device))) {
        g_object_unref(std::exchange(m_state->camera, nullptr));
        throw Error("camera " + id + " is in use: another program controls it; close that program (or end its "
                    "acquisition) and try again");
    }
    g_signal_connect(device, "control-lost", G_CALLBACK(State::controlLost), m_state.get());
}

Camera::~Camera() = default;
Camera::Camera(Camera&&) noexcept = default;
Camera& Camera::operator=(Camera&&) noexcept = default;

CameraInfo Camera::info() const {
    CameraInfo i;
    i.id = m_state->id;
    ArvDevice* d = arv_camera_get_device(m_state->camera);
    GError* e = nullptr;
    i.vendor = text(arv_camera_get_vendor_name(m_state->camera, &e));
    g_clear_error(&e);
    i.model = text(arv_camera_get_model_name(m_state->camera, &e));
    g_clear_error(&e);
    i.serial = text(arv_camera_get_device_serial_number(m_state->camera, &e));
    g_clear_error(&e);
    i.interface = ARV_IS_GV_DEVICE(d) ? "GigEVision" : ARV_IS_UV_DEVICE(d) ? "USB3Vision" : "Fake";
    return i;
}

void Camera::setPixelFormat(const std::string& name) {
    const std::optional<PixelFormat> f = pixelFormatByName(name);
    if (!f) {
        std::string why = "pixel format " + name + " cannot be measured; the formats taken are";
        for (const char* n : {"Mono8", "Mono10", "Mono12", "Mono16", "RGB8", "BGR8", "BayerGR8", "BayerRG8",
                              "BayerGB8", "BayerBG8"})
            why += std::string(" ") + n;
        throw Error(why);
    }
    GError* e = nullptr;
    arv_camera_set_pixel_format(m_state->camera, static_cast<ArvPixelFormat>(*f), &e);
    check(e, "camera " + m_state->id + " refuses the pixel format " + name);
}

void Camera::setExposure(double microseconds) {
    GError* e = nullptr;
    arv_camera_set_exposure_time(m_state->camera, microseconds, &e);
    check(e, "camera " + m_state->id + " refuses the exposure time " + std::to_string(microseconds) + " µs");
}

void Camera::setGain(double decibels) {
    GError* e = nullptr;
    arv_camera_set_gain(m_state->camera, decibels, &e);
    check(e, "camera " + m_state->id + " refuses the gain " + std::to_string(decibels) + " dB");
}

void Camera::setRegion(int x, int y, int width, int height) {
    GError* e = nullptr;
    arv_camera_set_region(m_state->camera, x, y, width, height, &e);
    check(e, "camera " + m_state->id + " refuses the region");
}

void Camera::setTrigger(const std::string& source) {
    ArvCamera* camera = m_state->camera;
    const std::string& id = m_state->id;
    GError* e = nullptr;
    if (source.empty()) {
        arv_camera_clear_triggers(camera, &e);
        check(e, "camera " + id + " refuses to run without a trigger");
        return;
    }
    guint n = 0;
    const char** sources = arv_camera_dup_available_trigger_sources(camera, &n, &e);
    check(e, "camera " + id + " tells no trigger sources");
    std::string names;
    bool found = false;
    for (guint i = 0; i < n; ++i) {
        found = found || source == sources[i];
        names += (i ? ", " : "") + text(sources[i]);
    }
    g_free(sources);
    if (!found)
        throw Error("camera " + id + " has no trigger source " + source + " (" +
                    (names.empty() ? std::string("it has none") : "it has " + names) + ")");
    arv_camera_set_trigger(camera, source.c_str(), &e);
    check(e, "camera " + id + " refuses the trigger source " + source);
}

void Camera::trigger() {
    GError* e = nullptr;
    arv_camera_software_trigger(m_state->camera, &e);
    check(e, "camera " + m_state->id + " refuses the software trigger");
}

void Camera::start() {
    State& s = *m_state;
    if (s.stream) return;
    GError* e = nullptr;
    const ArvPixelFormat format = arv_camera_get_pixel_format(s.camera, &e);
    check(e, "camera " + s.id + " tells no pixel format");
    if (pixelFormatName(format).empty()) {
        GError* e2 = nullptr;
        const std::string name = text(arv_camera_get_pixel_format_as_string(s.camera, &e2));
        g_clear_error(&e2);
        throw Error("camera " + s.id + " sends " + (name.empty() ? "an unknown pixel format" : name) +
                    ", which cannot be measured: choose Mono8, Mono10, Mono12, Mono16, RGB8, BGR8 or a Bayer 8-bit format");
    }
    arv_camera_set_acquisition_mode(s.camera, ARV_ACQUISITION_MODE_CONTINUOUS, &e);
    check(e, "camera " + s.id + " refuses continuous acquisition");
    const gint payload = arv_camera_get_payload(s.camera, &e);
    check(e, "camera " + s.id + " tells no frame size");
    s.stream = arv_camera_create_stream(s.camera, nullptr, nullptr, &e);
    if (!s.stream) {
        const std::string why = e ? text(e->message) : "no stream";
        g_clear_error(&e);
        throw Error("camera " + s.id + " cannot stream: " + why + " (is another program acquiring from it?)");
    }
    for (int i = 0; i < kBuffers; ++i) arv_stream_push_buffer(s.stream, arv_buffer_new(payload, nullptr));
    s.underruns = 0;
    arv_camera_start_acquisition(s.camera, &e);
    if (e) {
        g_object_unref(s.stream);
        s.stream = nullptr;
        check(e, "camera " + s.id + " does not start");
    }
    s.pulling = true;
    s.puller = std::thread([&s] { s.pull(); });
}

std::optional<Frame> Camera::next(std::chrono::milliseconds timeout) {
    State& s = *m_state;
    if (!s.stream) throw Error("camera " + s.id + " is not started");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (!s.arrived.wait_until(lock, deadline, [&] { return s.newest != nullptr; })) return std::nullopt;
        ArvBuffer* b = std::exchange(s.newest, nullptr);
        lock.unlock();
        std::optional<Frame> frame = State::frameOf(b);
        arv_stream_push_buffer(s.stream, b);
        // Frames that came while every buffer was taken were dropped by the stream: passed over too.
        guint64 completed = 0, failures = 0, underruns = 0;
        arv_stream_get_statistics(s.stream, &completed, &failures, &underruns);
        lock.lock();
        s.skipped += underruns - std::exchange(s.underruns, underruns);
        if (!frame) {
            ++s.incomplete;
            continue;
        }
        frame->skipped = std::exchange(s.skipped, 0);
        return frame;
    }
}

void Camera::stop() {
    GError* e = nullptr;
    m_state->halt(&e);
    check(e, "camera " + m_state->id + " does not stop");
}

std::uint64_t Camera::incompleteFrames() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->incomplete;
}

bool Camera::lost() const { return m_state->lost; }

void* Camera::aravisCamera() const { return m_state->camera; }

}  // namespace zeprin
