// The desktop's settings file on arbitrary bytes: read as the desktop reads it (Qt's INI form),
// every value the desktop takes from it, each as the desktop takes it. Besides the sanitizers'
// findings, a run stops when a value breaks its rule: a floor of the match score lies from 0
// to 1, a tolerance that is taken has two finite values of 0 or more, and a file that is
// written back (as the desktop does when it changes a setting) reads back with the same
// values.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <cmath>
#include <string>

#include "app/Settings.h"
#include "formats/ResultFormat.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace zeprin::internal;

struct Taken {
    bool precise, resultsList;
    std::optional<double> warnScore;
    QString tolerance, camera;
    QStringList recent;
    int previewPages;
};

Taken take(QSettings& s) {
    Taken t{s.value("Settings/PreciseMode", false).toBool(),
            s.value("Settings/ResultsList", false).toBool(),
            warnScoreOf(s.value("Settings/WarnScore")),
            toleranceTextOf(s.value("Settings/Tolerance")),
            s.value("Settings/Camera").toString().trimmed(),
            {},
            s.value("Settings/PreviewPages", 0).toInt()};
    for (int i = 1; i <= 4; ++i) t.recent << s.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
    if (t.warnScore) FUZZ_CHECK(*t.warnScore >= 0 && *t.warnScore <= 1);
    if (const auto tol = parseTolerance(t.tolerance.toStdString()))
        FUZZ_CHECK(std::isfinite(tol->dx) && std::isfinite(tol->dy) && tol->dx >= 0 && tol->dy >= 0);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = QString::fromStdString(zeprin::internal::fuzz::writeInput("settings.conf", data, size));
    Taken first;
    {
        QSettings s(path, QSettings::IniFormat);
        first = take(s);
        // A changed setting makes the desktop write the whole file again.
        s.setValue("Settings/PreciseMode", !first.precise);
        s.sync();
        if (s.status() != QSettings::NoError) return 0;
    }
    QSettings again(path, QSettings::IniFormat);
    const Taken second = take(again);
    FUZZ_CHECK(second.precise == !first.precise);
    FUZZ_CHECK(second.resultsList == first.resultsList);
    FUZZ_CHECK(second.warnScore == first.warnScore);
    FUZZ_CHECK(second.tolerance == first.tolerance);
    FUZZ_CHECK(second.camera == first.camera);
    FUZZ_CHECK(second.recent == first.recent);
    FUZZ_CHECK(second.previewPages == first.previewPages);
    return 0;
}
