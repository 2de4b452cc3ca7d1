// Small helpers for tests: a temporary folder, files in and out, and 24-bit bitmaps built
// from a function of the pixel position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record/ImageProc.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

struct Bgr {
    std::uint8_t b, g, r;
};

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Changes the current directory for the lifetime of the object.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();

private:
    std::string m_old;
};

std::vector<std::uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// A 24-bit bottom-up bitmap; pixel(x, y) gives the colour of plane position (x, y).
std::vector<std::uint8_t> bitmap24(int width, int height, const std::function<Bgr(int, int)>& pixel);

// Writes a bitmap file and returns its path.
std::string writeBitmap24(const TempDir& dir, const std::string& name, int width, int height,
                          const std::function<Bgr(int, int)>& pixel);

// Gives a record slot a 24-bit info block of the given size (and no pixels), for tests that
// fill the planes directly.
void setSlotSize(BITMAPINFO*& slot, int width, int height);

// A record on the heap (it is too large for the stack).
std::unique_ptr<CImageProc> makeRecord(Prompts* prompts = nullptr);

// What the C library's printf writes for one double in the given format ("%e", "%f").
std::string printfString(const char* fmt, double v);

// A deterministic textured colour for position (x, y) and seed: no two nearby windows alike.
Bgr texture(int x, int y, unsigned seed = 1);

}  // namespace zeprin::test
