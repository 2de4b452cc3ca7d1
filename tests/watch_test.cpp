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
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/FileMove.h"
#include "formats/Json.h"
#include "cli/LogRead.h"
#include "cli/NgCommand.h"
#include "formats/Timestamp.h"
#include "support/ChildProcess.h"
#include "support/CliRun.h"
#include "support/Station.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Watching once its inotify descriptor holds a watch: the descriptor alone comes before the
// watch is added, and a file written in between would never be seen.
bool watching(pid_t pid) {
    std::error_code ec;
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
        std::error_code linkEc;
        if (fs::read_symlink(e.path(), linkEc).string() != "anon_inode:inotify") continue;
        if (readText(proc + "/fdinfo/" + e.path().filename().string()).find("inotify wd:") != std::string::npos)
            return true;
    }
    return false;
}

// Processor time a process has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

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
    std::unique_ptr<CliChild> start(std::vector<std::string> extra = {}, rlim_t fileSizeLimit = RLIM_INFINITY) {
        std::vector<std::string> args = {"watch", "--params", station.params(), "--output", log};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(folder);
        auto child = std::make_unique<CliChild>(args, err, out, "", fileSizeLimit);
        EXPECT_TRUE(waitUntil([&] { return watching(child->pid()) || child->exited(); })) << "never started watching";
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

TEST_F(Watch, ADoubtfulMatchIsLoggedWithItsWarningAndAnOlderLogKeepsItsColumns) {
    // Template 2 becomes a patch that no image holds: its best position is a wrong match.
    writeBitmap24(dir, "t2.bmp", Station::kMark, Station::kMark, [](int x, int y) { return texture(x, y, 303); });
    log = dir.file("run.csv");
    auto rowsOf = [&] {
        std::vector<std::vector<std::string>> rows;
        EXPECT_TRUE(parseCsv(readText(log), rows));
        return rows;
    };
    auto first = start({"--csv"});
    drop("a.bmp");
    ASSERT_TRUE(reaches(1)) << errors();
    EXPECT_EQ(first->end(), 1) << "a doubtful match is reported";
    const std::vector<std::vector<std::string>> rows = rowsOf();
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string>& header = rows[0];
    const auto warningAt = std::find(header.begin(), header.end(), "warning") - header.begin();
    ASSERT_EQ(warningAt + 2, static_cast<std::ptrdiff_t>(header.size())) << "before the error column";
    const std::string warning = rows[1][static_cast<std::size_t>(warningAt)];
    EXPECT_EQ(warning.rfind("警告: テンプレート2の一致度が低い (0.", 0), 0u) << warning;
    EXPECT_NE(errors().find("a.bmp: " + warning + "\n"), std::string::npos) << errors();

    // A log written before the column: the watch goes on in the log's own columns.
    std::string older = "\xEF\xBB\xBF";
    for (const auto& row : rows) {
        std::vector<std::string> cells = row;
        cells.erase(cells.begin() + warningAt);
        for (std::size_t i = 0; i < cells.size(); ++i) older += (i ? "," : "") + cells[i];
        older += "\r\n";
    }
    writeFile(log, older);
    auto second = start({"--csv"});
    drop("b.bmp");
    ASSERT_TRUE(reaches(2)) << errors();
    EXPECT_EQ(second->end(), 1);
    const LogContents got = results();
    EXPECT_EQ(std::find(got.columns.begin(), got.columns.end(), "warning"), got.columns.end());
    expectWhole(got, {"a.bmp", "b.bmp"});
    EXPECT_NE(errors().find("b.bmp: 警告: テンプレート2"), std::string::npos) << errors();
}

// A CSV log begun before results had times keeps its columns: its new rows have no time.
TEST_F(Watch, AnOlderCsvLogIsContinuedInItsColumns) {
    log = dir.file("old.csv");
    const ResultFormatter old(OutputFormat::Csv, false, false, false);
    ImageResult earlier;
    earlier.image = folder + "/a.bmp";
    earlier.error = "gone";
    writeFile(log, old.header() + old.record(earlier));
    drop("a.bmp");
    auto watcher = start({"--csv"});
    drop("b.bmp");
    ASSERT_TRUE(reaches(2)) << errors();
    EXPECT_EQ(watcher->end(), 0) << errors();
    const LogContents got = results();
    expectWhole(got, {"a.bmp", "b.bmp"});
    EXPECT_EQ(got.columns, old.columns());
    EXPECT_TRUE(got.entries[1].measured());
    EXPECT_NE(errors().find(log + " has no time column, so its new rows have none either"), std::string::npos)
        << errors();

    // Rows without a time are known to the journal by their image and its count of rows: another
    // picture under b.bmp is measured, and the latest one is not again.
    drop("b.bmp", 0, 0, 2);
    for (int run = 0; run < 2; ++run) {
        auto again = start({"--csv"});
        if (run == 0) {
            ASSERT_TRUE(reaches(3)) << errors();
        }
        std::this_thread::sleep_for(400ms);  // time to measure anything twice, if it would
        EXPECT_EQ(again->end(), 0) << errors();
    }
    expectWhole(results(), {"a.bmp", "b.bmp", "b.bmp"});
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
    CliChild batch({"measure", "--params", station.params(), "--json", folder}, err, out);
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
    const long before = cpuTicks(watcher->pid());
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(cpuTicks(watcher->pid()) - before, 1) << "busy while nothing arrives";
    EXPECT_EQ(watcher->end(), 0);
}

// ---- The NG command, moving measured images, subfolders -----------------------------------

TEST(NgCommand, IsSplitIntoWordsWithoutAShell) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"alarm", {"alarm"}},
        {"  /usr/bin/alarm   --line 3 ", {"/usr/bin/alarm", "--line", "3"}},
        {"alarm 'two words' \"and \\\"three\\\" \\\\ \" x\\ y", {"alarm", "two words", "and \"three\" \\ ", "x y"}},
        {"alarm '' \"\"", {"alarm", "", ""}},
        {"alarm '$HOME' *.bmp ~ '`id`' \"$(id)\" #x", {"alarm", "$HOME", "*.bmp", "~", "`id`", "$(id)", "#x"}},
        {"alarm 'a|b' \"x;y\" \\| \\$", {"alarm", "a|b", "x;y", "|", "$"}},
        {"sh -c 'logger \"$ZEPRIN_IMAGE\"'", {"sh", "-c", "logger \"$ZEPRIN_IMAGE\""}},
        {"alarm 'it''s'", {"alarm", "its"}},
    };
    for (const auto& [text, words] : cases) {
        std::string why;
        const auto got = splitCommand(text, why);
        ASSERT_TRUE(got) << text << ": " << why;
        EXPECT_EQ(*got, words) << text;
    }
    for (const char* bad : {"", "   ", "alarm 'open", "alarm \"open", "alarm \\", "alarm | logger", "alarm > /tmp/x",
                            "alarm; reboot", "alarm && beep", "alarm &", "alarm $HOME", "alarm `id`",
                            "alarm $(id)", "alarm a|b", "alarm 2>/dev/null", "(alarm)"}) {
        std::string why;
        EXPECT_FALSE(splitCommand(bad, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(FileMove, NeverLosesOrReplacesAPicture) {
    TempDir dir;
    fs::create_directories(dir.file("in"));
    fs::create_directories(dir.file("done"));
    writeFile(dir.file("in/a.bmp"), "first");
    writeFile(dir.file("done/a.bmp"), "there before");
    writeFile(dir.file("done/a-1.bmp"), "there before too");
    std::string why;
    auto moved = moveWithoutLoss(dir.file("in/a.bmp"), dir.file("done"), "a.bmp", why);
    ASSERT_TRUE(moved) << why;
    EXPECT_EQ(*moved, dir.file("done/a-2.bmp"));
    EXPECT_EQ(readText(*moved), "first");
    EXPECT_EQ(readText(dir.file("done/a.bmp")), "there before");
    EXPECT_FALSE(fileExists(dir.file("in/a.bmp")));

    // Subfolders are made; a file where a folder should be stops the move, and nothing goes.
    writeFile(dir.file("in/b.bmp"), "second");
    moved = moveWithoutLoss(dir.file("in/b.bmp"), dir.file("done"), "lot/7/b.bmp", why);
    ASSERT_TRUE(moved) << why;
    EXPECT_EQ(readText(dir.file("done/lot/7/b.bmp")), "second");
    writeFile(dir.file("in/c.bmp"), "third");
    writeFile(dir.file("blocked"), "a file");
    EXPECT_FALSE(moveWithoutLoss(dir.file("in/c.bmp"), dir.file("blocked"), "c.bmp", why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(readText(dir.file("in/c.bmp")), "third");

    // Across file systems: a copy with the original's time, then the original removed.
    char shm[] = "/dev/shm/zeprin-move-XXXXXX";
    struct stat tmpStat {}, shmStat {};
    if (::stat(dir.path().c_str(), &tmpStat) != 0 || !::mkdtemp(shm) || ::stat(shm, &shmStat) != 0 ||
        shmStat.st_dev == tmpStat.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const std::string far = std::string(shm) + "/far.bmp";
    writeFile(far, "far away");
    const auto mtime = fs::last_write_time(far) - std::chrono::hours(5);
    fs::last_write_time(far, mtime);
    writeFile(dir.file("done/far.bmp"), "there before");
    moved = moveWithoutLoss(far, dir.file("done"), "far.bmp", why);
    EXPECT_TRUE(moved) << why;
    if (moved) {
        EXPECT_EQ(*moved, dir.file("done/far-1.bmp"));
        EXPECT_EQ(readText(*moved), "far away");
        EXPECT_EQ(fs::last_write_time(*moved), mtime);
    }
    EXPECT_FALSE(fileExists(far));
    EXPECT_EQ(readText(dir.file("done/far.bmp")), "there before");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.file("done"))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a-1.bmp", "a-2.bmp", "a.bmp", "far-1.bmp", "far.bmp", "lot"}))
        << "no temporary file is left";
    fs::remove_all(shm);
}

// The lines of a file, as a map of NAME=value.
std::map<std::string, std::string> environmentIn(const std::string& path) {
    std::map<std::string, std::string> env;
    std::istringstream in(readText(path));
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    return env;
}

// Each NG image raises the command with its result (the log's line) on standard input and
// its values in the environment, also when more arrive at once than run at once and when the
// watch ends before they have run; a name is never read by a shell.
TEST_F(Watch, EachNgRaisesTheCommandWithItsResult) {
    ScopedChdir cd(dir.path());
    const std::string alarms = dir.file("alarms"), done = dir.file("done");
    fs::create_directories(alarms);
    // Each command keeps what the log held when it began.
    const std::string command = "sh -c 'n=$(basename \"$ZEPRIN_IMAGE\"); cp \"$1\" \"$0/$n.log\"; cat > \"$0/$n.json\"; "
                                "env > \"$0/$n.env\"; sleep 0.3' " + alarms + " " + log;
    auto watcher = start({"--tolerance", "1.5,1.5", "--done", done, "--on-ng", command});
    const std::vector<std::string> ng = {"ng 1.bmp", "$(touch INJECTED).bmp", "it's \"q\";x.bmp", "ng4.bmp", "ng5.bmp",
                                         "ng6.bmp"};
    drop("ok.bmp");
    for (std::size_t i = 0; i < ng.size(); ++i) drop(ng[i], i % 2 ? 3 : 0, i % 2 ? 0 : -3);
    ASSERT_TRUE(reaches(ng.size() + 1)) << errors();
    EXPECT_EQ(watcher->end(), 3) << errors();  // waits for the commands still running

    const std::string text = readText(log);
    for (std::size_t i = 0; i < ng.size(); ++i) {
        const std::string json = readText(alarms + "/" + ng[i] + ".json");
        ASSERT_FALSE(json.empty()) << ng[i] << errors();
        EXPECT_NE(text.find(json), std::string::npos) << "the log's own line: " << json;
        EXPECT_NE(readText(alarms + "/" + ng[i] + ".log").find(json), std::string::npos)
            << "its row was in the log before its alarm: " << json;
        LogContents one;
        std::string why;
        ASSERT_TRUE(parseLog(json, one, why)) << why;
        ASSERT_EQ(one.entries.size(), 1u);
        EXPECT_EQ(one.entries[0].image, folder + "/" + ng[i]);
        EXPECT_EQ(one.entries[0].judgement, "NG");
        const auto env = environmentIn(alarms + "/" + ng[i] + ".env");
        EXPECT_EQ(env.at("ZEPRIN_IMAGE"), done + "/" + ng[i]) << "where the image is now";
        EXPECT_EQ(env.at("ZEPRIN_JUDGEMENT"), "NG");
        EXPECT_NEAR(std::stod(env.at("ZEPRIN_DX2")), i % 2 ? 3 : 0, 0.05);
        EXPECT_NEAR(std::stod(env.at("ZEPRIN_DY2")), i % 2 ? 0 : -3, 0.05);
        EXPECT_EQ(env.at("ZEPRIN_TIME"), one.entries[0].time);
        EXPECT_TRUE(fileExists(done + "/" + ng[i]));
    }
    EXPECT_FALSE(fileExists(alarms + "/ok.bmp.json")) << "OK raises nothing";
    EXPECT_FALSE(fileExists(dir.file("INJECTED")) || fileExists(folder + "/INJECTED") || fileExists("INJECTED"));
    EXPECT_EQ(errors().find("--on-ng for"), std::string::npos) << errors();
}

// A command that hangs is stopped once its time is up, one that fails is reported, and
// neither holds up the images that arrive meanwhile.
TEST_F(Watch, ASlowOrFailingCommandNeverHoldsTheLine) {
    const std::string pids = dir.file("pids");
    fs::create_directories(pids);
    const std::string command = "sh -c 'echo $$ > \"$0/$(basename \"$ZEPRIN_IMAGE\").pid\"; "
                                "case \"$ZEPRIN_IMAGE\" in *fail*) exit 3;; esac; exec sleep 120' " + pids;
    auto watcher = start({"--tolerance", "1.5,1.5", "--on-ng", command, "--on-ng-timeout", "5"});
    drop("slow.bmp", 3, 0);
    ASSERT_TRUE(waitUntil([&] { return !readText(pids + "/slow.bmp.pid").empty(); })) << errors();
    drop("fail.bmp", 3, 0);
    drop("a.bmp");
    drop("b.bmp");
    ASSERT_TRUE(reaches(4)) << errors();
    const pid_t slow = std::stoi(readText(pids + "/slow.bmp.pid"));
    EXPECT_EQ(::kill(slow, 0), 0) << "the hung command still runs, and the watch went on";
    ASSERT_TRUE(waitUntil([&] { return errors().find("slow.bmp: did not end") != std::string::npos; })) << errors();
    EXPECT_NE(errors().find("zeprin-cli: --on-ng for " + folder + "/slow.bmp: did not end within 5 s and was stopped"),
              std::string::npos)
        << errors();
    EXPECT_NE(errors().find("zeprin-cli: --on-ng for " + folder + "/fail.bmp: exit status 3"), std::string::npos)
        << errors();
    EXPECT_EQ(watcher->end(), 1) << "a failed command is a failure";
    EXPECT_NE(::kill(slow, 0), 0) << "stopped and reaped";
    expectWhole(results(), {"slow.bmp", "fail.bmp", "a.bmp", "b.bmp"});
}

// Measured and failed images go to their folders once their lines are in the log, under a
// new name where theirs is taken; a restart moves the images its log already has.
TEST_F(Watch, MovesEachImageOnceItsLineIsInTheLog) {
    const std::string done = dir.file("done"), failed = dir.file("failed");
    fs::create_directories(done);
    writeFile(done + "/ok.bmp", "an earlier ok.bmp");
    auto watcher = start({"--tolerance", "1.5,1.5", "--settle-max", "0", "--done", done, "--failed", failed});
    drop("ok.bmp");
    drop("ng.bmp", 3, 0);
    writeFile(folder + "/broken.bmp", "BM not a bitmap");
    ASSERT_TRUE(reaches(3)) << errors();
    ASSERT_TRUE(waitUntil([&] { return fs::is_empty(folder); })) << errors();
    EXPECT_EQ(watcher->end(), 1) << errors();
    EXPECT_EQ(readText(done + "/ok.bmp"), "an earlier ok.bmp");
    EXPECT_EQ(readFile(done + "/ok-1.bmp"), station.image(0, 0));
    EXPECT_EQ(readFile(done + "/ng.bmp"), station.image(3, 0));
    EXPECT_EQ(readText(failed + "/broken.bmp"), "BM not a bitmap");

    // Logged, but not moved (a watch without --done, or one that stopped in between).
    auto plain = start();
    drop("late.bmp");
    ASSERT_TRUE(reaches(4)) << errors();
    EXPECT_EQ(plain->end(), 0);
    auto again = start({"--done", done});
    ASSERT_TRUE(waitUntil([&] { return fileExists(done + "/late.bmp"); })) << errors();
    EXPECT_EQ(again->end(), 0) << errors();
    EXPECT_EQ(count(), 4u) << "moved, not measured again";
    EXPECT_TRUE(fs::is_empty(folder));

    const std::pair<std::vector<std::string>, int> refused[] = {
        {{"--done", folder + "/."}, 2},
        {{"--failed", dir.file("out.txt")}, 1},
    };
    writeFile(dir.file("out.txt"), "a file");
    for (const auto& [extra, status] : refused) {
        std::vector<std::string> args = {"watch", "--params", station.params(), "--output", log};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(folder);
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_NE(r.err.find(extra[1]), std::string::npos) << r.err;
    }
}

// Pictures are known by their content: a name used again for another part's picture is
// measured (after a restart too), the same picture under its name never twice, and --done
// moves only what was measured.
TEST_F(Watch, AReusedNameIsMeasuredAndTheSamePictureNeverTwice) {
    const std::string done = dir.file("done");
    const std::vector<std::string> options = {"--tolerance", "1.5,1.5", "--done", done};
    auto first = start(options);
    drop("a.bmp");
    ASSERT_TRUE(waitUntil([&] { return fileExists(done + "/a.bmp"); })) << errors();
    drop("a.bmp");  // the same picture again: moved, not measured
    ASSERT_TRUE(waitUntil([&] { return fileExists(done + "/a-1.bmp"); })) << errors();
    drop("b.bmp", 0, 0, 2);
    ASSERT_TRUE(waitUntil([&] { return fileExists(done + "/b.bmp"); })) << errors();
    EXPECT_EQ(first->end(), 0) << errors();
    EXPECT_EQ(count(), 2u);

    // While no watch runs: another part's picture under a measured name (NG), the measured
    // picture written anew under its name, and a new name.
    drop("b.bmp", 3, 0, 3);
    drop("a.bmp");
    drop("c.bmp", 0, 0, 4);
    auto second = start(options);
    ASSERT_TRUE(reaches(4)) << errors();
    ASSERT_TRUE(waitUntil([&] { return fs::is_empty(folder); })) << errors();
    std::this_thread::sleep_for(400ms);  // time to measure anything twice, if it would
    EXPECT_EQ(second->end(), 3) << errors();
    LogContents got = results();
    expectWhole(got, {"a.bmp", "b.bmp", "b.bmp", "c.bmp"});
    EXPECT_EQ(got.entries[2].judgement, "NG");
    EXPECT_EQ(readFile(done + "/b-1.bmp"), station.image(3, 0, 3));
    EXPECT_EQ(readFile(done + "/a-2.bmp"), station.image(0, 0));

    // In one run: the picture rewritten in place with its own bytes is not measured; with
    // other bytes of the same size and given back its time, it is.
    auto third = start({"--tolerance", "1.5,1.5"});
    drop("d.bmp");
    ASSERT_TRUE(reaches(5)) << errors();
    const std::string d = folder + "/d.bmp";
    const auto measuredTime = fs::last_write_time(d);
    writeFile(d, station.image(0, 0));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(count(), 5u) << "the same bytes measured again";
    writeFile(d, station.image(3, 0, 5));
    fs::last_write_time(d, measuredTime);
    ASSERT_TRUE(reaches(6)) << errors();
    EXPECT_EQ(third->end(), 3) << errors();
    got = results();
    EXPECT_EQ(got.entries[5].judgement, "NG");

    // A log begun before journals: its names are known by name alone, and it says so once.
    fs::remove(log + ".journal");
    const std::string note = log + " has no journal (" + log + ".journal is begun now): the";
    auto fourth = start({"--tolerance", "1.5,1.5"});
    EXPECT_EQ(fourth->end(), 0) << errors();
    const std::string told = errors();
    EXPECT_NE(told.find(note + " 4 pictures it names are known by their names alone"), std::string::npos) << told;
    EXPECT_EQ(told.find(note, told.find(note) + 1), std::string::npos) << told;
}

// A watch killed with alarms waiting: its restart raises each alarm that had not finished
// once, in the rows' order and with the row's id, and none for a row the log never got.
TEST_F(Watch, AKilledWatchsAlarmsAreRaisedOnceAfterItsRestart) {
    const std::string alarms = dir.file("alarms.txt");
    const std::string command =
        "sh -c 'echo \"$$ $ZEPRIN_ROW_ID $ZEPRIN_TIME $(basename \"$ZEPRIN_IMAGE\")\" >> \"$0\"; sleep 0.5' " + alarms;
    const std::vector<std::string> options = {"--tolerance", "1.5,1.5", "--on-ng", command};
    constexpr std::size_t kParts = 24;
    for (std::size_t i = 0; i < kParts; ++i)
        Station::save(staging + "/ng" + std::to_string(10 + i) + ".bmp", station.image(3, 0, static_cast<unsigned>(i)));
    auto first = start(options);
    for (std::size_t i = 0; i < kParts; ++i) {
        const std::string name = "/ng" + std::to_string(10 + i) + ".bmp";
        fs::rename(staging + name, folder + name);
    }
    ASSERT_TRUE(reaches(kParts)) << errors();
    EXPECT_EQ(first->end(SIGKILL), 128 + SIGKILL);
    struct Alarm {
        long pid;
        std::string id, row;  // row: the image's name and the time
    };
    auto alarmsRaised = [&] {
        std::vector<Alarm> all;
        std::istringstream in(readText(alarms));
        for (Alarm a; in >> a.pid >> a.id;) {
            std::string time, image;
            in >> time >> image;
            a.row = image + " " + time;
            all.push_back(a);
        }
        return all;
    };
    // A command started just before the kill writes its line once it runs: all the first run's
    // lines are in when the file stops growing.
    for (std::size_t seen = SIZE_MAX; seen != alarmsRaised().size(); std::this_thread::sleep_for(300ms))
        seen = alarmsRaised().size();
    const std::size_t before = alarmsRaised().size();
    ASSERT_LT(before, kParts) << "every alarm had run before the kill";

    // The log loses its last row, as when a watch dies between its journal and its log.
    std::string text = readText(log);
    text.erase(text.rfind('\n', text.size() - 2) + 1);
    writeFile(log, text);

    auto second = start(options);
    auto rows = [&] {
        std::vector<std::string> all;
        for (const LogEntry& e : results().entries) all.push_back(fs::path(e.image).filename().string() + " " + e.time);
        return all;
    };
    ASSERT_TRUE(waitUntil([&] {
        if (count() < kParts) return false;
        std::set<std::string> raised;
        for (const Alarm& a : alarmsRaised()) raised.insert(a.row);
        for (const std::string& row : rows())
            if (!raised.count(row)) return false;
        return true;
    })) << errors();
    EXPECT_EQ(second->end(), 3) << errors();
    EXPECT_NE(errors().find(" NG alarms of " + log + " had not finished when the watch last stopped: raised again"),
              std::string::npos)
        << errors();

    const std::vector<std::string> logged = rows();
    const std::vector<Alarm> all = alarmsRaised();
    std::map<std::string, std::string> rowOfId;
    for (const Alarm& a : all) EXPECT_EQ(rowOfId.emplace(a.id, a.row).first->second, a.row) << "an id for one row";
    std::vector<Alarm> after(all.begin() + static_cast<long>(before), all.end());
    std::sort(after.begin(), after.end(), [](const Alarm& a, const Alarm& b) { return a.pid < b.pid; });
    std::set<std::string> firstIds;
    for (std::size_t i = 0; i < before; ++i) firstIds.insert(all[i].id);
    std::set<std::string> afterIds;
    std::size_t repeated = 0, lastRow = 0;
    for (const Alarm& a : after) {
        EXPECT_TRUE(afterIds.insert(a.id).second) << "raised twice after the restart: " << a.row;
        repeated += firstIds.count(a.id);
        const auto at = std::find(logged.begin(), logged.end(), a.row);
        ASSERT_NE(at, logged.end()) << "an alarm for a row that is not in the log: " << a.row;
        const auto row = static_cast<std::size_t>(at - logged.begin());
        EXPECT_GE(row, lastRow) << "out of order: " << a.row;
        lastRow = row;
    }
    // Only those running when the watch was killed may run twice (their receiver drops them by id).
    EXPECT_LE(repeated, NgCommands::kRunning);
    EXPECT_EQ(logged.size(), kParts);

    // Every alarm has ended now: later starts raise none (the journal rewritten at each).
    for (int again = 0; again < 2; ++again) {
        auto later = start(options);
        EXPECT_EQ(later->end(), 0) << errors();
        EXPECT_EQ(errors().find("had not finished"), std::string::npos) << errors();
        EXPECT_EQ(alarmsRaised().size(), all.size());
    }
}

// --recursive: subfolders there at the start, made later or moved in; not hidden ones and not
// the folder images are moved to. Names in the log are relative to the folder, and a restart
// knows them.
TEST_F(Watch, RecursiveWatchesSubfoldersMadeLater) {
    fs::create_directories(folder + "/old");
    fs::create_directories(folder + "/.hidden");
    Station::save(folder + "/old/a.bmp", station.image(0, 0));
    Station::save(folder + "/.hidden/h.bmp", station.image(0, 0));
    auto watcher = start({"--recursive"});
    fs::create_directories(folder + "/new/deeper");
    Station::save(folder + "/new/deeper/b.bmp", station.image(1, 0));  // perhaps before its folder is watched
    fs::create_directories(staging + "/lot7");
    Station::save(staging + "/lot7/c.bmp", station.image(2, 0));
    fs::rename(staging + "/lot7", folder + "/lot7");
    drop("top.bmp");
    ASSERT_TRUE(reaches(4)) << errors();
    std::this_thread::sleep_for(400ms);  // time to measure anything twice, if it would
    EXPECT_EQ(watcher->end(), 0) << errors();
    std::set<std::string> names;
    for (const LogEntry& e : results().entries) names.insert(e.image);
    EXPECT_EQ(names, (std::set<std::string>{folder + "/old/a.bmp", folder + "/new/deeper/b.bmp", folder + "/lot7/c.bmp",
                                             folder + "/top.bmp"}));

    // Restarted with a folder for measured images inside the watched one: what the log has
    // goes there, keeping its subfolder, and nothing in it is measured.
    const std::string done = folder + "/done";
    Station::save(folder + "/new/d.bmp", station.image(0, 0));
    auto again = start({"--recursive", "--done", done});
    ASSERT_TRUE(reaches(5)) << errors();
    ASSERT_TRUE(waitUntil([&] { return fileExists(done + "/new/d.bmp"); })) << errors();
    Station::save(done + "/put-there.bmp", station.image(0, 0));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(again->end(), 0) << errors();
    EXPECT_EQ(count(), 5u);
    for (const char* moved : {"old/a.bmp", "new/deeper/b.bmp", "lot7/c.bmp", "top.bmp", "new/d.bmp"})
        EXPECT_TRUE(fileExists(done + "/" + moved)) << moved;
    EXPECT_TRUE(fileExists(folder + "/.hidden/h.bmp"));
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
        {{"watch", "--params", station.params(), "--tolerance", "1,1", "--on-ng", "", folder}, 2},
        {{"watch", "--params", station.params(), "--tolerance", "1,1", "--on-ng", "alarm 'open", folder}, 2},
        {{"watch", "--params", station.params(), "--tolerance", "1,1", "--on-ng", "zeprin-no-such-alarm", folder}, 2},
        {{"watch", "--params", station.params(), "--tolerance", "1,1", "--on-ng", dir.file("none.sh"), folder}, 2},
        {{"watch", "--params", station.params(), "--tolerance", "1,1", "--on-ng", "logger NG | mail", folder}, 2},
        {{"watch", "--params", station.params(), "--tolerance", "1,1", "--on-ng", "true", "--on-ng-timeout", "0", folder}, 2},
        {{"watch", "--params", station.params(), "--on-ng-timeout", "5", folder}, 2},
        {{"measure", "--params", station.params(), "--done", dir.file("done"), folder}, 2},
        {{"measure", "--params", station.params(), "--settle-max", "1", folder}, 2},
        {{"watch", "--params", station.params(), "--warn-score", "1.01", folder}, 2},
        {{"watch", "--params", station.params(), "--warn-score", "low", folder}, 2},
    };
    for (const auto& [args, status] : cases) {
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, status) << args.back() << r.err;
        if (status == 2) {
            EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
}  // namespace zeprin::test
