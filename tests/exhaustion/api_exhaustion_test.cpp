// The public API running out of memory: a refused allocation is an Error that says so, never a
// crash, and the same workspace then measures exactly as one that never ran short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FailingAllocator.h"
#include "support/TestFiles.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The origin shifts the texture coordinates, so a picture at x0 = 60, y0 = 40 asks for the same
// texels as the larger image does from pixel (60, 40) on, given the same seed. That is how the
// templates below come to match the image.
Image picture(int w, int h, unsigned seed, int x0 = 0, int y0 = 0) {
    std::vector<std::uint8_t> px(std::size_t(3) * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bgr c = texture((x0 + x) / 2, (y0 + y) / 2, seed);
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 3];
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    return Image::fromBgr(w, h, px.data(), std::ptrdiff_t{3} * w);
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(ApiExhaustion, EachRefusedAllocationOfAMeasurementIsAnErrorAndTheWorkspaceRecovers) {
    const Image image = picture(240, 180, 4), t1 = picture(40, 30, 4, 60, 40), t2 = picture(24, 20, 4, 150, 120);
    Parameters p;
    p.Sp = 1;  // the transform method too
    const Measurement ref = Workspace().measure(image, t1, t2, p);
    int refusals = 0;
    // Each round moves the refusal one allocation further, on a fresh workspace so that no buffers
    // from an earlier round are reused.
    for (std::int64_t k = 0;; ++k) {
        Workspace ws;
        std::string error;
        {
            ScopedAllocationLimits limits({.failAfter = k});
            try {
                ws.measure(image, t1, t2, p);
            } catch (const Error& e) {
                // Copying the text may allocate under the guard; the single refusal is already
                // spent by then, so it passes.
                error = e.what();
            }
        }
        // No error means the run needed at most k allocations, so every position has been tried.
        if (error.empty()) break;
        ++refusals;
        EXPECT_TRUE(startsWith(error, "not enough memory to measure an image of 240 × 180 pixels")) << error;
        const Measurement m = ws.measure(image, t1, t2, p);
        // Compares bits, so even a zero of the other sign would fail.
        EXPECT_EQ(std::memcmp(&m.DX2, &ref.DX2, sizeof(double)), 0) << "allocation " << k;
        EXPECT_EQ(std::memcmp(&m.Yc1, &ref.Yc1, sizeof(double)), 0) << "allocation " << k;
    }
    // Keeps the test from passing when the first run already ends the loop.
    EXPECT_GT(refusals, 5);
}

TEST(ApiExhaustion, AnImageTooLargeForMemoryIsRefused) {
    const std::vector<std::uint8_t> row(3 * 8000, 77);
    std::string error;
    {
        // The cap counts bytes already held, hence the base; 64 MiB is left for the image.
        ScopedAllocationLimits limits({.liveCap = liveBytes() + (std::size_t{64} << 20)});
        try {
            // Stride 0 rereads one row of 24000 bytes, so the source itself needs no large buffer.
            Image::fromBgr(8000, 8000, row.data(), 0);  // every row the same: 384 MB of planes
        } catch (const Error& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, "not enough memory for an image of 8000 × 8000 pixels");
    // With the guard gone the same row makes an image again, checked at its last pixel.
    EXPECT_EQ(Image::fromBgr(8000, 3, row.data(), 0).pixel(7999, 2), (Image::Bgr{77, 77, 77}));
}

}  // namespace
}  // namespace zeprin::test
