// Marks the time a paint of the view runs, so that what would open a modal loop (a message
// box) waits until the paint has finished instead of painting the view again from within.
#pragma once

namespace zeprin::internal {

class PaintScope {
public:
    PaintScope() { ++depth(); }
    ~PaintScope() { --depth(); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    static bool active() { return depth() > 0; }

private:
    static int& depth() {
        static int d = 0;
        return d;
    }
};

}  // namespace zeprin::internal
