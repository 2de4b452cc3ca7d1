#include "formats/ImageResult.h"

#include <cmath>

namespace zeprin::internal {

double ImageResult::value(std::string_view key) const {
    for (const ResultValue& v : values)
        if (key == v.key) return v.value;
    return std::nan("");
}

// The names and the order of the library's kMeasurementFields and kUncertaintyFields, which
// the command line fills the values from; a test of the command line holds the two together.
const std::vector<const char*>& resultKeys() {
    static const std::vector<const char*> keys = {
        "Mxmax1", "Mymax1", "Mxmax1_2", "Mymax1_2", "Mxmax1_3", "Mymax1_3", "Mxmax2", "Mymax2",
        "Mxmax2_2", "Mymax2_2", "Mxmax2_3", "Mymax2_3", "Xc1", "Yc1", "Xc2", "Yc2",
        "X", "Y", "DX2", "DY2", "score1", "score2",
    };
    return keys;
}

const std::vector<const char*>& uncertaintyKeys() {
    static const std::vector<const char*> keys = {"Xc1", "Yc1", "Xc2", "Yc2", "X", "Y", "DX2", "DY2"};
    return keys;
}

}  // namespace zeprin::internal
