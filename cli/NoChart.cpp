// The charts of a command line built without Qt: chart is refused as bad usage.
#include "cli/Chart.h"

namespace zeprin {

bool chartBuilt() { return false; }

bool chartFormatKnown(const std::string&) { return false; }

bool writeChart(const ChartData&, const std::string&, std::string& error) {
    error = "this zeprin-cli was built without charts";
    return false;
}

}  // namespace zeprin
