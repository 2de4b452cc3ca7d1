// The symmetry method's diagnostic tables, from a template's signals and symmetry values.
// Shift-JIS, CR LF line ends.
#pragma once

#include <string>

#include "engine/SymmetryAxis.h"

namespace zeprin::internal {

// The diagnostic tables OUTm4_1.txt / OUTm4_21.txt (signals) and OUTm4_2.txt / OUTm4_22.txt
// (offsets and symmetry values); false when the file could not be written.
bool writeSignalTable(const TemplateSymmetry& s, int n, const std::string& path);
bool writeSymmetryTable(const TemplateSymmetry& s, int n, double Tx, double Ty, const std::string& path);

}  // namespace zeprin::internal
