// The parameter list file for programs: the formats' parser, its values as Parameters.
#include "api/Errors.h"
#include "formats/ParamFile.h"
#include "platform/FileRead.h"

namespace zeprin {

ParameterFile readParameterFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    Failure f = Failure::of(FailureKind::ParameterFileRefused);
    f.path = path;
    if (!readWholeFile(path, bytes, reason, kMaxParameterFile)) {
        f.detail = reason;
        throw errorOf(f);
    }
    const auto parsed = parseParameterFile(bytes);
    if (const auto* error = std::get_if<ParamFileError>(&parsed)) {
        if (error->fault == ParamFileError::kNotAParameterFile) f.kind = FailureKind::NotAParameterFile;
        f.detail = error->reason;
        throw errorOf(f);
    }
    const ParameterValues& v = std::get<ParameterValues>(parsed);
    auto real = [&](ParamText t) { return std::get<double>(v[t]); };
    ParameterFile file;
    file.template1 = std::get<std::string>(v[kTextTemp1Path]);
    file.template2 = std::get<std::string>(v[kTextTemp2Path]);
    Parameters& p = file.parameters;
    p.Tx1 = real(kTextTx1);
    p.Ty1 = real(kTextTy1);
    p.Tx2 = real(kTextTx2);
    p.Ty2 = real(kTextTy2);
    p.Kx = real(kTextKx);
    p.Ky = real(kTextKy);
    p.Ox = real(kTextOx);
    p.Oy = real(kTextOy);
    p.Sp = std::get<std::int32_t>(v[kTextSp]);
    p.Sp2 = std::get<std::int32_t>(v[kTextSp2]);
    p.MR = real(kTextMR);
    p.DM = real(kTextDM);
    return file;
}

Outcome<ParameterFile> tryReadParameterFile(const std::string& path) noexcept {
    return attempt<ParameterFile>([&] { return readParameterFile(path); });
}

}  // namespace zeprin
