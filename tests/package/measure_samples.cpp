// Measures the bundled samples through the installed header and library, and checks the
// numbers that the desktop program gives for them.
#include <zeprin/zeprin.h>

#include <cstdio>
#include <string>

// Exits with 0 when the numbers match, 1 when they differ or the library throws its Error, and 2
// when the folder argument is missing.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: measure_samples SAMPLES_FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        const zeprin::Image image = zeprin::Image::load(dir + "/image.bmp");
        const zeprin::Image t1 = zeprin::Image::load(dir + "/template1.bmp");
        const zeprin::Image t2 = zeprin::Image::load(dir + "/template2.bmp");
        zeprin::Workspace ws;
        zeprin::Parameters p;  // as in samples/zeprin-params.txt
        // Fields not set here keep the values Parameters starts with, and the expected numbers
        // below belong to this combination.
        p.Tx1 = 31, p.Ty1 = 23, p.Tx2 = 23.65, p.Ty2 = 20.3;
        const zeprin::Measurement m = ws.measure(image, t1, t2, p);
        const zeprin::TemplateOffset o2 = ws.templateOffset(t2, 2);
        // Seventeen significant digits tell any two doubles apart. Printing before the check
        // leaves the actual values visible when it fails.
        std::printf("zeprin %s: DX2 = %.17g, DY2 = %.17g, Tx2 = %.17g\n", zeprin::libraryVersion(), m.DX2, m.DY2, o2.Tx);
        // The comparison is exact, with no tolerance: a difference in the last bit of a double
        // fails.
        const bool right = m.DX2 == 230.1327404391657 && m.DY2 == 159.52757715807127 && o2.Tx == 23.70009150237326 &&
                           m.Mxmax1_3 == 160 && m.Mymax2_3 == 290;
        if (!right) std::fprintf(stderr, "not the desktop program's numbers\n");
        return right ? 0 : 1;
    } catch (const zeprin::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
