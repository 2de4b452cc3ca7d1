"""zeprin.Camera on Aravis's simulated camera: listed, and its frames arrive as arrays equal to
the picture it draws, in order."""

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
