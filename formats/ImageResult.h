// One picture's result as every output writes it: the values under their JSON keys (the
// command line's JSON and CSV, the desktop's list of results), or why there are none.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeprin::internal {

struct ResultValue {
    const char* key;
    double value;
    bool integer;  // written as a whole number ("%d") rather than in the shortest double form
};

// A whole number that the picture's source tells of it (a camera's frame id), kept exact.
struct SourceValue {
    const char* key;
    std::uint64_t value;
};

struct ImageResult {
    std::string image;             // the path as given or found
    std::string error;             // why the image was not measured; empty when it was
    std::vector<ResultValue> values;  // in the order of resultKeys(); empty on error
    // With the precise mode: the standard uncertainties, in the order of uncertaintyKeys().
    std::vector<ResultValue> uncertainty;
    std::string note;              // measured, but something was reported (a table not written)
    std::string warning;           // measured, but a score is below the floor: one line per template
    std::string judgement;         // "OK", "NG", or empty without a tolerance or on error
    // The image itself reads as a file that ends before its picture does (empty, cut in its
    // header or its pixels): what a picture still being written looks like.
    bool cutShort = false;
    // What the source tells of the picture (a camera's "frame", "timestamp", "skipped"); the
    // formatter writes those of its source columns (ResultFormatter::setSourceColumns).
    std::vector<SourceValue> source;
    // When the measurement (or the attempt) finished; the epoch when unknown.
    std::chrono::system_clock::time_point time{};

    bool measured() const { return error.empty(); }
    // The value under key; NaN when absent.
    double value(std::string_view key) const;
};

// The keys of a measured image after "image", in output order.
const std::vector<const char*>& resultKeys();
// The keys of the precise mode's "uncertainty" object.
const std::vector<const char*>& uncertaintyKeys();

}  // namespace zeprin::internal
