// Faults while writing the files the program writes (the parameter list file, the diagnostic
// tables, the window capture): a folder without write permission or on a read-only file system, a full disk, a
// target that is a folder or no file at all, a path through a missing folder. Each is told to
// the operator (or on standard error with status 1 from the command line), the previous file
// at the target stays whole, and no temporary file is left behind.
//
// Faults that need another user, another mount or a resource limit run in a child process, so
// the test program itself keeps its rights, mounts and limits. Tests run as root, whom
// permission bits do not stop: the child then gives up root first.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include "formats/Messages.h"
#include "support/RecordingCanvas.h"
#include "support/ScriptedPrompts.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

namespace fs = std::filesystem;

const std::string kOld = "ZEPRIN\r\nthe previous file\r\n";
const char* const kTables[] = {"OUT1_1.txt", "OUT1_2.txt", "OUT1_3.txt", "OUT2_1.txt", "OUT2_2.txt", "OUT2_3.txt"};

// ---- Running a fault in a child process -----------------------------------------------------

// What a child reports: fields, or why the fault could not be set up here.
struct ChildResult {
    std::string skip;
    std::vector<std::string> fields;
};

// Runs setup and then body in a child process. setup returns "" when the fault is in place,
// else why it cannot be made here; body returns the fields the parent checks.
ChildResult inChild(const std::function<std::string()>& setup,
                    const std::function<std::vector<std::string>()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {"no pipe", {}};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        const std::string why = setup();
        if (!why.empty()) {
            out = "S" + why;
        } else {
            out = "F";
            for (const std::string& f : body()) out += std::to_string(f.size()) + ":" + f;
        }
        for (std::size_t at = 0; at < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);  // no exit handlers: they belong to the test program
    }
    ::close(fds[1]);
    std::string in;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) in.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || in.empty()) {
        ADD_FAILURE() << "the child process died (status " << status << ")";
        return {};
    }
    if (in[0] == 'S') return {in.substr(1), {}};
    ChildResult r;
    for (std::size_t at = 1; at < in.size();) {
        const std::size_t colon = in.find(':', at);
        const std::size_t len = std::stoul(in.substr(at, colon - at));
        r.fields.push_back(in.substr(colon + 1, len));
        at = colon + 1 + len;
    }
    return r;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Gives up root for an ordinary user, so that permission bits apply.
std::string dropRoot() {
    if (::geteuid() != 0) return "";
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
        return std::string("cannot give up root: ") + std::strerror(errno);
    return "";
}

// A mount namespace of the child's own, so its mounts vanish with it.
std::string privateMounts() {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make mounts private: ") + std::strerror(errno);
    return "";
}

std::string readOnlyMount(const std::string& dir) {
    std::string why = privateMounts();
    if (!why.empty()) return why;
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string("cannot mount read-only: ") + std::strerror(errno);
    return "";
}

// A small file system holding the previous file, then filled to the last byte.
std::string fullDisk(const std::string& dir, const std::vector<std::string>& keep) {
    std::string why = privateMounts();
    if (!why.empty()) return why;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0)
        return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    for (const std::string& name : keep) writeFile(dir + "/" + name, kOld);
    std::FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
    if (!f) return "cannot fill the tmpfs";
    static const char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
    }
    while (std::fwrite(block, 1, 1, f) == 1 && std::fflush(f) == 0) {
    }
    std::fclose(f);
    return "";
}

// Writes beyond limit bytes fail with EFBIG, as on a disk that fills up during the write.
std::string fileSizeLimit(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return std::string("no file size limit: ") + std::strerror(errno);
    return "";
}

// ---- Checks ---------------------------------------------------------------------------------------

std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(".zeprin-", 0) == 0) found.push_back(e.path().string());
    return found;
}

// A folder the child, whoever it runs as, may read but not write.
void openForReading(const std::string& dir) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
}

// ---- The parameter list file -----------------------------------------------------------------

// Writes the parameter list file to target and returns the prompt log and what the target
// holds afterwards (or "(none)").
std::vector<std::string> writeParameters(const std::string& target) {
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    rec->m_strTemp1Path = "t1.bmp";
    prompts.files = {target};
    rec->WriteParameterFile();
    std::error_code ec;
    const bool regular = fs::is_regular_file(target, ec);
    return {joined(prompts.messages()), regular ? readText(target) : "(none)"};
}

void expectRefusedWrite(const std::vector<std::string>& fields, const std::string& target, const std::string& reason,
                        const std::string& after) {
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], msg::cannotWrite(target, reason) + "\n");
    EXPECT_EQ(fields[1], after) << "the target did not keep its previous content";
    EXPECT_EQ(leftovers(fs::path(target).parent_path().string()), std::vector<std::string>{});
}

class ParameterFileFaults : public ::testing::Test {
protected:
    void SetUp() override {
        openForReading(dir.path());
        folder = dir.file("out");
        fs::create_directory(folder);
        target = folder + "/params.txt";
        writeFile(target, kOld);
        openForReading(folder);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    TempDir dir;
    std::string folder, target;
};

TEST_F(ParameterFileFaults, AFolderWithoutWritePermission) {
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const ChildResult r = inChild(dropRoot, [&] { return writeParameters(target); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    expectRefusedWrite(r.fields, target, "アクセスが拒否されました", kOld);
}

TEST_F(ParameterFileFaults, AFolderOnAReadOnlyFileSystem) {
    const ChildResult r = inChild([&] { return readOnlyMount(folder); }, [&] { return writeParameters(target); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    expectRefusedWrite(r.fields, target, "読み取り専用のファイルシステムです", kOld);
}

TEST_F(ParameterFileFaults, AFullDisk) {
    const ChildResult r = inChild([&] { return fullDisk(folder, {"params.txt"}); }, [&] { return writeParameters(target); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    ASSERT_EQ(r.fields.size(), 2u);
    EXPECT_EQ(r.fields[0], msg::cannotWrite(target, "ディスクの空き容量が足りません") + "\n");
    EXPECT_EQ(r.fields[1], kOld);
}

TEST_F(ParameterFileFaults, ADiskThatFillsUpDuringTheWrite) {
    const ChildResult r = inChild([] { return fileSizeLimit(100); }, [&] { return writeParameters(target); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    expectRefusedWrite(r.fields, target, "ファイルが大きすぎます", kOld);
}

TEST_F(ParameterFileFaults, ATargetThatIsAFolder) {
    const std::string sub = folder + "/params-folder.txt";
    fs::create_directory(sub);
    writeFile(sub + "/inside.txt", kOld);
    expectRefusedWrite(writeParameters(sub), sub, "フォルダーです", "(none)");
    EXPECT_EQ(readText(sub + "/inside.txt"), kOld);
}

TEST_F(ParameterFileFaults, APathThroughAMissingFolder) {
    const std::string missing = folder + "/missing/params.txt";
    const auto fields = writeParameters(missing);
    EXPECT_EQ(fields[0], msg::cannotWrite(missing, "ファイルまたはフォルダーが見つかりません") + "\n");
    EXPECT_FALSE(fs::exists(folder + "/missing"));
}

// Renaming a new file over a device or a named pipe would replace it (as root, even /dev/full
// or /dev/null) with a regular file; such a target is refused and stays what it was.
TEST_F(ParameterFileFaults, ATargetThatIsNoRegularFile) {
    std::vector<std::string> targets;
    const std::string fifo = folder + "/pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    targets.push_back(fifo);
    const std::string device = folder + "/full";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) targets.push_back(device);
    for (const std::string& t : targets) {
        SCOPED_TRACE(t);
        expectRefusedWrite(writeParameters(t), t, "通常のファイルではありません", "(none)");
        struct stat st {};
        ASSERT_EQ(::lstat(t.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "the special file was replaced";
    }
}

// A link to the parameter file stays a link; the file it names takes the new content.
TEST_F(ParameterFileFaults, ASymbolicLinkIsWrittenThrough) {
    const std::string link = dir.file("link.txt");
    fs::create_symlink(target, link);
    const auto fields = writeParameters(link);
    EXPECT_EQ(fields[0], "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readText(target).rfind("ZEPRIN\r\n", 0), 0u);
    EXPECT_NE(readText(target), kOld);
}

// ---- The window capture ------------------------------------------------------------------------

// Makes a pending capture of a 4 × 3 client area to target; returns the messages, the display
// mode afterwards, and what the target holds.
std::vector<std::string> writeCapture(const std::string& target) {
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    rec->m_strPath = target;
    rec->m_nPrevMode = 1;
    rec->m_nDispMode = 2;
    RecordingCanvas dc;
    dc.client = Capture32{4, 3, std::vector<std::uint8_t>(48, 0x5A)};
    rec->DrawDisplay(dc);
    std::error_code ec;
    const bool regular = fs::is_regular_file(target, ec);
    return {joined(prompts.messages()), std::to_string(rec->m_nDispMode), regular ? readText(target) : "(none)"};
}

TEST_F(ParameterFileFaults, CaptureFaultsAreToldAndTheOldFileStays) {
    const std::string capture = folder + "/capture.bmp";
    const std::string sub = folder + "/capture-folder.bmp";
    fs::create_directory(sub);
    const struct Case {
        const char* name;
        std::function<std::string()> setup;
        std::string target;
        const char* reason;
        std::string after;
    } cases[] = {
        {"no write permission", dropRoot, capture, "アクセスが拒否されました", kOld},
        {"read-only file system", [&] { return readOnlyMount(folder); }, capture, "読み取り専用のファイルシステムです", kOld},
        {"full disk", [&] { return fullDisk(folder, {"capture.bmp"}); }, capture, "ディスクの空き容量が足りません", kOld},
        {"disk fills up during the write", [] { return fileSizeLimit(60); }, capture, "ファイルが大きすぎます", kOld},
        {"target is a folder", [] { return std::string(); }, sub, "フォルダーです", "(none)"},
        {"path through a missing folder", [] { return std::string(); }, folder + "/missing/capture.bmp",
         "ファイルまたはフォルダーが見つかりません", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(capture, kOld);
        const bool closeFolder = std::string(c.name) == "no write permission";
        if (closeFolder)
            fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        const ChildResult r = inChild(c.setup, [&] { return writeCapture(c.target); });
        if (closeFolder) openForReading(folder);
        if (!r.skip.empty()) {
            std::cout << "skipped here (" << c.name << "): " << r.skip << "\n";
            continue;
        }
        ASSERT_EQ(r.fields.size(), 3u);
        EXPECT_EQ(r.fields[0], msg::cannotWrite(c.target, c.reason) + "\n");
        EXPECT_EQ(r.fields[1], "1") << "the display mode was not restored";
        EXPECT_EQ(r.fields[2], c.after) << "the target did not keep its previous content";
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    }
}

// ---- The diagnostic tables --------------------------------------------------------------------

class DiagnosticTableFaults : public ::testing::Test {
protected:
    void SetUp() override {
        openForReading(dir.path());
        for (const char* f : {"image.bmp", "template1.bmp", "template2.bmp", "zeprin-params.txt"})
            fs::copy_file(std::string(ZEPRIN_SOURCE_DIR) + "/samples/" + f, dir.file(f));
        folder = dir.file("diag");
        fs::create_directory(folder);
        for (const char* t : kTables) writeFile(folder + "/" + t, kOld);
        openForReading(folder);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    }

    // Measures the sample image with the tables going to folder; returns the messages, the
    // display mode, and the tables' contents afterwards.
    std::vector<std::string> measure() const {
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        rec->m_strDiagDir = folder;
        rec->m_strTemp1Path = dir.file("template1.bmp");
        rec->m_strTemp2Path = dir.file("template2.bmp");
        rec->Tx1 = 31.5, rec->Ty1 = 23.5, rec->Tx2 = 23.65, rec->Ty2 = 20.3;
        prompts.files = {dir.file("image.bmp")};
        rec->ProcessImage();
        std::vector<std::string> out{joined(prompts.messages()), std::to_string(rec->m_nDispMode)};
        for (const char* t : kTables) {
            std::error_code ec;
            out.push_back(fs::is_regular_file(folder + "/" + t, ec) ? readText(folder + "/" + t) : "(none)");
        }
        return out;
    }

    // The measurement completes, the named tables are listed as not written and keep their
    // previous content; the others are new.
    void expectUnwritten(const std::vector<std::string>& fields, const std::vector<std::string>& unwritten) const {
        ASSERT_EQ(fields.size(), 8u);
        std::string list;
        for (const auto& t : unwritten) list += folder + "/" + t + "\n";
        EXPECT_EQ(fields[0], msg::kChooseImage + "\n" + msg::tablesNotWritten(list) + "\n");
        EXPECT_EQ(fields[1], "3") << "the result of a complete measurement was not shown";
        for (int i = 0; i < 6; ++i) {
            const bool old = std::find(unwritten.begin(), unwritten.end(), kTables[i]) != unwritten.end();
            if (old) EXPECT_EQ(fields[2 + i], kOld) << kTables[i];
            else EXPECT_NE(fields[2 + i], kOld) << kTables[i];
        }
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    }

    TempDir dir;
    std::string folder;
    const std::vector<std::string> all{std::begin(kTables), std::end(kTables)};
};

TEST_F(DiagnosticTableFaults, AFolderWithoutWritePermission) {
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const ChildResult r = inChild(dropRoot, [&] { return measure(); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    expectUnwritten(r.fields, all);
}

TEST_F(DiagnosticTableFaults, AFolderOnAReadOnlyFileSystem) {
    const ChildResult r = inChild([&] { return readOnlyMount(folder); }, [&] { return measure(); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    expectUnwritten(r.fields, all);
}

TEST_F(DiagnosticTableFaults, AFullDisk) {
    const ChildResult r = inChild([&] { return fullDisk(folder, all); }, [&] { return measure(); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    expectUnwritten(r.fields, all);
}

// The coarse tables (tens of kilobytes) fail, the small medium and fine tables are written.
TEST_F(DiagnosticTableFaults, ADiskThatFillsUpDuringTheLargeTables) {
    const ChildResult r = inChild([] { return fileSizeLimit(8192); }, [&] { return measure(); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    expectUnwritten(r.fields, {"OUT1_1.txt", "OUT2_1.txt"});
}

TEST_F(DiagnosticTableFaults, ATableThatIsAFolder) {
    fs::remove(folder + "/OUT1_2.txt");
    fs::create_directory(folder + "/OUT1_2.txt");
    auto fields = measure();
    ASSERT_EQ(fields[3], "(none)");
    fields[3] = kOld;
    expectUnwritten(fields, {"OUT1_2.txt"});
}

TEST_F(DiagnosticTableFaults, AFolderThatIsMissing) {
    fs::remove_all(folder);
    const auto fields = measure();
    std::string list;
    for (const char* t : kTables) list += folder + "/" + t + "\n";
    EXPECT_EQ(fields[0], msg::kChooseImage + "\n" + msg::tablesNotWritten(list) + "\n");
    EXPECT_EQ(fields[1], "3");
    EXPECT_FALSE(fs::exists(folder));
}

// ---- The command line ----------------------------------------------------------------------

class CliWriteFaults : public DiagnosticTableFaults {
protected:
    std::vector<std::string> measureArgs(const std::string& diag) const {
        return {"measure", "--params", dir.file("params.txt"), "--diag", diag, dir.file("image.bmp")};
    }
    void SetUp() override {
        DiagnosticTableFaults::SetUp();
        // The sample parameter file names the templates from the repository root.
        std::string text = readText(dir.file("zeprin-params.txt"));
        for (const char* t : {"samples/template1.bmp", "samples/template2.bmp"})
            text.replace(text.find(t), std::strlen(t), dir.file(std::string(t).substr(8)));
        writeFile(dir.file("params.txt"), text);
    }
};

TEST_F(CliWriteFaults, TablesThatCannotBeWrittenGiveStatus1) {
    const ChildResult r = inChild(
        [&] { return readOnlyMount(folder); },
        [&] {
            const CliRun run = runCli(measureArgs(folder));
            return std::vector<std::string>{std::to_string(run.status), run.out, run.err, readText(folder + "/OUT2_3.txt")};
        });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    ASSERT_EQ(r.fields.size(), 4u);
    EXPECT_EQ(r.fields[0], "1");
    EXPECT_NE(r.fields[1].find("DX2="), std::string::npos) << "the result was not printed: " << r.fields[1];
    EXPECT_NE(r.fields[2].find(msg::tablesNotWritten(folder + "/OUT1_1.txt\n")), std::string::npos) << r.fields[2];
    EXPECT_EQ(r.fields[3], kOld);
}

TEST_F(CliWriteFaults, ADiagnosticFolderThroughAFileGivesStatus1) {
    const std::string file = dir.file("image.bmp");
    const CliRun run = runCli(measureArgs(file + "/diag"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot use " + file + "/diag for the diagnostic tables"), std::string::npos) << run.err;
}

TEST_F(CliWriteFaults, ADiagnosticFolderThatIsAFileGivesStatus1) {
    const std::string file = dir.file("image.bmp");
    const auto before = readFile(file);
    const CliRun run = runCli(measureArgs(file));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot use " + file), std::string::npos) << run.err;
    EXPECT_EQ(readFile(file), before);
}

}  // namespace
}  // namespace zeprin::test
