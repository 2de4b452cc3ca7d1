// A small measuring station for the production-line tests and benchmarks: two textured
// 12 × 12 marks on a textured 64 × 48 image, their templates, and a parameter list file whose
// offsets make DX2 and DY2 the shift of mark 2 from its home, in pixels. Such an image is
// measured in a few milliseconds, so a run of a thousand stays short.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "formats/BitmapEncode.h"
#include "platform/Prompts.h"
#include "record/ImageProc.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

class Station {
public:
    static constexpr int kWidth = 64, kHeight = 48, kMark = 12;
    static constexpr int kMark1X = 10, kMark1Y = 10, kMark2X = 36, kMark2Y = 24;

    // Writes t1.bmp, t2.bmp and params.txt into folder.
    explicit Station(const std::string& folder) : m_folder(folder) {
        save(m_folder + "/t1.bmp", encodeBitmap24(kMark, kMark, patch(101)));
        save(m_folder + "/t2.bmp", encodeBitmap24(kMark, kMark, patch(202)));
        struct SavePrompts final : Prompts {
            std::string target;
            void message(const std::string&) override {}
            bool confirm(const std::string&) override { return true; }
            std::optional<std::string> openFile(const FileDialog&) override { return std::nullopt; }
            std::optional<std::string> saveFile(const FileDialog&) override { return target; }
            bool editParameters(ParameterTexts&) override { return true; }
        } prompts;
        prompts.target = params();
        auto rec = std::make_unique<CImageProc>();
        rec->m_pPrompts = &prompts;
        rec->m_strTemp1Path = m_folder + "/t1.bmp";
        rec->m_strTemp2Path = m_folder + "/t2.bmp";
        rec->Tx1 = rec->Ty1 = rec->Tx2 = rec->Ty2 = kMark / 2;
        rec->Ox = kMark1X - kMark2X;
        rec->Oy = kMark1Y - kMark2Y;
        // Textured marks match at one pixel only: every position is tried.
        rec->Sp = rec->Sp2 = 1;
        rec->WriteParameterFile();
    }

    std::string params() const { return m_folder + "/params.txt"; }

    // A bitmap with mark 2 moved by (dx, dy) pixels from its home; seed varies the background.
    std::vector<std::uint8_t> image(int dx, int dy, unsigned seed = 1) const {
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) put(rows, kWidth, x, y, texture(x, y, seed));
        paste(rows, patch(101), kMark1X, kMark1Y);
        paste(rows, patch(202), kMark2X + dx, kMark2Y + dy);
        return encodeBitmap24(kWidth, kHeight, rows);
    }

    static void save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

private:
    struct Bgr {
        std::uint8_t b, g, r;
    };
    static Bgr texture(int x, int y, unsigned seed) {
        auto h = [&](unsigned k) {
            std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                              (seed + k) * 83492791u;
            v ^= v >> 13;
            v *= 0x5bd1e995u;
            v ^= v >> 15;
            return static_cast<std::uint8_t>(v % 250);  // nothing near white, which templates mask
        };
        return Bgr{h(0), h(1), h(2)};
    }
    static void put(std::vector<std::uint8_t>& rows, int width, int x, int y, Bgr c) {
        std::uint8_t* p = &rows[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    static std::vector<std::uint8_t> patch(unsigned seed) {
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(kMark) * kMark * 3);
        for (int y = 0; y < kMark; ++y)
            for (int x = 0; x < kMark; ++x) put(rows, kMark, x, y, texture(x, y, seed));
        return rows;
    }
    static void paste(std::vector<std::uint8_t>& rows, const std::vector<std::uint8_t>& mark, int x0, int y0) {
        for (int y = 0; y < kMark; ++y)
            for (int x = 0; x < kMark; ++x) {
                const std::uint8_t* s = &mark[(static_cast<std::size_t>(y) * kMark + x) * 3];
                put(rows, kWidth, x0 + x, y0 + y, Bgr{s[0], s[1], s[2]});
            }
    }

    std::string m_folder;
};

}  // namespace zeprin::test
