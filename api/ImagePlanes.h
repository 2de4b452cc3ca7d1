// What an Image holds: its blue, green and red planes column by column, as the engine reads
// them (sample (x, y) at x × height + y, y from the bottom row).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Planes.h"
#include "zeprin/zeprin.h"

namespace zeprin {

struct Image::Planes {
    int width = 0;
    int height = 0;
    std::vector<std::int16_t> B, G, R;

    PlaneView view() const { return PlaneView{width, height, height, nullptr, B.data(), G.data(), R.data()}; }
};

}  // namespace zeprin
