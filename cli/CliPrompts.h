// Prompts for the command line: file dialogs are answered from the arguments, questions with
// OK, the parameter dialog accepts what it is shown, and every message other than the
// operator prompts is kept as an error of the current item.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/Prompts.h"

namespace zeprin {

class CliPrompts final : public Prompts {
public:
    void message(const std::string& text) override;
    bool confirm(const std::string& text) override;
    std::optional<std::string> openFile(const FileDialog& dialog) override;
    std::optional<std::string> saveFile(const FileDialog& dialog) override;
    bool editParameters(ParameterTexts& texts) override;

    // The paths the next open dialogs return, in order.
    std::deque<std::string> files;
    // Messages shown since the last clear.
    std::vector<std::string> messages;

    std::string joinedMessages() const;
};

}  // namespace zeprin
