/*
 * Supports tests with scratch directories, whole-file reads and writes, synthetic 24-bit bitmaps
 * and ready-made records. Pixel callbacks fill a BGR buffer that is encoded in memory, and can
 * then be written into a scratch directory whose path goes back to the test. The two guard objects
 * undo their effect on destruction, so a directory change declared after its scratch directory is
 * reverted before that directory is deleted.
 */
#include "support/TestFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

#include "formats/BitmapEncode.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zeprin-test-XXXXXX").string();
    // mkdtemp replaces the X's inside this buffer, so the path is copied to the member only after
    // the call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away the owner's rights on the directory, which would block deletion.
    // The error_code overloads keep filesystem errors from throwing out of the destructor.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

ScopedChdir::ScopedChdir(const std::string& dir) : m_old(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
    std::error_code ec;
    std::filesystem::current_path(m_old, ec);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened yields an empty vector, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::string& path) {
    auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& bytes) {
    writeFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::uint8_t> bitmap24(int width, int height, const std::function<Bgr(int, int)>& pixel) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Bgr c = pixel(x, y);
            // Rows are packed without padding: at width 5, pixel (2, 1) starts at byte (1 * 5 + 2)
            // * 3 = 21.
            std::uint8_t* p = &rows[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    return encodeBitmap24(width, height, rows);
}

std::string writeBitmap24(const TempDir& dir, const std::string& name, int width, int height,
                          const std::function<Bgr(int, int)>& pixel) {
    const std::string path = dir.file(name);
    writeFile(path, bitmap24(width, height, pixel));
    return path;
}

void setSlotSize(BITMAPINFO*& slot, int width, int height) {
    // The old slot must be null or come from new std::uint8_t[], to match this delete[].
    delete[] reinterpret_cast<std::uint8_t*>(slot);
    // The trailing () zeroes the fields not set below; no pixel data is allocated.
    slot = reinterpret_cast<BITMAPINFO*>(new std::uint8_t[sizeof(BITMAPINFO)]());
    slot->bmiHeader.biSize = 40;
    slot->bmiHeader.biWidth = width;
    slot->bmiHeader.biHeight = height;
    slot->bmiHeader.biBitCount = 24;
}

std::unique_ptr<CImageProc> makeRecord(Prompts* prompts) {
    auto rec = std::make_unique<CImageProc>();
    // The record keeps a raw pointer, so the prompts must outlive its use; null leaves the
    // constructor's choice.
    if (prompts) rec->m_pPrompts = prompts;
    return rec;
}

std::string printfString(const char* fmt, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

Bgr texture(int x, int y, unsigned seed) {
    auto h = [&](unsigned k) {
        // Unsigned arithmetic wraps, so equal inputs repeat the same colour. Seed and channel are
        // summed: green for seed 1 equals blue for seed 2.
        std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                          (seed + k) * 83492791u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return static_cast<std::uint8_t>(v & 0xFF);
    };
    return Bgr{h(0), h(1), h(2)};
}

}  // namespace zeprin::test
