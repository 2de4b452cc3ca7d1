// A template that the bundled sample image does not hold, for the wrong match: a ring drawn on
// white. Its symmetry gives it clear offsets, and the search still ends somewhere in the
// sample's texture, where it scores about 0.1.
#pragma once

#include <algorithm>
#include <string>

#include "support/RenderedMarks.h"
#include "support/TestFiles.h"

namespace zeprin::test {

inline std::string writeAbsentMark(const TempDir& dir, const std::string& name = "ring.bmp") {
    SceneConfig c;
    c.shapes[0] = Shape::Ring;
    c.width = 240;
    c.height = 140;
    const Picture p = makeScene(c).t[0].picture;
    auto u8 = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    return writeBitmap24(dir, name, p.width, p.height, [&](int x, int y) {
        const int k = p.at(x, y);
        return Bgr{u8(p.B[k]), u8(p.G[k]), u8(p.R[k])};
    });
}

}  // namespace zeprin::test
