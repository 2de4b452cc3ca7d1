// The picture reader on arbitrary bytes. Besides the sanitizers' findings, a run stops when a
// result breaks the reader's promises: an accepted picture is within the size limit, holds
// exactly its pixels, and is grey only as one value a pixel; a refusal has a reason and leaves
// the picture as it was.
#include "fuzz/FuzzSupport.h"
#include "imageio/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zeprin;
    using namespace zeprin::internal;
    Picture pic;
    pic.width = 1;
    pic.height = 1;
    pic.pixels = {1, 2, 3};
    std::string reason;
    if (decodePicture(std::span<const std::uint8_t>(data, size), pic, reason)) {
        FUZZ_CHECK(pic.width >= 1 && pic.width <= kPictureMaxSide);
        FUZZ_CHECK(pic.height >= 1 && pic.height <= kPictureMaxSide);
        FUZZ_CHECK(pic.channels == 1 || pic.channels == 3);
        FUZZ_CHECK(!pic.grey || pic.channels == 1);
        FUZZ_CHECK(pic.pixels.size() == static_cast<std::size_t>(pic.width) * pic.height * pic.channels);
    } else {
        FUZZ_CHECK(!reason.empty());
        FUZZ_CHECK(pic.width == 1 && pic.height == 1 && !pic.grey && pic.channels == 3);
        FUZZ_CHECK((pic.pixels == std::vector<std::uint8_t>{1, 2, 3}));
    }
    return 0;
}
