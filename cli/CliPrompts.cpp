/*
 * Stands in for the dialogs of a run without a window: paths are queued in files beforehand, and
 * joinedMessages gives the collected errors afterwards; nothing here clears messages between
 * items.
 */
#include "cli/CliPrompts.h"

#include "record/Texts.h"

namespace zeprin {

void CliPrompts::message(const std::string& text) {
    // The operator prompts ask for a file that the arguments already give.
    if (text == msg::kChooseImage || text == msg::kChooseTemplate1 || text == msg::kChooseTemplate2) return;
    messages.push_back(text);
}

bool CliPrompts::confirm(const std::string&) { return true; }

// Uses up one path per call, so files must follow the order in which the dialogs open.
std::optional<std::string> CliPrompts::openFile(const FileDialog&) {
    if (files.empty()) return std::nullopt;
    std::string path = files.front();
    files.pop_front();
    return path;
}

std::optional<std::string> CliPrompts::saveFile(const FileDialog&) { return std::nullopt; }

bool CliPrompts::editParameters(ParameterTexts&) { return true; }

std::string CliPrompts::joinedMessages() const {
    std::string s;
    for (const auto& m : messages) {
        if (!s.empty()) s += "\n";
        s += m;
    }
    return s;
}

}  // namespace zeprin
