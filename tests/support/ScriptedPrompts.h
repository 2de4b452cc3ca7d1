// Prompts that answer from a script and log every prompt and dialog they were shown, so a
// sequence can be checked text for text.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Prompts.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

class ScriptedPrompts final : public Prompts {
public:
    // Answers, taken in order. A missing answer cancels (dialogs) or says Cancel (questions).
    std::deque<std::optional<std::string>> files;
    std::deque<bool> confirms;
    // Each edit gets the texts as shown and returns OK (true) or Cancel, editing them in place.
    std::deque<std::function<bool(ParameterTexts&)>> edits;

    // "message: ...", "confirm: ...", "open: FILTER", "save: FILTER|EXT|NAME", "edit".
    std::vector<std::string> log;
    std::vector<FileDialog> dialogs;
    std::vector<ParameterTexts> shownTexts;

    void message(const std::string& text) override { log.push_back("message: " + text); }

    bool confirm(const std::string& text) override {
        log.push_back("confirm: " + text);
        if (confirms.empty()) return false;
        bool ok = confirms.front();
        confirms.pop_front();
        return ok;
    }

    std::optional<std::string> openFile(const FileDialog& d) override {
        log.push_back("open: " + d.filter);
        dialogs.push_back(d);
        return next();
    }

    std::optional<std::string> saveFile(const FileDialog& d) override {
        log.push_back("save: " + d.filter + "|" + d.defaultExtension + "|" + d.initialName);
        dialogs.push_back(d);
        return next();
    }

    bool editParameters(ParameterTexts& texts) override {
        log.push_back("edit");
        shownTexts.push_back(texts);
        if (edits.empty()) return false;
        auto edit = std::move(edits.front());
        edits.pop_front();
        return edit(texts);
    }

    // Messages only, without the "message: " prefix.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& l : log)
            if (l.rfind("message: ", 0) == 0) out.push_back(l.substr(9));
        return out;
    }

private:
    std::optional<std::string> next() {
        if (files.empty()) return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
};

}  // namespace zeprin::test
