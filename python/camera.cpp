// zeprin.Camera's C++ side: a camera of the library kept through losses (LiveCamera), its
// frames as NumPy arrays; zeprin.CameraLost.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "zeprin/camera.h"

namespace py = pybind11;

namespace zeprin::internal {
namespace {

// A frame's pixels as height x width x 3 uint8 (blue, green, red), rows top-down.
py::array_t<std::uint8_t> arrayOf(const Image& image) {
    const auto h = static_cast<py::ssize_t>(image.height()), w = static_cast<py::ssize_t>(image.width());
    py::array_t<std::uint8_t> a({h, w, py::ssize_t{3}});
    // The new array is contiguous, so its rows lie exactly w * 3 bytes apart.
    image.copyBgr(a.mutable_data(), static_cast<std::ptrdiff_t>(w) * 3, false);
    return a;
}

py::dict infoDict(const CameraInfo& c) {
    py::dict d;
    d["id"] = c.id;
    d["vendor"] = c.vendor;
    d["model"] = c.model;
    d["serial"] = c.serial;
    d["interface"] = c.interface;
    d["address"] = c.address;
    return d;
}

}  // namespace

// Needs the module's Error attribute to exist already, because CameraLost is derived from it.
void bindCameras(py::module_& m) {
    m.def(
        "list_cameras",
        [](bool fake) {
            if (fake) enableFakeCamera();
            std::vector<CameraInfo> cameras;
            {
                // The GIL is released for the library's search alone; the block ends before the
                // Python list is built, which needs the GIL again.
                py::gil_scoped_release nogil;
                cameras = listCameras();
            }
            py::list out;
            for (const CameraInfo& c : cameras) out.append(infoDict(c));
            return out;
        },
        py::arg("fake") = false, "See zeprin.list_cameras.");

    // zeprin.CameraLost, a zeprin.Error; tried before the module's own translation of Error.
    static py::handle lostType =
        py::exception<CameraLost>(m, "CameraLost", m.attr("Error").ptr()).release();
    // Any exception other than CameraLost leaves the lambda again, and pybind11 hands it to the
    // translators registered earlier.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const CameraLost& e) {
            PyErr_SetString(lostType.ptr(), e.what());
        }
    });

    using Region = std::optional<std::array<int, 4>>;
    // The Python object owns its LiveCamera through the unique_ptr. start, stop and close release
    // the GIL, so other Python threads can run meanwhile.
    py::class_<LiveCamera, std::unique_ptr<LiveCamera>>(m, "Camera", "See zeprin.Camera.")
        .def(py::init([](const std::string& id, bool fake, std::optional<std::string> pixelFormat,
                         std::optional<double> exposure, std::optional<double> gain, Region region) {
                 if (fake) enableFakeCamera();
                 CameraSettings s;
                 // An omitted pixel format becomes an empty string, while exposure, gain and
                 // region stay unset optionals.
                 s.pixelFormat = pixelFormat.value_or("");
                 s.exposure = exposure;
                 s.gain = gain;
                 s.region = region;
                 // The arguments are C++ values by now, so the camera can be constructed without
                 // the GIL.
                 py::gil_scoped_release nogil;
                 return std::make_unique<LiveCamera>(id, s);
             }),
             py::arg("id"), py::arg("fake") = false, py::arg("pixel_format") = py::none(),
             py::arg("exposure") = py::none(), py::arg("gain") = py::none(), py::arg("region") = py::none())
        .def("start", &LiveCamera::start, py::call_guard<py::gil_scoped_release>())
        .def("stop", &LiveCamera::stop, py::call_guard<py::gil_scoped_release>())
        .def("close", &LiveCamera::close, py::call_guard<py::gil_scoped_release>())
        .def(
            "next",
            [](LiveCamera& c, double seconds) -> py::object {
                // Declared outside the block so that the frame outlives the wait: waiting runs
                // without the GIL, but making the array and the tuple needs it.
                std::optional<Frame> f;
                {
                    py::gil_scoped_release nogil;
                    // Fractions of a millisecond are cut off: 0.25 s waits 250 ms, 0.0004 s
                    // becomes 0.
                    f = c.next(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
                }
                if (!f) return py::none();
                return py::make_tuple(arrayOf(f->image), f->id, f->timestamp, f->skipped);
            },
            py::arg("timeout"), "(array, frame id, time stamp in ns, skipped) or None after timeout seconds")
        .def_property_readonly("incomplete_frames", &LiveCamera::incompleteFrames)
        .def_property_readonly("connected", &LiveCamera::connected)
        .def_property_readonly("reconnections", &LiveCamera::reconnections)
        .def_property_readonly("info", [](LiveCamera& c) {
            // Without an open camera only the id is filled in; the other entries keep CameraInfo's
            // defaults, so the dict has the same keys either way.
            if (Camera* open = c.camera()) return infoDict(open->info());
            CameraInfo i;
            i.id = c.id();
            return infoDict(i);
        });
}

}  // namespace zeprin::internal
