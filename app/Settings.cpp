/*
 * Reads hand-edited settings values: the score floor is checked for range, while the tolerance
 * text is only joined and trimmed.
 */
#include "app/Settings.h"

#include <QStringList>

namespace zeprin::internal {

std::optional<double> warnScoreOf(const QVariant& value) {
    bool ok = false;
    const double floor = value.toString().trimmed().toDouble(&ok);
    // A number outside the range, such as 1.5, is refused, not clamped; NaN fails both
    // comparisons.
    if (ok && floor >= 0 && floor <= 1) return floor;
    return std::nullopt;
}

QString toleranceTextOf(const QVariant& value) {
    return (value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString())
        .trimmed();
}

}  // namespace zeprin::internal
