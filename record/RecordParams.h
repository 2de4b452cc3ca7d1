// The record's side of the parameter table: which field holds each parameter, and the
// operations that edit, save and load them.
#pragma once

#include <array>
#include <variant>

#include "formats/ParamTable.h"
#include "formats/ParamTexts.h"
#include "record/ImageProc.h"

namespace zeprin::internal {

using ParamMember = std::variant<std::string CImageProc::*, double CImageProc::*, std::int32_t CImageProc::*>;

// The record's field of each parameter, in the table's order.
inline constexpr std::array<ParamMember, kParamCount> kParamMembers{{
    &CImageProc::m_strTemp1Path, &CImageProc::m_strTemp2Path, &CImageProc::Tx1, &CImageProc::Ty1, &CImageProc::Tx2,
    &CImageProc::Ty2, &CImageProc::Kx, &CImageProc::Ky, &CImageProc::Ox, &CImageProc::Oy, &CImageProc::Sp,
    &CImageProc::Sp2, &CImageProc::MR, &CImageProc::DM,
}};

namespace detail {
constexpr bool membersFitTheTable() {
    for (std::size_t i = 0; i < kParamCount; ++i)
        if (kParamMembers[i].index() != kParams[i].kind()) return false;
    return true;
}
}  // namespace detail
static_assert(detail::membersFitTheTable());

ParameterValues parameterValues(const CImageProc& rec);
void storeParameterValues(CImageProc& rec, const ParameterValues& values);
// The dialog's texts of the record's values.
ParameterTexts parameterTexts(const CImageProc& rec);

}  // namespace zeprin::internal
