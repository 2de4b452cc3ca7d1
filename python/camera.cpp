// zeprin.Camera's C++ side: a camera of the library, its frames as NumPy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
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

void bindCameras(py::module_& m) {
    m.def(
        "list_cameras",
        [](bool fake) {
            if (fake) enableFakeCamera();
            std::vector<CameraInfo> cameras;
            {
                py::gil_scoped_release nogil;
                cameras = listCameras();
            }
            py::list out;
            for (const CameraInfo& c : cameras) out.append(infoDict(c));
            return out;
        },
        py::arg("fake") = false, "See zeprin.list_cameras.");
    py::class_<Camera>(m, "Camera", "See zeprin.Camera.")
        .def(py::init([](const std::string& id, bool fake) {
                 if (fake) enableFakeCamera();
                 py::gil_scoped_release nogil;
                 return Camera(id);
             }),
             py::arg("id"), py::arg("fake") = false)
        .def("set_pixel_format", &Camera::setPixelFormat, py::arg("name"))
        .def("set_exposure", &Camera::setExposure, py::arg("microseconds"))
        .def("set_gain", &Camera::setGain, py::arg("decibels"))
        .def("set_region", &Camera::setRegion, py::arg("x"), py::arg("y"), py::arg("width"), py::arg("height"))
        .def("start", &Camera::start)
        .def("stop", &Camera::stop)
        .def(
            "next",
            [](Camera& c, double seconds) -> py::object {
                std::optional<Frame> f;
                {
                    py::gil_scoped_release nogil;
                    f = c.next(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
                }
                if (!f) return py::none();
                return py::make_tuple(arrayOf(f->image), f->id, f->timestamp, f->skipped);
            },
            py::arg("timeout"), "(array, frame id, time stamp in ns, skipped) or None after timeout seconds")
        .def_property_readonly("incomplete_frames", &Camera::incompleteFrames)
        .def_property_readonly("info", [](const Camera& c) { return infoDict(c.info()); });
}

}  // namespace zeprin::internal
