// The reader's view of a parameter list file: a grid of 10 columns × 100 rows of cells, cut at
// TABs and line feeds (carriage returns are dropped). A cell keeps the first 99 bytes of its
// field; the fields from the tenth of a line on all land in column 9 and the lines from the
// hundredth on in row 99, each replacing the one before. The cells of the two paths keep their
// field whole, so that a long path survives a save and load.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace zeprin::internal {

class ParamGrid {
public:
    static constexpr int kColumns = 10;
    static constexpr int kRows = 100;
    static constexpr std::size_t kCellText = 99;

    ParamGrid(const char* data, std::size_t size);

    // The cell's text up to its first zero byte, as a C string would read it.
    std::string cell(int row, int column) const;

    // A cell that holds one of the parameter table's paths.
    static bool isPathCell(int row, int column);

private:

    std::array<std::array<std::string, kColumns>, kRows> m_cells;
};

}  // namespace zeprin::internal
