// What the operations ask of the operator: messages, questions, file dialogs and the
// parameter dialog. The desktop answers with real dialogs, the command line from its
// arguments, the tests from a script.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace zeprin::internal {

inline constexpr unsigned OFN_HIDEREADONLY = 0x00000004;
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x00000002;

// A file dialog as the system describes it. The filter is written the system's way:
// "description|pattern|...|" with a closing "|", e.g. "ビットマップ(*.BMP)|*.BMP||".
struct FileDialog {
    std::string filter;
    std::string defaultExtension;  // without the dot; empty for none
    std::string initialName;       // empty for none
    unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

    bool operator==(const FileDialog&) const = default;
};

// The fourteen parameter texts, in the record's order: the two template paths, Tx1, Ty1,
// Tx2, Ty2, Kx, Ky, Ox, Oy, Sp, Sp2, MR, DM.
using ParameterTexts = std::array<std::string, 14>;

class Prompts {
public:
    virtual ~Prompts() = default;

    // A message with an OK button.
    virtual void message(const std::string& text) = 0;
    // A question with OK and Cancel; true only for OK.
    virtual bool confirm(const std::string& text) = 0;
    // The chosen full path, or nothing when the dialog was cancelled.
    virtual std::optional<std::string> openFile(const FileDialog& dialog) = 0;
    virtual std::optional<std::string> saveFile(const FileDialog& dialog) = 0;
    // Runs the parameter dialog over the texts; true for OK, with the texts as left.
    virtual bool editParameters(ParameterTexts& texts) = 0;
};

// Answers nothing: every dialog is cancelled and every message dropped. Used until an
// owner installs real prompts.
class NullPrompts final : public Prompts {
public:
    void message(const std::string&) override {}
    bool confirm(const std::string&) override { return false; }
    std::optional<std::string> openFile(const FileDialog&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const FileDialog&) override { return std::nullopt; }
    bool editParameters(ParameterTexts&) override { return false; }
};

}  // namespace zeprin::internal
