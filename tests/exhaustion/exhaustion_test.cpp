// Running out of memory: every allocation the program makes may be refused, and each refusal
// must end in a message and a record that is still whole, never in a crash or a half-replaced
// slot.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <sstream>

#include "FailingAllocator.h"
#include "cli/Cli.h"
#include "platform/BitmapTypes.h"
#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// A 24-bit bitmap of the given size whose pixels are a hole in the file: large on paper, free
// on disk.
std::string writeSparseBitmap(const TempDir& dir, const std::string& name, int width, int height) {
    const std::uint32_t stride = static_cast<std::uint32_t>(bitmapStride(width, 24));
    const std::uint32_t bits = stride * static_cast<std::uint32_t>(height);
    BITMAPFILEHEADER bf{kBitmapSignature, 54 + bits, 0, 0, 54};
    BITMAPINFOHEADER bi{40, width, height, 1, 24, BI_RGB, bits, 0, 0, 0, 0};
    const std::string path = dir.file(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, &bf, sizeof bf), static_cast<ssize_t>(sizeof bf));
    EXPECT_EQ(::write(fd, &bi, sizeof bi), static_cast<ssize_t>(sizeof bi));
    EXPECT_EQ(::ftruncate(fd, 54 + static_cast<off_t>(bits)), 0);
    ::close(fd);
    return path;
}

bool mentionsOutOfMemory(const ScriptedPrompts& prompts) {
    for (const auto& m : prompts.messages())
        if (m.find(msg::kOutOfMemory) != std::string::npos) return true;
    return false;
}

TEST(Exhaustion, ABitmapTooLargeForMemoryIsRefusedAndThePictureStays) {
    TempDir dir;
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    prompts.files.push_back(writeBitmap24(dir, "small.bmp", 3, 2, [](int, int) { return Bgr{1, 2, 3}; }));
    rec->ReadDisplayBitmap();
    ASSERT_EQ(rec->ImageWidth(), 3);
    const auto* info = rec->m_pbiImg;
    const auto* bits = rec->m_pBitsImg;

    prompts.files.push_back(writeSparseBitmap(dir, "huge.bmp", 8000, 8000));  // 192 MB
    {
        ScopedAllocationLimits limits({.liveCap = liveBytes() + (std::size_t{64} << 20)});
        rec->ReadDisplayBitmap();
    }
    EXPECT_TRUE(mentionsOutOfMemory(prompts));
    EXPECT_EQ(rec->m_pbiImg, info);
    EXPECT_EQ(rec->m_pBitsImg, bits);
    EXPECT_EQ(rec->ImageWidth(), 3);
    EXPECT_EQ(rec->m_pBitsImg[0], 1);
}

TEST(Exhaustion, ABitmapIsHeldInMemoryOnceWhileItIsRead) {
    TempDir dir;
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    prompts.files.push_back(writeSparseBitmap(dir, "large.bmp", 4000, 2000));  // 24 MB
    const std::size_t file = 54 + 4000 * 3 * 2000;
    {
        ScopedAllocationLimits limits({.liveCap = liveBytes() + file + file / 2});
        rec->ReadDisplayBitmap();
    }
    EXPECT_TRUE(prompts.messages().empty()) << prompts.messages().front();
    EXPECT_EQ(rec->ImageWidth(), 4000);
}

// Refuses the k-th allocation of a whole measurement for k spread over all of them: each
// refusal comes out as std::bad_alloc (the commands turn it into a message), nothing leaks,
// and the same record then measures exactly as one that never ran short.
TEST(Exhaustion, AMeasurementThatRunsOutOfMemoryLeavesARecordThatMeasuresRight) {
    ScopedChdir cwd(ZEPRIN_SOURCE_DIR);
    auto measureOnce = [](CImageProc& rec, ScriptedPrompts& prompts) {
        prompts.files.push_back("samples/image.bmp");
        rec.m_nDispMode = 0;
        rec.ProcessImage();
    };
    auto setUp = [](CImageProc& rec, ScriptedPrompts& prompts) {
        prompts.files.push_back("samples/zeprin-params.txt");
        prompts.confirms.push_back(true);
        rec.ReadParameterFile();
        rec.m_bDiagOut = 0;
    };

    ScriptedPrompts refPrompts;
    auto ref = makeRecord(&refPrompts);
    setUp(*ref, refPrompts);
    measureOnce(*ref, refPrompts);
    ASSERT_EQ(ref->m_nDispMode, 3);

    int refusals = 0;
    for (std::int64_t k = 0;; ++k) {
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        setUp(*rec, prompts);
        bool refused = false;
        {
            ScopedAllocationLimits limits({.failAfter = k});
            try {
                measureOnce(*rec, prompts);
            } catch (const std::bad_alloc&) {
                refused = true;
            }
        }
        if (!refused) break;
        ++refusals;
        EXPECT_NE(rec->m_nDispMode, 3) << "allocation " << k;
        measureOnce(*rec, prompts);
        ASSERT_EQ(rec->m_nDispMode, 3) << "allocation " << k;
        EXPECT_EQ(rec->Xc1, ref->Xc1) << "allocation " << k;
        EXPECT_EQ(rec->Yc1, ref->Yc1) << "allocation " << k;
        EXPECT_EQ(rec->DX2, ref->DX2) << "allocation " << k;
        EXPECT_EQ(rec->DY2, ref->DY2) << "allocation " << k;
    }
    EXPECT_GT(refusals, 0);
}

// The command line with the k-th allocation refused: status 1 and the reason, for k from 0 in
// steps that grow with it (a run makes thousands), until a run needs fewer allocations.
TEST(Exhaustion, TheCommandLineReportsARunOutOfMemoryAndFails) {
    ScopedChdir cwd(ZEPRIN_SOURCE_DIR);
    const std::vector<std::string> args = {"measure", "--params", "samples/zeprin-params.txt", "--json",
                                           "samples/image.bmp"};
    int refusals = 0;
    for (std::int64_t k = 0;; k += 1 + k / 16) {
        std::ostringstream out, err;
        int status = -1;
        {
            ScopedAllocationLimits limits({.failAfter = k});
            status = runCli(args, out, err);
        }
        if (status == 0) break;
        ++refusals;
        EXPECT_EQ(status, 1) << "allocation " << k;
        EXPECT_NE(err.str().find(msg::kOutOfMemory), std::string::npos) << "allocation " << k << ": " << err.str();
    }
    EXPECT_GT(refusals, 10);
}

}  // namespace
}  // namespace zeprin::test
