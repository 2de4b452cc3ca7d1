// Writes the seed files of the picture reader's fuzz target into the folder given: small
// pictures in every form it reads (bitmaps of each depth and row order, PNG of each colour
// type and depth, TIFF of each compression and layout), so that fuzzing starts past the
// formats' checksums and signatures.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/BitmapBuilder.h"
#include "support/PictureWriters.h"

namespace {

using namespace zeprin::test;

// Writes one seed as a whole file, replacing one of the same name. An empty vector skips fwrite,
// and fclose is checked too because buffered bytes may fail to reach the disk only then. Any
// failure ends the program with status 1, so a run that returns 0 has written every seed.
void save(const std::filesystem::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::exit(1);
    }
}

// Gives sample s at column c, row r by a fixed formula, so each run makes the same pixels. The
// result is not cut to a bit depth; callers mask it. For c=6, r=4, s=2 it is 222+404+118=744,
// which an 8-bit mask turns into 232.
std::uint32_t sample(int c, int r, int s) { return static_cast<std::uint32_t>(c * 37 + r * 101 + s * 59); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // An odd width leaves rows that don't fill their last unit: 7 pixels of 1 bit end inside a
    // byte, and 7 of 24 bits take 21 bytes, which a bitmap pads to 24.
    const int w = 7, h = 5;

    for (int bits : {1, 4, 8, 16, 24, 32})
        for (int height : {h, -h}) {
            BmpShape shape;
            shape.width = w;
            // A negative height marks a bitmap whose rows are stored from the top down.
            shape.height = height;
            shape.bitCount = static_cast<std::uint16_t>(bits);
            save(dir, "bmp" + std::to_string(bits) + (height < 0 ? "-topdown" : "") + ".bmp", buildBitmap(shape));
        }
    BmpShape masks;
    masks.bitCount = 16;
    masks.compression = zeprin::internal::BI_BITFIELDS;
    masks.masks = {0xF800, 0x07E0, 0x001F};
    save(dir, "bmp16-565.bmp", buildBitmap(masks));

    const struct {
        const char* name;
        int type;
        int depth;
    } pngs[] = {{"grey8", PNG_COLOR_TYPE_GRAY, 8},       {"grey16", PNG_COLOR_TYPE_GRAY, 16},
                {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {"greyalpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
                {"rgb8", PNG_COLOR_TYPE_RGB, 8},          {"rgb16", PNG_COLOR_TYPE_RGB, 16},
                {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},   {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
                {"palette1", PNG_COLOR_TYPE_PALETTE, 1},  {"palette4", PNG_COLOR_TYPE_PALETTE, 4},
                {"palette8", PNG_COLOR_TYPE_PALETTE, 8}};
    for (const auto& p : pngs)
        for (bool interlaced : {false, true}) {
            PngForm form{p.type, p.depth, interlaced, {}, {}};
            if (p.type == PNG_COLOR_TYPE_PALETTE) {
                // The palette has an entry for every value the mask below lets through, so no
                // pixel's index falls outside it: depth 4 gives 16 entries and indices 0 to 15.
                // The casts wrap, so entry 255 is (255, 253, 249).
                for (int i = 0; i < (1 << p.depth); ++i)
                    form.palette.push_back({static_cast<png_byte>(i), static_cast<png_byte>(3 * i), static_cast<png_byte>(7 * i)});
                // Two alpha values fit even the two-entry palette of depth 1; in larger ones the
                // entries after them stay opaque.
                form.transparency = {0, 128};
            }
            const std::uint32_t mask = (1u << p.depth) - 1;
            save(dir, std::string(p.name) + (interlaced ? "-interlaced" : "") + ".png",
                 writePng(w, h, form, [mask](int c, int r, int s) { return sample(c, r, s) & mask; }));
        }

    const struct {
        const char* name;
        std::uint16_t compression;
    } compressions[] = {{"none", COMPRESSION_NONE},
                        {"lzw", COMPRESSION_LZW},
                        {"deflate", COMPRESSION_ADOBE_DEFLATE},
                        {"packbits", COMPRESSION_PACKBITS}};
    for (const auto& c : compressions)
        for (bool grey : {true, false})
            for (std::uint16_t bits : {8, 16}) {
                TiffForm form;
                form.compression = c.compression;
                form.photometric = grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
                form.samples = grey ? 1 : 3;
                form.bits = bits;
                const std::uint32_t mask = bits == 16 ? 0xFFFF : 0xFF;
                // The product is taken before the mask. Without the factor 16-bit samples would
                // stay below 1024; with it, 744 becomes 186744, masked to 55672.
                const auto fn = [mask](int col, int row, int s) { return sample(col, row, s) * 251 & mask; };
                const std::string base = std::string(grey ? "grey" : "rgb") + std::to_string(bits) + "-" + c.name;
                save(dir, base + ".tif", writeTiff(w, h, form, fn));
                if (c.compression == COMPRESSION_NONE || c.compression == COMPRESSION_LZW) {
                    TiffForm more = form;
                    // The extra sample must be counted in both fields: grey goes from 1 to 2
                    // samples, rgb from 3 to 4.
                    more.samples = static_cast<std::uint16_t>(form.samples + 1);
                    more.extraSamples = 1;
                    more.planar = PLANARCONFIG_SEPARATE;
                    save(dir, base + "-alpha-separate.tif", writeTiff(w, h, more, fn));
                    // Starts afresh from the plain form, so the alpha sample and separate planes
                    // don't carry over into the tiled file.
                    more = form;
                    // TIFF tile sides are multiples of 16, so the whole 7 by 5 picture lies in one
                    // partly filled tile.
                    more.tile = 16;
                    more.bigEndian = true;
                    // This orientation swaps the sides: stored as 7 by 5, the picture is shown 5
                    // wide and 7 high.
                    more.orientation = ORIENTATION_RIGHTTOP;
                    save(dir, base + "-tiled-bigendian-rotated.tif", writeTiff(w, h, more, fn));
                }
            }
    return 0;
}
