// The picture reader on arbitrary bytes. Besides the sanitizers' findings, a run stops when a
// result breaks the reader's promises: an accepted picture is within the size limit, holds
// exactly its pixels, and is grey only with B = G = R; a refusal has a reason and leaves the
// picture as it was.
#include "fuzz/FuzzSupport.h"
#include "imageio/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zeprin;
    using namespace zeprin::internal;
    Picture pic;
    pic.width = 1;
    pic.height = 1;
    pic.bgr = {1, 2, 3};
    std::string reason;
    if (decodePicture(std::span<const std::uint8_t>(data, size), pic, reason)) {
        FUZZ_CHECK(pic.width >= 1 && pic.width <= kPictureMaxSide);
        FUZZ_CHECK(pic.height >= 1 && pic.height <= kPictureMaxSide);
        FUZZ_CHECK(pic.bgr.size() == static_cast<std::size_t>(pic.width) * pic.height * 3);
        if (pic.grey) {
            for (std::size_t i = 0; i < pic.bgr.size(); i += 3)
                FUZZ_CHECK(pic.bgr[i] == pic.bgr[i + 1] && pic.bgr[i] == pic.bgr[i + 2]);
        }
    } else {
        FUZZ_CHECK(!reason.empty());
        FUZZ_CHECK(pic.width == 1 && pic.height == 1 && !pic.grey);
        FUZZ_CHECK((pic.bgr == std::vector<std::uint8_t>{1, 2, 3}));
    }
    return 0;
}
