/*
 * Measures two templates in one image, from the input checks to the displacement between them.
 * measureSequence runs a coarse, a medium and a fine pass for each template, each pass searching
 * around the best position of the one before, and reports every success to the sink. In the
 * precise mode refineCentres then replaces the centres, displacement and scores and adds the
 * uncertainties. Failures travel as optional values, where nullopt means success, and the first
 * one ends the measurement; r may by then hold part of the results.
 */
#include "engine/Sequence.h"

#include "engine/Precise.h"
#include "engine/SearchWorkspace.h"

namespace zeprin::internal {

// The failure names Sp as 0 and Sp2 as 1 and carries the bad value. Sp is tested first, so it
// alone is reported when both are below 1.
std::optional<Failure> checkPitches(int Sp, int Sp2) {
    for (int which : {0, 1}) {
        const int pitch = which == 0 ? Sp : Sp2;
        if (pitch >= 1) continue;
        Failure f = Failure::of(FailureKind::PitchBelowOne, which);
        f.value = pitch;
        return f;
    }
    return std::nullopt;
}

// In the failures 0 stands for the image, 1 and 2 for the templates. All three are tested for
// emptiness before any sizes are compared.
std::optional<Failure> checkPictures(const PlaneView& img, const PlaneView& t1, const PlaneView& t2) {
    const PlaneView* templates[] = {&t1, &t2};
    if (img.width < 1 || img.height < 1) return Failure::of(FailureKind::EmptyPicture, 0);
    for (int n : {1, 2})
        if (templates[n - 1]->width < 1 || templates[n - 1]->height < 1)
            return Failure::of(FailureKind::EmptyPicture, n);
    for (int n : {1, 2}) {
        const PlaneView& tp = *templates[n - 1];
        // Both sides must fit, and equality is enough, as it leaves one position. A 100 × 100
        // template in a 100 × 80 image fails on its height alone.
        if (tp.width <= img.width && tp.height <= img.height) continue;
        Failure f = Failure::of(FailureKind::TemplateLargerThanImage, n);
        f.tpW = tp.width;
        f.tpH = tp.height;
        f.imageW = img.width;
        f.imageH = img.height;
        return f;
    }

    return std::nullopt;
}

std::optional<Failure> coarseRanges(int n, int imgW, int imgH, int tpW, int tpH, int Sp,
                                    const std::optional<SearchWindow>& window, AxisRange& xs, AxisRange& ys) {
    // Without a window the ranges cover the image and no failure is raised here; checkPictures has
    // already made sure that the template fits.
    if (!window) {
        xs = coarseAxis(imgW, tpW, Sp);
        ys = coarseAxis(imgH, tpH, Sp);
        return std::nullopt;
    }
    xs = coarseAxisWithin(window->x, window->width, imgW, tpW, Sp);
    ys = coarseAxisWithin(window->y, window->height, imgH, tpH, Sp);
    // One empty axis is enough to leave no position to search. The failure carries the pitch as
    // well as the sizes, since the ranges depend on it too.
    if (xs.count > 0 && ys.count > 0) return std::nullopt;
    Failure f = Failure::of(FailureKind::WindowCannotHoldTemplate, n);
    f.value = Sp;
    f.tpW = tpW;
    f.tpH = tpH;
    f.imageW = imgW;
    f.imageH = imgH;
    f.windowX = window->x;
    f.windowY = window->y;
    f.windowW = window->width;
    f.windowH = window->height;
    return f;
}

std::optional<Failure> measureSequence(SearchWorkspace& ws, const PlaneView& img, const PlaneView& t1,
                                       const PlaneView& t2, const SequenceParameters& p, const SequenceOptions& options,
                                       SequenceSink& sink, SequenceResult& r) {
    // The pitches and sizes are checked first because the coarse ranges below are computed from
    // them.
    if (auto f = checkPitches(p.Sp, p.Sp2)) return f;
    if (auto f = checkPictures(img, t1, t2)) return f;
    const PlaneView* templates[] = {&t1, &t2};
    // Both windows before any pass: a window that cannot be searched refuses the measurement.
    AxisRange coarseX[2], coarseY[2];
    for (int n : {1, 2})
        if (auto f = coarseRanges(n, img.width, img.height, templates[n - 1]->width, templates[n - 1]->height, p.Sp,
                                  options.window[n - 1], coarseX[n - 1], coarseY[n - 1]))
            return f;

    // A pass that finds nothing ends the measurement, its best position would be stale; the
    // precise mode instead searches the whole image again for that template.
    auto notFound = [&](int n, Pass pass) {
        Failure f = Failure::of(FailureKind::TemplateNotFound, n);
        f.pass = pass;
        return f;
    };
    // Only refineCentres sets the uncertainties, so without this reset a reused r would keep those
    // of an earlier measurement.
    r.uncertainty.reset();
    // An entry turns true only after all three passes of its template have succeeded.
    // refineCentres uses it to tell a fresh fine position from one that must not be used.
    bool passed[2] = {false, false};
    for (int n : {1, 2}) {
        const PlaneView& tp = *templates[n - 1];
        TemplateBests& b = r.t[n - 1];
        const double Tx = n == 1 ? p.Tx1 : p.Tx2, Ty = n == 1 ? p.Ty1 : p.Ty2;

        const AxisRange& cx = coarseX[n - 1];
        const AxisRange& cy = coarseY[n - 1];
        // Each pass follows the same order: the sink provides a grid for the ranges, the pass
        // receives it, the best position goes into r, and only then is the sink told, so it sees r
        // already updated.
        const GridView coarseGrid = sink.grid(n, Pass::Coarse, cx, cy);
        const PassBest coarse = coarsePass(ws, img, tp, p.Sp, cx, cy, coarseGrid);
        if (!coarse.found) {
            // In the precise mode a miss leaves passed false and moves on to the next template,
            // skipping this one's remaining passes, which would have no position to start from.
            if (!options.precise) return notFound(n, Pass::Coarse);
            continue;
        }
        b.Mxmax = coarse.x;
        b.Mymax = coarse.y;
        sink.passed(n, Pass::Coarse, r, cx, cy, coarseGrid);

        const AxisRange mx = mediumAxis(b.Mxmax, p.Sp, p.Sp2, img.width, tp.width);
        const AxisRange my = mediumAxis(b.Mymax, p.Sp, p.Sp2, img.height, tp.height);
        const GridView mediumGrid = sink.grid(n, Pass::Medium, mx, my);
        const PassBest medium = mediumPass(ws, img, tp, p.Sp, p.Sp2, b.Mxmax, b.Mymax, mediumGrid);
        if (!medium.found) {
            if (!options.precise) return notFound(n, Pass::Medium);
            continue;
        }
        b.Mxmax_2 = medium.x;
        b.Mymax_2 = medium.y;
        sink.passed(n, Pass::Medium, r, mx, my, mediumGrid);

        const AxisRange fx = fineAxis(b.Mxmax_2, p.Sp2, img.width, tp.width);
        const AxisRange fy = fineAxis(b.Mymax_2, p.Sp2, img.height, tp.height);
        const GridView fineGrid = sink.grid(n, Pass::Fine, fx, fy);
        // Besides the best position, the fine pass takes the reference offsets Tx, Ty and returns
        // the centre Xc, Yc.
        const FineResult fine = finePass(ws, img, tp, p.Sp2, b.Mxmax_2, b.Mymax_2, Tx, Ty, fineGrid);
        if (!fine.best.found) {
            if (!options.precise) return notFound(n, Pass::Fine);
            continue;
        }
        passed[n - 1] = true;
        b.Mxmax_3 = fine.best.x;
        b.Mymax_3 = fine.best.y;
        b.Xc = fine.Xc;
        b.Yc = fine.Yc;
        if (n == 2) {
            // The displacement needs both centres, so it waits for the second template and is
            // stored before the sink hears of this pass. In the precise mode these values are
            // provisional: refineCentres overwrites them or ends with a failure.
            const Displacement d = displacement(r.t[0].Xc, r.t[0].Yc, b.Xc, b.Yc, p.Kx, p.Ky, p.Ox, p.Oy);
            r.X = d.X;
            r.Y = d.Y;
            r.DX2 = d.DX2;
            r.DY2 = d.DY2;
        }
        sink.passed(n, Pass::Fine, r, fx, fy, fineGrid);
        // The precise mode brings its own scores, so the correlation is not computed for it here.
        if (options.scores && !options.precise) b.score = correlationAt(ws, img, tp, b.Mxmax_3, b.Mymax_3);
    }

    if (options.precise)
        if (auto f = refineCentres(ws, img, t1, t2, passed, p, r, options.window)) return f;

    // This comes after the refinement, so in the precise mode the limit applies to the refined
    // scores. A score equal to the minimum passes, and the first template below it is the one
    // reported.
    if (options.minScore)
        for (int n : {1, 2}) {
            if (!(r.t[n - 1].score < *options.minScore)) continue;
            Failure f = Failure::of(FailureKind::ScoreBelowMinimum, n);
            f.score = r.t[n - 1].score;
            f.minScore = *options.minScore;
            return f;
        }
    return std::nullopt;
}

std::optional<Failure> refineCentres(SearchWorkspace& ws, const PlaneView& img, const PlaneView& t1,
                                     const PlaneView& t2, const bool passed[2], const SequenceParameters& p,
                                     SequenceResult& r, const std::optional<SearchWindow>* windows) {
    const PreciseParameters pp{p.Tx1,  p.Ty1,  p.Tx2,  p.Ty2,  p.Kx,   p.Ky,
                               p.Ox,   p.Oy,   p.uTx1, p.uTy1, p.uTx2, p.uTy2};
    // A template that did not get through its passes is given as -1 in both axes, because its
    // fields in r may hold no position or a stale one.
    const PreciseMeasurement pm =
        preciseMeasure(ws, img, t1, t2, passed[0] ? r.t[0].Mxmax_3 : -1, passed[0] ? r.t[0].Mymax_3 : -1,
                       passed[1] ? r.t[1].Mxmax_3 : -1, passed[1] ? r.t[1].Mymax_3 : -1, pp);
    const PreciseCentre* centres[2] = {&pm.c1, &pm.c2};
    const PlaneView* templates[2] = {&t1, &t2};
    for (int n : {1, 2}) {
        const PreciseCentre& c = *centres[n - 1];
        // A mark searched for again over the whole image counts only within its window.
        const std::optional<SearchWindow>* w = windows ? &windows[n - 1] : nullptr;
        // The whole template must lie in the window, not just its corner: with a window from 100
        // of width 50 and a template 20 wide, x = 130 still fits and 131 does not. Without a
        // window, or for a mark that was not searched for again, the test does not apply.
        const bool outside = c.found && c.searchedAgain && w && *w &&
                             (c.x < (*w)->x || c.y < (*w)->y || c.x + templates[n - 1]->width > (*w)->x + (*w)->width ||
                              c.y + templates[n - 1]->height > (*w)->y + (*w)->height);
        if (c.found && !outside) continue;
        Failure f = Failure::of(FailureKind::TemplateNotFoundPrecise, n);
        f.detail = outside ? "it matches only outside its search window" : c.reason;
        return f;
    }
    // r is changed only after both centres have been accepted, so a failure above leaves the
    // values of the passes as they were.
    r.t[0].Xc = pm.Xc1;
    r.t[0].Yc = pm.Yc1;
    r.t[1].Xc = pm.Xc2;
    r.t[1].Yc = pm.Yc2;
    r.X = pm.X;
    r.Y = pm.Y;
    r.DX2 = pm.DX2;
    r.DY2 = pm.DY2;
    r.t[0].score = pm.c1.score;
    r.t[1].score = pm.c2.score;
    r.uncertainty = Uncertainties{pm.uXc1, pm.uYc1, pm.uXc2, pm.uYc2, pm.uX, pm.uY, pm.uDX2, pm.uDY2};
    return std::nullopt;
}

}  // namespace zeprin::internal
