// The watched folder, run as the station runs it: the real zeprin-cli in a child process,
// files arriving the ways cameras and copy tools write them, and signals to end it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/Json.h"
#include "cli/LogRead.h"
#include "support/CliRun.h"
#include "support/Station.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// zeprin-cli in a child process, its output in files.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& out, const std::string& err,
          rlim_t fileSizeLimit = RLIM_INFINITY) {
        std::vector<char*> argv;
        std::string program = ZEPRIN_CLI_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(120);
            if (fileSizeLimit != RLIM_INFINITY) {
                const rlimit r{fileSizeLimit, fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(121);
            }
            ::execv(argv[0], argv.data());
            ::_exit(122);
        }
    }
    ~Child() {
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }
    // Ready once it watches: an inotify descriptor among its open files.
    // Watching once its inotify descriptor holds a watch: the descriptor alone comes before
    // the watch is added, and a file written in between would never be seen.
    bool watching() const {
        std::error_code ec;
        const std::string proc = "/proc/" + std::to_string(m_pid);
        for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
            std::error_code linkEc;
            if (fs::read_symlink(e.path(), linkEc).string() != "anon_inode:inotify") continue;
            if (readText(proc + "/fdinfo/" + e.path().filename().string()).find("inotify wd:") != std::string::npos)
                return true;
        }
        return false;
    }
    bool exited() {
        if (m_status >= 0) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_status = status;
        return true;
    }
    // The exit status after sig (0 sends none), or -1 when it did not end in time.
    int end(int sig = SIGTERM) {
        if (sig && !exited()) ::kill(m_pid, sig);
        if (!waitUntil([&] { return exited(); })) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    // Processor time used so far, in clock ticks.
    long cpuTicks() const {
        const std::string stat = readText("/proc/" + std::to_string(m_pid) + "/stat");
        std::istringstream in(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        return utime + stime;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

class Watch : public ::testing::Test {
protected:
    TempDir dir;
    Station station{dir.path()};
    std::string folder = dir.file("in"), staging = dir.file("staging"), log = dir.file("run.jsonl");
    std::string out = dir.file("out.txt"), err = dir.file("err.txt");

    void SetUp() override {
        fs::create_directories(folder);
        fs::create_directories(staging);
    }
    std::unique_ptr<Child> start(std::vector<std::string> extra = {}, rlim_t fileSizeLimit = RLIM_INFINITY) {
        std::vector<std::string> args = {"watch", "--params", station.params(), "--output", log};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(folder);
        auto child = std::make_unique<Child>(args, out, err, fileSizeLimit);
        EXPECT_TRUE(waitUntil([&] { return child->watching() || child->exited(); })) << "never started watching";
        return child;
    }
    LogContents results() const {
        LogContents contents;
        std::string why;
        if (fileExists(log)) {
            EXPECT_TRUE(readLog(log, contents, why)) << why;
        }
        return contents;
    }
    std::size_t count() const { return fileExists(log) ? results().entries.size() : 0; }
    bool reaches(std::size_t n) const {
        return waitUntil([&] { return count() >= n; });
    }
    // An image written whole in the staging folder and moved in, as copy tools deliver.
    void drop(const std::string& name, int dx = 0, int dy = 0, unsigned seed = 1) {
        Station::save(staging + "/" + name, station.image(dx, dy, seed));
        fs::rename(staging + "/" + name, folder + "/" + name);
    }
    std::string errors() const { return readText(err); }
};

// Every result line whole, no image twice, and the images measured in this order.
void expectWhole(const LogContents& log, const std::vector<std::string>& names) {
    EXPECT_EQ(log.unreadable, 0u) << log.firstUnreadable;
    EXPECT_TRUE(log.endsWithLineEnd);
    std::vector<std::string> got;
    for (const LogEntry& e : log.entries) got.push_back(fs::path(e.image).filename().string());
    EXPECT_EQ(got, names);
}

TEST_F(Watch, WritersSlowInChunksAreReadOnlyWhenComplete) {
    auto watcher = start();
    const std::vector<std::uint8_t> bytes = station.image(2, -1);
    const std::size_t chunk = bytes.size() / 12 + 1;
    // One writer keeps the file open between chunks; the other closes and reopens it.
    for (const bool reopen : {false, true}) {
        const std::string path = folder + (reopen ? "/reopened.bmp" : "/open.bmp");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            if (reopen && at) fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GT(::write(fd, bytes.data() + at, std::min(chunk, bytes.size() - at)), 0);
            if (reopen) ::close(fd);
            std::this_thread::sleep_for(40ms);
        }
        if (!reopen) ::close(fd);
    }
    ASSERT_TRUE(reaches(2)) << errors();
    std::this_thread::sleep_for(400ms);  // time to measure anything twice, if it would
    EXPECT_EQ(watcher->end(), 0) << errors();
    const LogContents got = results();
    expectWhole(got, {"open.bmp", "reopened.bmp"});
    for (const LogEntry& e : got.entries) {
        EXPECT_TRUE(e.measured()) << e.error;
        EXPECT_NEAR(e.dx2, 2, 0.05);
        EXPECT_NEAR(e.dy2, -1, 0.05);
    }
}

// A writer that closes the file between chunks and pauses longer than the settling time: the
// picture reads as cut short in between, and is read again as it grows. A picture whose
// writer never comes back gets one error row.
TEST_F(Watch, AWriterThatPausesBetweenChunksGivesOneRow) {
    auto watcher = start({"--settle-max", "2"});
    const std::vector<std::uint8_t> bytes = station.image(1, -2);
    writeFile(folder + "/stopped.bmp", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    const std::string path = folder + "/paused.bmp";
    const std::size_t chunk = bytes.size() / 4 + 1;
    // Created empty first, then written in chunks, each by a writer of its own.
    for (std::size_t at = 0; at <= bytes.size(); at += at ? chunk : 1) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        if (at) {
            ASSERT_GT(::write(fd, bytes.data() + at - 1, std::min(chunk, bytes.size() - at + 1)), 0);
        }
        ::close(fd);
        std::this_thread::sleep_for(400ms);
    }
    ASSERT_EQ(readFile(path), bytes);
    ASSERT_TRUE(reaches(2)) << errors();
    std::this_thread::sleep_for(400ms);  // time for another row, if there were one
    EXPECT_EQ(watcher->end(), 1) << "the picture cut for good is a failure";
    const LogContents got = results();
    std::map<std::string, LogEntry> byName;
    for (const LogEntry& e : got.entries) byName.emplace(fs::path(e.image).filename().string(), e);
    ASSERT_EQ(got.entries.size(), 2u) << errors();
    ASSERT_EQ(byName.size(), 2u);
    const LogEntry& paused = byName.at("paused.bmp");
    EXPECT_TRUE(paused.measured()) << paused.error;
    EXPECT_NEAR(paused.dx2, 1, 0.05);
    EXPECT_NEAR(paused.dy2, -2, 0.05);
    EXPECT_NE(byName.at("stopped.bmp").error.find("途中で切れています"), std::string::npos) << byName.at("stopped.bmp").error;
}

// Names a spreadsheet would take for formulas and names that are not UTF-8 are written
// escaped; a restart reads them back to the same names and measures none of them again.
TEST_F(Watch, ARestartKnowsEveryNameItWrote) {
    ScopedChdir cd(dir.path());
    const std::vector<std::string> names = {"=1+1.bmp", "+1.bmp",       "-1.bmp",    "@SUM(1).bmp", "'=x.bmp",
                                            "\x82\xA0.bmp", "\\x82\xA0.bmp", "a\\x41.bmp", "画像.bmp"};
    const struct {
        const char* format;
        const char* folder;  // relative, so that the image cells start with it
        const char* log;
        const char* written;  // how "\\x82\xA0.bmp" (a backslash, "x82", a byte) stands in the log
    } runs[] = {{"--csv", "=line", "run.csv", "\r\n'=line/\\\\x82\\xA0.bmp,"},
                {"--json", "@line", "run.jsonl", "\"@line/\\\\\\\\x82\\\\xA0.bmp\""}};
    for (const auto& run : runs) {
        folder = run.folder;
        log = dir.file(run.log);
        fs::create_directories(folder);
        for (const std::string& n : names) drop(n);
        auto first = start({run.format});
        ASSERT_TRUE(reaches(names.size())) << errors();
        EXPECT_EQ(first->end(), 0) << errors();
        auto second = start({run.format});
        drop("late.bmp");
        ASSERT_TRUE(reaches(names.size() + 1)) << errors();
        std::this_thread::sleep_for(400ms);  // time to measure anything twice, if it would
        EXPECT_EQ(second->end(), 0) << errors();

        // Each once, the ones already there in any order (their times may be the same).
        const LogContents got = results();
        EXPECT_EQ(got.unreadable, 0u) << got.firstUnreadable;
        std::vector<std::string> images, want;
        for (const LogEntry& e : got.entries) images.push_back(e.image);
        for (const std::string& n : names) want.push_back(folder + "/" + n);
        std::sort(want.begin(), want.end());
        want.push_back(folder + "/late.bmp");
        ASSERT_EQ(images.size(), want.size()) << errors();
        std::sort(images.begin(), images.end() - 1);
        EXPECT_EQ(images, want) << run.format;
        const std::string text = readText(log);
        EXPECT_TRUE(validUtf8(text)) << run.format;
        if (std::string_view(run.format) == "--csv") {
            EXPECT_NE(text.find("\r\n'=line/=1+1.bmp,"), std::string::npos) << text;
        }
        EXPECT_NE(text.find(run.written), std::string::npos) << text;
    }
}

TEST_F(Watch, TemporaryNamesAreLeftAlone) {
    auto watcher = start();
    // A hidden or foreign name renamed, and an image name renamed to another.
    for (const auto& [temporary, final] : {std::pair{".part1.bmp", "a.bmp"}, std::pair{"b.bmp.tmp", "b.bmp"},
                                          std::pair{"writing.bmp", "c.bmp"}}) {
        Station::save(folder + "/" + temporary, station.image(0, 0));
        fs::rename(folder + "/" + temporary, folder + "/" + final);
    }
    ASSERT_TRUE(reaches(3)) << errors();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(watcher->end(), 0) << errors();
    expectWhole(results(), {"a.bmp", "b.bmp", "c.bmp"});
}

TEST_F(Watch, AFileDeletedBeforeItIsReadGivesAnErrorRow) {
    auto watcher = start();
    Station::save(folder + "/gone.bmp", station.image(0, 0));
    fs::remove(folder + "/gone.bmp");
    drop("next.bmp");
    writeFile(folder + "/broken.bmp", "BM not a bitmap");
    ASSERT_TRUE(reaches(3)) << errors();
    EXPECT_EQ(watcher->end(), 1) << "a failure is reported in the exit status";
    const LogContents got = results();
    expectWhole(got, {"gone.bmp", "next.bmp", "broken.bmp"});
    EXPECT_NE(got.entries[0].error.find("開けません"), std::string::npos) << got.entries[0].error;
    EXPECT_TRUE(got.entries[1].measured());
    EXPECT_FALSE(got.entries[2].measured());
}

TEST_F(Watch, AThousandImagesAtOnceInArrivalOrder) {
    auto watcher = start({"--csv", "--tolerance", "1.5,1.5"});
    log = dir.file("run.jsonl");  // CSV, whatever the name says
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        // Names against their arrival order, so that name order would show.
        char name[16];
        std::snprintf(name, sizeof name, "p%04d.bmp", i * 7919 % 1000);
        names.push_back(name);
        Station::save(staging + "/" + names.back(), station.image(i % 10 ? i % 3 - 1 : 3, 0, static_cast<unsigned>(i)));
    }
    ASSERT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const std::string& n : names) fs::rename(staging + "/" + n, folder + "/" + n);
    ASSERT_TRUE(reaches(1000)) << errors();
    EXPECT_EQ(watcher->end(), 3) << "NG without a failure";
    const LogContents got = results();
    EXPECT_EQ(got.format, OutputFormat::Csv);
    expectWhole(got, names);
    for (std::size_t i = 0; i < got.entries.size(); ++i) ASSERT_EQ(got.entries[i].judgement, i % 10 ? "OK" : "NG") << i;
}

TEST_F(Watch, ARestartSkipsWhatTheLogHas) {
    for (const char* n : {"a.bmp", "b.bmp"}) drop(n);
    auto first = start();
    ASSERT_TRUE(reaches(2)) << errors();
    EXPECT_EQ(first->end(SIGINT), 0);
    drop("c.bmp");  // while no watcher runs
    // A line cut short by another writer's crash stays a line of its own.
    writeFile(log, readText(log) + "{\"image\": \"" + folder + "/c.bmp\", \"DX");
    auto second = start({});
    drop("d.bmp");
    ASSERT_TRUE(reaches(4)) << errors();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(second->end(), 0);
    LogContents got = results();
    EXPECT_EQ(got.unreadable, 1u);
    EXPECT_EQ(got.firstUnreadable, "line 3");
    got.unreadable = 0;
    expectWhole(got, {"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
    EXPECT_NE(errors().find("1 line is no result (the first: line 3)"), std::string::npos) << errors();

    // A log of another format is not mixed into.
    const CliRun r = runCli({"watch", "--params", station.params(), "--csv", "--output", log, folder});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is a JSON Lines log: give --json"), std::string::npos) << r.err;
}

TEST_F(Watch, SigtermInTheMiddleOfABatchLosesNothing) {
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        names.push_back("img" + std::to_string(1000 + i) + ".bmp");
        Station::save(staging + "/" + names.back(), station.image(0, 0, static_cast<unsigned>(i)));
    }
    auto first = start();
    for (const std::string& n : names) fs::rename(staging + "/" + n, folder + "/" + n);
    ASSERT_TRUE(reaches(20)) << errors();
    EXPECT_EQ(first->end(SIGTERM), 0) << errors();
    const std::size_t before = count();
    EXPECT_LT(before, names.size()) << "the batch was over before the signal";
    EXPECT_NE(errors().find("watch ended by SIGTERM after " + std::to_string(before) + " images"), std::string::npos)
        << errors();
    expectWhole(results(), std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(before)));

    auto second = start();
    ASSERT_TRUE(reaches(names.size())) << errors();
    EXPECT_EQ(second->end(SIGINT), 0);
    expectWhole(results(), names);
}

// measure, too, stops between two images and writes what it measured.
TEST_F(Watch, SigtermStopsAMeasuringBatchAfterTheImageInHand) {
    for (int i = 0; i < 1000; ++i) Station::save(folder + "/m" + std::to_string(1000 + i) + ".bmp", station.image(0, 0));
    Child batch({"measure", "--params", station.params(), "--json", folder}, out, err);
    ASSERT_TRUE(waitUntil([&] {
        const std::string text = readText(out);
        return std::count(text.begin(), text.end(), '\n') >= 3;
    }));
    EXPECT_EQ(batch.end(SIGTERM), 1);
    LogContents got;
    std::string why;
    ASSERT_TRUE(parseLog(readText(out), got, why)) << why;
    EXPECT_EQ(got.unreadable, 0u);
    EXPECT_LT(got.entries.size(), 1000u) << "the batch was over before the signal";
    EXPECT_NE(errors().find("stopped by SIGTERM after " + std::to_string(got.entries.size()) + " of 1000 images"),
              std::string::npos)
        << errors();
}

TEST_F(Watch, AFullDiskStopsTheWatchWithEveryWrittenResultWhole) {
    auto probe = start();
    drop("probe.bmp");
    ASSERT_TRUE(reaches(1));
    probe->end();
    const std::size_t line = readText(log).size();
    fs::remove(log);
    fs::remove(folder + "/probe.bmp");

    // Room for two results and half of a third.
    auto watcher = start({}, static_cast<rlim_t>(line * 5 / 2));
    for (int i = 0; i < 5; ++i) drop("s" + std::to_string(i) + ".bmp");
    EXPECT_EQ(watcher->end(0), 1) << "it stops by itself";
    EXPECT_NE(errors().find("cannot write the log: File too large"), std::string::npos) << errors();
    expectWhole(results(), {"s0.bmp", "s1.bmp"});

    auto again = start();
    ASSERT_TRUE(reaches(5)) << errors();
    EXPECT_EQ(again->end(), 0);
    expectWhole(results(), {"s0.bmp", "s1.bmp", "s2.bmp", "s3.bmp", "s4.bmp"});
}

TEST_F(Watch, UsesNoProcessorWhileIdle) {
    auto watcher = start();
    drop("one.bmp");
    ASSERT_TRUE(reaches(1));
    std::this_thread::sleep_for(300ms);  // past the settling time
    const long before = watcher->cpuTicks();
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(watcher->cpuTicks() - before, 1) << "busy while nothing arrives";
    EXPECT_EQ(watcher->end(), 0);
}

TEST_F(Watch, Refusals) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"watch", folder}, 2},
        {{"watch", "--params", station.params()}, 2},
        {{"watch", "--params", station.params(), folder, staging}, 2},
        {{"watch", "--params", station.params(), "--on-ng", "true", folder}, 2},  // nothing is NG without a tolerance
        {{"watch", "--params", station.params(), dir.file("none")}, 1},
        {{"watch", "--params", dir.file("none.txt"), folder}, 1},
        {{"watch", "--params", station.params(), "--settle-max", "-1", folder}, 2},
        {{"watch", "--params", station.params(), "--settle-max", "ten", folder}, 2},
        {{"watch", "--params", station.params(), "--settle-max", "nan", folder}, 2},
        {{"watch", "--params", station.params(), "--settle-max", "1e9", folder}, 2},
        {{"watch", "--params", station.params(), "--settle-max"}, 2},
        {{"measure", "--params", station.params(), "--settle-max", "1", folder}, 2},
    };
    for (const auto& [args, status] : cases) {
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, status) << args.back() << r.err;
    }
}

}  // namespace
}  // namespace zeprin::test
