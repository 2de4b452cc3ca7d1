// The values of the desktop's settings file (Settings/WarnScore, Settings/Tolerance) as the
// desktop takes them: the file is edited by hand, so any text may stand there.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>

#include "formats/ResultFormat.h"

namespace zeprin::internal {

// The floor of the match score: a number from 0 to 1, blanks around it allowed; nullopt for
// anything else.
std::optional<double> warnScoreOf(const QVariant& value);

// The tolerance "DX,DY" (µm) as written, blanks around it taken off; written by hand without
// quotes, "0.2,0.15" reads as a list of two, which stands for the same text.
QString toleranceTextOf(const QVariant& value);

}  // namespace zeprin::internal
