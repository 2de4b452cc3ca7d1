#include "cli/FileMove.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"

namespace zeprin::internal {
namespace {

namespace fs = std::filesystem;

// Enough for any folder a line fills; beyond it something is wrong.
constexpr int kMaxSuffix = 100000;

std::string candidate(const fs::path& target, int n) {
    if (n == 0) return target.string();
    return (target.parent_path() / (target.stem().string() + "-" + std::to_string(n) + target.extension().string()))
        .string();
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

enum class Placed { Done, Taken, OtherFileSystem, Unsupported, Failed };

// Gives from the name to, unless to exists: a rename that never replaces, or a second link
// and the first one removed where the file system cannot do that.
Placed place(const std::string& from, const std::string& to, int& err) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::Done;
    err = errno;
    if (err == EEXIST) return Placed::Taken;
    if (err == EXDEV) return Placed::OtherFileSystem;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return Placed::Failed;
    if (::link(from.c_str(), to.c_str()) != 0) {
        err = errno;
        if (err == EEXIST) return Placed::Taken;
        if (err == EXDEV) return Placed::OtherFileSystem;
        return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP ? Placed::Unsupported : Placed::Failed;
    }
    if (::unlink(from.c_str()) != 0) {  // two names now: keep the old one, drop the new
        err = errno;
        ::unlink(to.c_str());
        return Placed::Failed;
    }
    return Placed::Done;
}

// Places from under the first free name of target; the name it got, or nothing.
std::optional<std::string> placeUnique(const std::string& from, const fs::path& target, Placed& how, int& err) {
    for (int n = 0; n <= kMaxSuffix; ++n) {
        const std::string to = candidate(target, n);
        how = place(from, to, err);
        if (how == Placed::Done) return to;
        if (how != Placed::Taken) return std::nullopt;
    }
    err = EEXIST;
    how = Placed::Failed;
    return std::nullopt;
}

// A copy of file in folder under a hidden name of its own, with the file's times, on disk.
std::optional<std::string> copyBeside(const std::string& file, const fs::path& folder, const std::string& name,
                                      std::string& why) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::error_code ec;
    for (int n = 0; n < 1000; ++n) {
        const fs::path temp = folder / ("." + name + ".zeprin-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        // Never replaces: a name that exists is reported as such.
        if (!fs::copy_file(file, temp, fs::copy_options::none, ec)) {
            if (ec == std::errc::file_exists) continue;
            std::error_code ignored;
            fs::remove(temp, ignored);
            why = ec.message();
            return std::nullopt;
        }
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        const bool synced = fd >= 0 && ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
        const int saved = errno;
        if (fd >= 0) ::close(fd);
        if (!synced) {
            fs::remove(temp, ec);
            why = std::strerror(saved);
            return std::nullopt;
        }
        return temp.string();
    }
    why = "no free temporary name";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> moveWithoutLoss(const std::string& file, const std::string& folder, const std::string& name,
                                           std::string& why) {
    const fs::path target = fs::path(joinPath(folder, name));
    const fs::path source = fs::path(file);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        why = target.parent_path().string() + ": " + ec.message();
        return std::nullopt;
    }
    Placed how = Placed::Failed;
    int err = 0;
    if (auto to = placeUnique(file, target, how, err)) {
        syncFolder(target.parent_path());
        syncFolder(source.parent_path());
        return to;
    }
    if (how != Placed::OtherFileSystem && how != Placed::Unsupported) {
        why = std::strerror(err);
        return std::nullopt;
    }
    // Another file system: a copy on disk under its name first, then the original removed.
    const auto temp = copyBeside(file, target.parent_path(), target.filename().string(), why);
    if (!temp) return std::nullopt;
    const auto to = placeUnique(*temp, target, how, err);
    if (!to) {
        fs::remove(*temp, ec);
        why = std::strerror(err);
        return std::nullopt;
    }
    syncFolder(target.parent_path());
    if (::unlink(file.c_str()) != 0) {  // the original stays, so the copy goes
        why = std::strerror(errno);
        ::unlink(to->c_str());
        syncFolder(target.parent_path());
        return std::nullopt;
    }
    syncFolder(source.parent_path());
    return to;
}

}  // namespace zeprin::internal
