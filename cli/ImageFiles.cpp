/*
 * Turns the inputs into one flat list of files, in the order given and with duplicates kept. A
 * folder is replaced by the image files in it; any other input passes through as it is, even if it
 * does not exist or has another extension. A folder that cannot be read or yields no image adds a
 * line to problems, and the remaining inputs are still expanded.
 */
#include "cli/ImageFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"

namespace zeprin::internal {
namespace {

namespace fs = std::filesystem;

// Only name is folded to lower case, so ext must be lower case already: "A.BMP" matches ".bmp".
bool endsWithNoCase(std::string_view name, std::string_view ext) {
    if (name.size() <= ext.size()) return false;
    const std::string_view tail = name.substr(name.size() - ext.size());
    return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

void listFolder(const std::string& dir, bool recursive, std::vector<std::string>& out,
                std::vector<std::string>& problems) {
    struct Item {
        std::string name;
        bool folder;
    };
    std::vector<Item> items;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
        // loop.
        std::error_code typeEc;
        // Linked folders are not entered: a link back up would never end.
        if (recursive && name[0] != '.' && it->is_directory(typeEc) && !it->is_symlink(typeEc)) {
            items.push_back({name, true});
        } else if (isImageFileName(name) && it->is_regular_file(typeEc)) {
            items.push_back({name, false});
        }
    }
    // A failure midway also drops the names already gathered from this folder.
    if (ec) {
        problems.push_back(dir + ": cannot read the folder: " + ec.message());
        return;
    }
    // Directory order is unspecified; sorting files and folders together puts the contents of "b"
    // between "a.bmp" and "c.bmp".
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    for (const Item& item : items) {
        if (item.folder) listFolder(joinPath(dir, item.name), recursive, out, problems);
        else out.push_back(joinPath(dir, item.name));
    }
}

}  // namespace

bool isImageFileName(std::string_view name) {
    if (name.empty() || name[0] == '.') return false;
    for (std::string_view ext : {".bmp", ".png", ".tif", ".tiff"})
        if (endsWithNoCase(name, ext)) return true;
    return false;
}

std::vector<std::string> expandInputs(const std::vector<std::string>& inputs, bool recursive,
                                      std::vector<std::string>& problems) {
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (!fs::is_directory(input, ec)) {
            files.push_back(input);
            continue;
        }
        // Comparing both counts keeps an unreadable folder from being reported as empty too.
        const std::size_t before = files.size();
        const std::size_t problemsBefore = problems.size();
        listFolder(input, recursive, files, problems);
        if (files.size() == before && problems.size() == problemsBefore)
            problems.push_back(input + ": no image files (.bmp, .png, .tif, .tiff)" +
                               (recursive ? "" : " directly in the folder"));
    }
    return files;
}

}  // namespace zeprin::internal
