// The record's parameters: read from and stored into its fields through the table, edited in
// the dialog, and saved to and loaded from the parameter list file.
#include "record/RecordParams.h"

#include <cstring>
#include <type_traits>

#include "formats/Messages.h"
#include "formats/ParamFile.h"
#include "formats/ParamTexts.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"
#include "platform/TextCodec.h"

namespace zeprin::internal {

// Each table entry is a pointer to member, and the visit copies that field into the variant under
// the field's exact type: Tx1 goes in as a double, Sp as a 32-bit integer. Naming the type in
// emplace rules out a silent conversion to another alternative.
ParameterValues parameterValues(const CImageProc& rec) {
    ParameterValues values;
    for (std::size_t i = 0; i < kParamCount; ++i)
        std::visit([&](auto member) { values[i].emplace<std::remove_cvref_t<decltype(rec.*member)>>(rec.*member); },
                   kParamMembers[i]);
    return values;
}

// The reverse of parameterValues. Each value must hold the type of its field: std::get throws on a
// mismatch, and the fields earlier in the table would by then already be changed.
void storeParameterValues(CImageProc& rec, const ParameterValues& values) {
    for (std::size_t i = 0; i < kParamCount; ++i)
        std::visit([&](auto member) { rec.*member = std::get<std::remove_cvref_t<decltype(rec.*member)>>(values[i]); },
                   kParamMembers[i]);
}
ParameterTexts parameterTexts(const CImageProc& rec) { return parameterTexts(parameterValues(rec)); }

// Works on a copy in text form, so cancelling at any round leaves the record untouched. The fields
// are stored together, only after parameterTextsRefusal has nothing to object to.
void CImageProc::EditParameters() {
    ParameterTexts texts = parameterTexts(parameterValues(*this));
    for (;;) {
        if (!prompts().editParameters(texts)) return;
        const auto refusal = parameterTextsRefusal(texts);
        if (!refusal) break;
        // The dialog opens again over the operator's texts, so nothing typed is lost.
        prompts().message(refusal->message);
    }
    storeParameterValues(*this, parameterValuesOfTexts(texts));
}

void CImageProc::WriteParameterFile() {
    auto path = prompts().saveFile(dlg::paramSave());
    if (!path) return;
    // Set before anything is written, so m_strPath names the chosen file even when saving fails;
    // m_strParamFile changes only after a successful commit.
    m_strPath = *path;
    // Converted before the file is opened, so text that CP932 cannot hold is refused without
    // starting a write.
    auto bytes = utf8ToCp932(parameterFileText(parameterValues(*this)));
    if (!bytes) {
        prompts().message(msg::notRepresentable("テンプレートのパス"));
        return;
    }
    AtomicFile file(m_strPath);
    if (file.open()) {
        file.write(*bytes);
        if (file.commit()) {
            m_strParamFile = m_strPath;
            m_paramFileValues = parameterValues(*this);
            return;
        }
    }
    prompts().message(msg::cannotWrite(m_strPath, file.error()));
}

void CImageProc::ReadParameterFile() {
    auto path = prompts().openFile(dlg::paramOpen());
    if (!path) return;
    LoadParameterFile(*path, true);
}

// True means the file was usable, not that the parameters were set: an operator who declines the
// question also gets true, with the parameters, m_strParamFile and m_paramFileValues unchanged.
bool CImageProc::LoadParameterFile(const std::string& path, bool ask) {
    m_strPath = path;

    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!readWholeFile(m_strPath, bytes, reason, kMaxParameterFile)) {
        prompts().message(msg::cannotReadParameters(m_strPath, reason));
        return false;
    }
    // The buffer of the last file read is replaced only by a complete read.
    char* buffer = new char[bytes.empty() ? 1 : bytes.size()];
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    delete[] m_pFileBuf;
    m_pFileBuf = buffer;
    m_nFileLen = static_cast<std::int32_t>(bytes.size());

    // Parsing comes after the buffer swap, so a file that was read but cannot be parsed still
    // replaces m_pFileBuf, while the parameters keep their values.
    const auto parsed = parseParameterFile(bytes);
    if (const auto* error = std::get_if<ParamFileError>(&parsed)) {
        prompts().message(parameterFileMessage(*error, m_strPath));
        return false;
    }
    if (ask && !prompts().confirm(msg::kSetParameters)) return true;
    storeParameterValues(*this, std::get<ParameterValues>(parsed));
    m_strParamFile = m_strPath;
    // Read back from the fields, so the snapshot is what the record now holds.
    m_paramFileValues = parameterValues(*this);
    return true;
}

}  // namespace zeprin::internal
