/*
 * Splits a file's bytes into cells in a single pass of the constructor, after which the grid is
 * only read, through cell(). Cells that the file never reaches stay empty, so a short file yields
 * empty texts, not an error.
 */
#include "formats/ParamGrid.h"

#include <algorithm>

#include "formats/ParamTable.h"

namespace zeprin::internal {

ParamGrid::ParamGrid(const char* data, std::size_t size) {
    int r = 0, c = 0;
    std::string field;
    bool pending = false;  // bytes stored since the last TAB or LF
    auto close = [&] {
        // Clamping the counters themselves, not copies, keeps them at most one past the edge
        // however long the file is.
        r = std::min(r, kRows - 1);
        c = std::min(c, kColumns - 1);
        std::string& cell = m_cells[r][c];
        cell = isPathCell(r, c) ? field : field.substr(0, kCellText);
        field.clear();
        pending = false;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const char b = data[i];
        if (b == '\n') {
            close();
            c = 0;
            ++r;
        } else if (b == '\t') {
            close();
            ++c;
        } else if (b != '\r') {
            // The counters may stand one past the edge here, so they are clamped to find the cell
            // that close() will fill.
            if (field.size() < kCellText || isPathCell(std::min(r, kRows - 1), std::min(c, kColumns - 1))) field += b;
            pending = true;
        }
    }
    // A last field that no TAB or line end closes still reads as its text.
    if (pending) close();
}

bool ParamGrid::isPathCell(int row, int column) {
    for (const ParamDef& p : kParams)
        if (p.kind() == kPath && p.fileRow == row && p.fileColumn() == column) return true;
    return false;
}

std::string ParamGrid::cell(int row, int column) const {
    const std::string& s = m_cells.at(row).at(column);
    return s.substr(0, s.find('\0'));
}

}  // namespace zeprin::internal
