/*
 * Copies the record's last results into the form the outputs use, leaving the record unchanged.
 * Local tables pair each key with its field, and the key lists from the formats code then decide
 * which entries go out and in what order. Uncertainties are added only when the record holds a
 * precise result.
 */
#include "record/RecordResult.h"

#include <string_view>

namespace zeprin::internal {

ImageResult recordResult(const CImageProc& rec) {
    ImageResult r;
    r.image = rec.m_strImagePath;
    r.time = rec.m_measuredAt;
    r.warning = rec.m_strWarning;
    r.judgement = rec.m_strJudgement;
    const std::pair<std::string_view, double> reals[] = {
        {"Xc1", rec.Xc1}, {"Yc1", rec.Yc1}, {"Xc2", rec.Xc2}, {"Yc2", rec.Yc2}, {"X", rec.X},
        {"Y", rec.Y},     {"DX2", rec.DX2}, {"DY2", rec.DY2}, {"score1", rec.m_score1}, {"score2", rec.m_score2},
    };
    // Whole pixel positions are kept apart from the reals so that they can be flagged true below;
    // a double holds every 32-bit integer exactly.
    const std::pair<std::string_view, std::int32_t> wholes[] = {
        {"Mxmax1", rec.Mxmax1},     {"Mymax1", rec.Mymax1},     {"Mxmax1_2", rec.Mxmax1_2}, {"Mymax1_2", rec.Mymax1_2},
        {"Mxmax1_3", rec.Mxmax1_3}, {"Mymax1_3", rec.Mymax1_3}, {"Mxmax2", rec.Mxmax2},     {"Mymax2", rec.Mymax2},
        {"Mxmax2_2", rec.Mxmax2_2}, {"Mymax2_2", rec.Mymax2_2}, {"Mxmax2_3", rec.Mxmax2_3}, {"Mymax2_3", rec.Mymax2_3},
    };
    // In the outputs' order, whatever the order above.
    for (const char* key : resultKeys()) {
        // The names are string_views, so == compares the characters, not the addresses. A key
        // found in neither table adds no entry, so a new key in resultKeys needs a row here too.
        for (const auto& [name, v] : wholes)
            if (name == key) r.values.push_back({key, static_cast<double>(v), true});
        for (const auto& [name, v] : reals)
            if (name == key) r.values.push_back({key, v, false});
    }
    // The scores have no uncertainty, so they have no row in this table.
    if (const auto& p = rec.m_precise) {
        const std::pair<std::string_view, double> u[] = {
            {"Xc1", p->uXc1}, {"Yc1", p->uYc1}, {"Xc2", p->uXc2}, {"Yc2", p->uYc2},
            {"X", p->uX},     {"Y", p->uY},     {"DX2", p->uDX2}, {"DY2", p->uDY2},
        };
        for (const char* key : uncertaintyKeys())
            for (const auto& [name, v] : u)
                if (name == key) r.uncertainty.push_back({key, v, false});
    }
    return r;
}

}  // namespace zeprin::internal
