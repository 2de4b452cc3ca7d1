// What an Image holds: its blue, green and red planes column by column, as the engine reads
// them (sample (x, y) at x × height + y, y from the bottom row).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/Planes.h"
#include "zeprin/zeprin.h"

namespace zeprin {

struct Image::Planes {
    int width = 0;
    int height = 0;
    // One block for the three planes, written whole before it is read: left uninitialised, so
    // that a fresh process does not touch its pages twice.
    std::unique_ptr<std::int16_t[]> samples;
    std::int16_t *B = nullptr, *G = nullptr, *R = nullptr;

    void allocate(std::size_t size) {
        samples = std::make_unique_for_overwrite<std::int16_t[]>(3 * size);
        B = samples.get();
        G = B + size;
        R = G + size;
    }

    internal::PlaneView view() const { return internal::PlaneView{width, height, height, nullptr, B, G, R}; }
};

}  // namespace zeprin
