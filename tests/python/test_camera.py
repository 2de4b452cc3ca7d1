"""zeprin.Camera on Aravis's simulated cameras: listed, its frames arrive as arrays equal to the
picture it draws, in order; a GigE Vision camera is released at the end of a with block, and a
lost one raises CameraLost and is opened again once it is back."""

import ctypes
import itertools

import numpy as np
import pytest

import zeprin

pytestmark = pytest.mark.skipif(not zeprin.HAS_CAMERAS, reason="this zeprin was built without cameras (Aravis)")


def test_the_simulated_camera_is_listed():
    cameras = zeprin.list_cameras(fake=True)
    fake = [c for c in cameras if c["id"] == "Fake_1"]
    assert fake and fake[0]["interface"] == "Fake" and set(fake[0]) == {
        "id", "vendor", "model", "serial", "interface", "address"}


def test_frames_are_the_arrays_the_camera_draws():
    # The simulated camera draws (x + row + frame id) mod 255 at its default gain and exposure.
    rows, cols = np.mgrid[0:48, 0:64]
    last = -1
    with zeprin.Camera("Fake_1", fake=True, pixel_format="Mono8", region=(0, 0, 64, 48)) as cam:
        for frame in itertools.islice(cam, 4):
            assert frame.image.shape == (48, 64, 3) and frame.image.dtype == np.uint8
            expected = ((cols + rows + frame.id) % 255).astype(np.uint8)
            for c in range(3):
                np.testing.assert_array_equal(frame.image[:, :, c], expected)
            assert frame.id > last and frame.timestamp > 0 and frame.skipped >= 0
            last = frame.id
        assert cam.incomplete_frames == 0


def test_refusals_are_errors():
    with pytest.raises(zeprin.Error, match="no-such-camera"):
        zeprin.Camera("no-such-camera")
    with pytest.raises(zeprin.Error, match="cannot be measured"):
        zeprin.Camera("Fake_1", fake=True, pixel_format="YUV422_8")


def _gige_library():
    try:
        aravis = ctypes.CDLL("libaravis-0.8.so.0")
        gobject = ctypes.CDLL("libgobject-2.0.so.0")
    except OSError:
        pytest.skip("Aravis's library cannot be loaded for its GigE Vision simulator")
    aravis.arv_gv_fake_camera_new.restype = ctypes.c_void_p
    aravis.arv_gv_fake_camera_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    aravis.arv_gv_fake_camera_is_running.argtypes = [ctypes.c_void_p]
    gobject.g_object_unref.argtypes = [ctypes.c_void_p]
    return aravis, gobject


class _GigESimulator:
    """Aravis's GigE Vision simulator serving on 127.0.0.1 in this process, stopped (its cable
    pulled) and started again at will."""

    def __init__(self):
        self._aravis, self._gobject = _gige_library()
        self._camera = None

    def start(self):
        self._camera = self._aravis.arv_gv_fake_camera_new(b"lo", b"ZEPRIN-PY")
        if not self._camera or not self._aravis.arv_gv_fake_camera_is_running(self._camera):
            self.stop()
            pytest.skip("Aravis's GigE Vision simulator cannot serve on the loopback interface here")

    def stop(self):
        if self._camera:
            self._gobject.g_object_unref(self._camera)
        self._camera = None


@pytest.fixture
def gige():
    simulator = _GigESimulator()
    simulator.start()
    yield simulator
    simulator.stop()


def test_the_camera_is_released_when_its_with_block_ends(gige):
    # A GigE Vision camera takes orders from one connection: still held, a second opening is
    # refused as in use.
    for _ in range(2):
        with zeprin.Camera("127.0.0.1", region=(0, 0, 64, 48)) as cam:
            assert next(cam).image.shape == (48, 64, 3)
    assert not cam.connected
    with pytest.raises(zeprin.Error, match="closed"):
        cam.next()
    zeprin.Camera("127.0.0.1").close()
    zeprin.Camera("127.0.0.1").close()


def _until(get, tries=40):
    """get()'s first value that is not None, TimeoutError counting as None."""
    for _ in range(tries):
        try:
            value = get()
        except TimeoutError:
            value = None
        if value is not None:
            return value
    raise AssertionError("nothing came")


def test_a_lost_camera_raises_camera_lost_and_is_opened_again_once_back(gige):
    with zeprin.Camera("127.0.0.1", region=(0, 0, 64, 48)) as cam:
        assert cam.next(5.0).image.shape == (48, 64, 3)
        gige.stop()

        def lost():
            try:
                cam.next(0.5)
            except zeprin.CameraLost as e:
                return e
            return None  # a frame still on its way

        lost_error = _until(lost)
        assert isinstance(lost_error, zeprin.Error) and "is lost" in str(lost_error)
        assert not cam.connected
        gige.start()
        frame = _until(lambda: cam.next(1.0))
        assert frame.image.shape == (48, 64, 3)
        assert cam.connected and cam.reconnections == 1
