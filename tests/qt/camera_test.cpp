// The camera's commands of the 操作 menu on Aravis's in-process simulated camera (Fake_1):
// カメラから画像処理 measures one frame exactly as 画像処理 measures the same picture from a
// file; ライブ測定 measures frame after frame, a row of the list for each, until unchecked;
// without a camera chosen both are unavailable and say why.
#include <QFileInfo>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include "DesktopTest.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/ResultsDock.h"
#include "formats/BitmapEncode.h"
#include "formats/ResultFormat.h"
#include "support/TestFiles.h"

using namespace zeprin::internal;
using namespace zeprin::test;

namespace {

QAction* cameraProcess() { return menuItem(res::kMenuOperation, res::kMenuCameraProcess); }
QAction* liveMeasure() { return menuItem(res::kMenuOperation, res::kMenuLiveMeasure); }

void chooseCamera(const QString& id) {
    QSettings().setValue("Settings/Camera", id);
    frame().UpdateCameraActions();
}

// パラメータ入力 with the samples' parameter list file (its templates with it).
void loadSampleParameters() {
    Scripted s;
    s.prompts.files = {samplePath("zeprin-params.txt")};
    s.prompts.confirms = {true};
    menuItem(res::kMenuParameters, res::kMenuParamInput)->trigger();
}

// The simulated camera's frame n, as a bitmap file: at column x of row r from the top,
// (x + r + n) mod 255 in every colour.
std::vector<std::uint8_t> simulatedFrame(int width, int height, std::uint64_t n) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int r = height - 1 - y;  // the file's rows run from the bottom
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint8_t>((x + r + n) % 255);
            for (int c = 0; c < 3; ++c) rows[(static_cast<std::size_t>(y) * width + x) * 3 + c] = v;
        }
    }
    return encodeBitmap24(width, height, rows);
}

int rows() { return frame().resultsDock()->table()->rowCount(); }

}  // namespace

class CameraTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QDir::setCurrent(QStringLiteral(ZEPRIN_SOURCE_DIR));  // where the parameter file's templates lie
        loadSampleParameters();
        record().m_strDiagDir = m_tables.path();  // the samples' parameters ask for the tables
    }

    void withoutACameraChosenTheItemsSayWhy() {
        chooseCamera(QString());
        const QString why = qs(res::noCameraChosen(QSettings().fileName().toStdString(), "Settings/Camera"));
        for (QAction* item : {cameraProcess(), liveMeasure()}) {
            QVERIFY(item);
            QVERIFY(!item->isEnabled());
            QCOMPARE(item->toolTip(), why);
        }
        QVERIFY(liveMeasure()->isCheckable());
        chooseCamera(QStringLiteral("Fake_1"));
        for (QAction* item : {cameraProcess(), liveMeasure()}) {
            QVERIFY(item->isEnabled());
            QCOMPARE(item->toolTip(), item->text());
        }
    }

    void oneFrameIsMeasuredAsTheSamePictureFromAFile() {
        chooseCamera(QStringLiteral("Fake_1"));
        Scripted s;  // any message would be a failure, told in the script's log
        const int before = rows();
        cameraProcess()->trigger();
        QVERIFY2(s.prompts.log.empty(), s.prompts.log.empty() ? "" : s.prompts.log.front().c_str());
        CImageProc& rec = record();
        QCOMPARE(rec.m_nDispMode, 3);
        QVERIFY(rec.m_bResultOfImage);
        const std::string name = rec.m_strImagePath;
        QVERIFY2(name.rfind("Fake_1 #", 0) == 0, name.c_str());
        QVERIFY(frame().windowTitle().endsWith(qs(" [" + name + "]")));
        QCOMPARE(rows(), before + 1);
        QCOMPARE(frame().resultsDock()->results().back().image, name);
        const ImageResult fromCamera = frame().resultsDock()->results().back();

        // The same picture as a file, through 画像処理.
        const std::uint64_t n = std::stoull(name.substr(8));
        TempDir dir;
        const std::string file = dir.file("frame.bmp");
        writeFile(file, simulatedFrame(rec.ImageWidth(), rec.ImageHeight(), n));
        s.prompts.files = {file};
        menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
        QCOMPARE(rows(), before + 2);
        const ImageResult fromFile = frame().resultsDock()->results().back();
        QCOMPARE(fromFile.values.size(), fromCamera.values.size());
        for (std::size_t i = 0; i < fromFile.values.size(); ++i) {
            QCOMPARE(fromCamera.values[i].key, fromFile.values[i].key);
            QCOMPARE(fromCamera.values[i].value, fromFile.values[i].value);
        }
    }

    void liveMeasuresFrameAfterFrameUntilUnchecked() {
        chooseCamera(QStringLiteral("Fake_1"));
        Scripted s;
        const int before = rows();
        liveMeasure()->trigger();
        QVERIFY(liveMeasure()->isChecked());
        QVERIFY(frame().liveMeasuring());
        QVERIFY(!cameraProcess()->isEnabled());  // one camera connection at a time
        QTRY_VERIFY_WITH_TIMEOUT(rows() >= before + 4, 20000);
        liveMeasure()->trigger();
        QVERIFY(!liveMeasure()->isChecked());
        QVERIFY(!frame().liveMeasuring());
        QVERIFY(cameraProcess()->isEnabled());
        const int after = rows();
        QTest::qWait(300);
        QCOMPARE(rows(), after);
        QVERIFY2(s.prompts.log.empty(), s.prompts.log.empty() ? "" : s.prompts.log.front().c_str());

        // Each row a frame of its own, newer than the one before.
        const auto& results = frame().resultsDock()->results();
        std::uint64_t last = 0;
        for (int i = before; i < after; ++i) {
            const std::string& image = results[static_cast<std::size_t>(i)].image;
            QVERIFY2(image.rfind("Fake_1 #", 0) == 0, image.c_str());
            const std::uint64_t id = std::stoull(image.substr(8));
            QVERIFY2(i == before || id > last, image.c_str());
            last = id;
        }
        QCOMPARE(record().m_strImagePath, results.back().image);
    }

    void aCameraThatIsNotThereIsTold() {
        chooseCamera(QStringLiteral("no-such-camera-anywhere"));
        Scripted s;
        const int before = rows();
        cameraProcess()->trigger();
        QCOMPARE(rows(), before);
        QCOMPARE(s.prompts.log.size(), std::size_t(1));
        QVERIFY2(s.prompts.log.front().find("カメラ no-such-camera-anywhere から画像を取り込めません。") != std::string::npos,
                 s.prompts.log.front().c_str());
        liveMeasure()->trigger();
        QVERIFY(!liveMeasure()->isChecked());
        QVERIFY(!frame().liveMeasuring());
        QCOMPARE(s.prompts.log.size(), std::size_t(2));
    }

private:
    TempDir m_tables;
};

int main(int argc, char** argv) { return zeprin::test::runDesktopTest<CameraTest>(argc, argv); }

#include "camera_test.moc"
