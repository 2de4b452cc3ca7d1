// Cameras through Aravis: the list of cameras found and one camera's continuous acquisition,
// its frames handed out as Images.
#include <arpa/inet.h>
#include <arv.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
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

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After this long without a frame (complete or not) the camera is asked whether it is still
// there, and again each time as long again passes; a GigE Vision camera gets kProbeTries
// reads of its control register, each waited for kProbeWait.
constexpr auto kQuietBeforeProbe = 500ms;
constexpr int kProbeTries = 4;
constexpr int kProbeWaitMs = 250;

// An IPv4 socket address's host (network order); 0 for another kind.
in_addr_t addressOf(GSocketAddress* socketAddress) {
    if (!socketAddress || !G_IS_INET_SOCKET_ADDRESS(socketAddress)) return 0;
    GInetAddress* a = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(socketAddress));
    in_addr_t v = 0;
    if (a && g_inet_address_get_family(a) == G_SOCKET_FAMILY_IPV4) std::memcpy(&v, g_inet_address_to_bytes(a), sizeof v);
    return v;
}

std::string addressText(in_addr_t a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// The address of this host's interface whose network holds the device's address, as Aravis
// picks one for a camera opened by its address; 0 when no interface's network holds it.
in_addr_t interfaceFor(in_addr_t device) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    in_addr_t found = 0;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const in_addr_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        const in_addr_t m = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        if ((a & m) == (device & m)) found = a;
    }
    freeifaddrs(list);
    return found;
}

// Whether a GigE Vision camera answers on its control port: a read of its control channel
// privilege register (GVCP READREG, which the protocol allows any host while another one
// controls the camera), sent from the interface the camera is used through. Any answer to it
// counts, a refusal too.
bool gigeAnswers(in_addr_t interfaceAddress, in_addr_t deviceAddress) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // nothing known: not taken for a loss
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = interfaceAddress;
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_port = htons(3956);
    device.sin_addr.s_addr = deviceAddress;
    bool answered = false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
        for (int t = 0; t < kProbeTries && !answered; ++t) {
            const std::uint16_t id = static_cast<std::uint16_t>(0x7a00 + t);
            // Key 0x42, flags: acknowledge; command READREG (0x0080); 4 bytes: the register
            // 0x0A00 (CCP).
            const std::array<std::uint8_t, 12> cmd = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04,
                                                      static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                                                      0x00, 0x00, 0x0a, 0x00};
            if (::sendto(fd, cmd.data(), cmd.size(), 0, reinterpret_cast<sockaddr*>(&device), sizeof device) < 0) {
                ::usleep(kProbeWaitMs * 1000);
                continue;
            }
            const auto until = Clock::now() + std::chrono::milliseconds(kProbeWaitMs);
            for (auto now = Clock::now(); now < until && !answered; now = Clock::now()) {
                pollfd p{fd, POLLIN, 0};
                const int wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
                if (::poll(&p, 1, wait) <= 0) break;
                std::array<std::uint8_t, 64> ack{};
                const ssize_t n = ::recv(fd, ack.data(), ack.size(), 0);
                // status, answer READREG_ACK (0x0081), length, the command's id
                answered = n >= 8 && ack[2] == 0x00 && ack[3] == 0x81 && ack[6] == cmd[6] && ack[7] == cmd[7];
            }
        }
    } else {
        answered = true;  // the interface went away with its address: told by Aravis's own check
    }
    ::close(fd);
    return answered;
}

}  // namespace

CameraLost::CameraLost(const std::string& why) : Error(why) {}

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
    std::atomic<bool> lost{false};  // set from Aravis's own thread, or by the puller
    in_addr_t interfaceAddress = 0, deviceAddress = 0;  // a GigE Vision camera's

    // While acquiring, a thread takes each buffer the stream fills as it comes and keeps only
    // the newest complete one for next(), handing the others straight back to the stream: so
    // the stream never runs out of buffers and next() gets the newest frame, not the oldest.
    std::thread puller;
    std::atomic<bool> pulling{false};
    std::mutex mutex;  // guards what follows
    std::condition_variable arrived;
    ArvBuffer* newest = nullptr;
    std::uint64_t incomplete = 0;
    std::uint64_t incompleteHanded = 0;  // as the last frame next() returned knew it
    std::uint64_t skipped = 0;
    guint64 underruns = 0;  // the stream's count of frames dropped for want of a free buffer

    static void controlLost(ArvDevice*, gpointer state) {
        State* s = static_cast<State*>(state);
        {
            std::lock_guard lock(s->mutex);
            s->lost = true;
        }
        s->arrived.notify_all();
    }

    // Whether the camera still answers. Cameras other than GigE Vision ones are asked through
    // Aravis (a USB3 Vision camera that is gone fails at once); the simulated one always is.
    bool answers() {
        ArvDevice* device = arv_camera_get_device(camera);
        if (ARV_IS_GV_DEVICE(device)) return !deviceAddress || gigeAnswers(interfaceAddress, deviceAddress);
        if (!ARV_IS_UV_DEVICE(device)) return true;
        guint32 value = 0;
        GError* e = nullptr;
        const bool ok = arv_device_read_register(device, 0, &value, &e);
        g_clear_error(&e);
        return ok;
    }

    void pull() {
        Clock::time_point lastHeard = Clock::now(), lastAsked = lastHeard;
        while (pulling) {
            ArvBuffer* b = arv_stream_timeout_pop_buffer(stream, 100000);
            if (!b) {
                const auto now = Clock::now();
                if (!lost && now - lastHeard >= kQuietBeforeProbe && now - lastAsked >= kQuietBeforeProbe) {
                    if (!answers()) controlLost(nullptr, this);
                    lastAsked = Clock::now();
                }
                continue;
            }
            lastHeard = Clock::now();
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
        if (!lost) arv_camera_stop_acquisition(camera, error);  // a lost one would only time out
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
    if (ARV_IS_GV_DEVICE(device)) {
        m_state->interfaceAddress = addressOf(arv_gv_device_get_interface_address(ARV_GV_DEVICE(device)));
        m_state->deviceAddress = addressOf(arv_gv_device_get_device_address(ARV_GV_DEVICE(device)));
        // Opened by its id through an interface whose network does not hold the camera's
        // address: opened again by the address, through the interface that reaches it.
        const in_addr_t through = interfaceFor(m_state->deviceAddress);
        if (through && m_state->interfaceAddress && through != m_state->interfaceAddress) {
            g_object_unref(std::exchange(m_state->camera, nullptr));
            const std::string address = addressText(m_state->deviceAddress);
            {
                std::lock_guard lock(systemMutex());
                m_state->camera = arv_camera_new(address.c_str(), &e);
            }
            if (!m_state->camera) {
                const std::string why = e ? text(e->message) : "not found";
                g_clear_error(&e);
                throw Error("camera " + id + " cannot be opened at its address " + address + ": " + why);
            }
            device = arv_camera_get_device(m_state->camera);
            if (!ARV_IS_GV_DEVICE(device) || !arv_gv_device_is_controller(ARV_GV_DEVICE(device))) {
                g_object_unref(std::exchange(m_state->camera, nullptr));
                throw Error("camera " + id + " is in use: another program controls it; close that program (or end "
                            "its acquisition) and try again");
            }
            m_state->interfaceAddress = addressOf(arv_gv_device_get_interface_address(ARV_GV_DEVICE(device)));
        }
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
    if (m_state->deviceAddress) i.address = addressText(m_state->deviceAddress);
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
        // A camera without triggers runs free already.
        const bool triggers = arv_camera_is_feature_available(camera, "TriggerMode", &e);
        g_clear_error(&e);
        if (!triggers) return;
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
        if (!s.arrived.wait_until(lock, deadline, [&] { return s.newest != nullptr || s.lost; })) return std::nullopt;
        if (!s.newest) return std::nullopt;  // lost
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
        frame->incomplete = s.incomplete - std::exchange(s.incompleteHanded, s.incomplete);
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

namespace {

// Whether a camera named by its IPv4 address answers there; true for other ids, which
// Aravis's own search finds or not within a second.
bool present(const std::string& id) {
    in_addr device{};
    if (inet_pton(AF_INET, id.c_str(), &device) != 1) return true;
    const in_addr_t through = interfaceFor(device.s_addr);
    return !through || gigeAnswers(through, device.s_addr);
}

constexpr auto kRetrigger = 2s;
constexpr auto kTriggerRetry = 200ms;

}  // namespace

struct LiveCamera::Impl {
    std::string id;
    CameraSettings settings;
    std::chrono::milliseconds retry;
    std::unique_ptr<Camera> camera;
    bool started = false;
    bool closed = false;
    Clock::time_point nextTry{};
    std::uint64_t incompleteBefore = 0;  // over the openings before this one
    std::uint64_t reconnections = 0;
    bool asked = false;  // a software trigger fired, its frame not yet here
    Clock::time_point askedAt{};
    std::string trouble;
    // A lost camera is let go of beside the caller: Aravis's goodbyes to a camera that is
    // gone wait for answers that never come.
    std::thread reaper;

    std::unique_ptr<Camera> open() const {
        auto c = std::make_unique<Camera>(id);
        if (settings.region) c->setRegion((*settings.region)[0], (*settings.region)[1], (*settings.region)[2],
                                          (*settings.region)[3]);
        if (!settings.pixelFormat.empty()) c->setPixelFormat(settings.pixelFormat);
        if (settings.exposure) c->setExposure(*settings.exposure);
        if (settings.gain) c->setGain(*settings.gain);
        c->setTrigger(settings.trigger);
        return c;
    }

    void release(std::unique_ptr<Camera> c) {
        if (reaper.joinable()) reaper.join();
        reaper = std::thread([gone = std::move(c)]() mutable { gone.reset(); });
    }

    ~Impl() {
        if (reaper.joinable()) reaper.join();
    }
};

LiveCamera::LiveCamera(std::string id, CameraSettings settings, std::chrono::milliseconds retry)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->id = std::move(id);
    m_impl->settings = std::move(settings);
    m_impl->retry = retry;
    m_impl->camera = m_impl->open();
}

LiveCamera::~LiveCamera() = default;

void LiveCamera::start() {
    Impl& m = *m_impl;
    if (m.closed) throw Error("camera " + m.id + " is closed");
    m.started = true;
    m.asked = false;
    if (m.camera) m.camera->start();
}

void LiveCamera::stop() {
    Impl& m = *m_impl;
    m.started = false;
    if (m.camera && !m.camera->lost()) m.camera->stop();
}

void LiveCamera::close() {
    Impl& m = *m_impl;
    m.closed = true;
    m.started = false;
    if (m.camera) {
        m.incompleteBefore += m.camera->incompleteFrames();
        if (m.camera->lost()) m.release(std::move(m.camera));
        m.camera.reset();
    }
    if (m.reaper.joinable()) m.reaper.join();
}

std::optional<Frame> LiveCamera::next(std::chrono::milliseconds timeout) {
    Impl& m = *m_impl;
    if (m.closed) throw Error("camera " + m.id + " is closed");
    if (!m.started) throw Error("camera " + m.id + " is not started");
    if (m.camera && m.camera->lost()) {
        m.incompleteBefore += m.camera->incompleteFrames();
        m.release(std::move(m.camera));
        m.nextTry = Clock::now() + m.retry;
        throw CameraLost("camera " + m.id + " is lost: it no longer answers (its cable, its power?)");
    }
    if (!m.camera) {
        const auto now = Clock::now();
        if (now < m.nextTry) {
            std::this_thread::sleep_for(std::min<Clock::duration>(timeout, m.nextTry - now));
            return std::nullopt;
        }
        m.nextTry = now + m.retry;
        try {
            if (!present(m.id)) return std::nullopt;
            std::unique_ptr<Camera> c = m.open();
            c->start();
            m.camera = std::move(c);
        } catch (const Error&) {
            return std::nullopt;
        }
        ++m.reconnections;
        m.asked = false;
    }
    if (m.settings.trigger == "Software") {
        const auto now = Clock::now();
        if (!m.asked || now - m.askedAt >= kRetrigger) {
            try {
                m.camera->trigger();
                m.asked = true;
                m.askedAt = now;
                m.trouble.clear();
            } catch (const Error& e) {
                if (!m.camera->lost()) m.trouble = e.what();
                std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(timeout, kTriggerRetry));
                return std::nullopt;
            }
        }
    }
    std::optional<Frame> f = m.camera->next(timeout);
    if (f) m.asked = false;
    return f;
}

bool LiveCamera::connected() const { return m_impl->camera && !m_impl->camera->lost(); }

std::uint64_t LiveCamera::reconnections() const { return m_impl->reconnections; }

std::uint64_t LiveCamera::incompleteFrames() const {
    return m_impl->incompleteBefore + (m_impl->camera ? m_impl->camera->incompleteFrames() : 0);
}

Camera* LiveCamera::camera() { return m_impl->camera.get(); }

const std::string& LiveCamera::id() const { return m_impl->id; }

const std::string& LiveCamera::trouble() const { return m_impl->trouble; }

}  // namespace zeprin
