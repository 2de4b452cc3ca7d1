/*
 * Connects the record's fields to the engine's search passes. Each pass takes views over the
 * record's planes and grid, starts from the best position the pass before it stored, and writes
 * its own best back only when it found one. So for each template the order is coarse, medium,
 * fine, and the displacement is worked out after template 2's fine pass from both centres. Other
 * functions carry results and parameters between the record and the engine's sequence.
 */
#include "record/Search.h"

#include "engine/SearchWorkspace.h"

namespace zeprin::internal {
// Any n other than 1 selects template 2. The initialisers are positional and must follow the
// member order of TemplateRefs: two swapped fields of the same type would still compile. Width and
// height are copied, so make the refs again after reading another template.
TemplateRefs templateRefs(CImageProc& rec, int n) {
    if (n == 1)
        return TemplateRefs{1,         rec.Tp1S,     rec.Tp1B,     rec.Tp1G,     rec.Tp1R,     rec.Template1Width(),
                            rec.Template1Height(), rec.M1, rec.Mxmax1, rec.Mymax1, rec.Mxmax1_2, rec.Mymax1_2,
                            rec.Mxmax1_3, rec.Mymax1_3, rec.Tx1,  rec.Ty1,    rec.Xc1,      rec.Yc1};
    return TemplateRefs{2,         rec.Tp2S,     rec.Tp2B,     rec.Tp2G,     rec.Tp2R,     rec.Template2Width(),
                        rec.Template2Height(), rec.M2, rec.Mxmax2, rec.Mymax2, rec.Mxmax2_2, rec.Mymax2_2,
                        rec.Mxmax2_3, rec.Mymax2_3, rec.Tx2,  rec.Ty2,    rec.Xc2,      rec.Yc2};
}

PlaneView recordImage(const CImageProc& rec) {
    return PlaneView{rec.ImageWidth(), rec.ImageHeight(), kPlaneStride, rec.ImgS, rec.ImgB, rec.ImgG, rec.ImgR};
}

PlaneView recordTemplate(const TemplateRefs& t) { return PlaneView{t.w, t.h, kPlaneStride, t.S, t.B, t.G, t.R}; }

// With xs starting at 10, ys at 20 and both steps 2, the base is cell 6020 and the strides are
// 1200 and 2. Candidate (1, 3) then lands on 6020 + 1200 + 6 = 7226, which is 12 × 600 + 26, the
// cell of position (12, 26).
GridView recordGrid(double* M, const AxisRange& xs, const AxisRange& ys) {
    return GridView{M + xs.first * kPlaneStride + ys.first, xs.step * kPlaneStride, ys.step};
}

// t is passed by value, but its result members are references, so the assignments below reach the
// record itself.
bool coarseMatch(CImageProc& rec, TemplateRefs t) {
    const PassBest b =
        coarsePass(rec.searchWork(), recordImage(rec), recordTemplate(t), rec.Sp, GridView{t.M, kPlaneStride, 1});
    if (!b.found) return false;
    t.Mxmax = b.x;
    t.Mymax = b.y;
    return true;
}

// Searches around Mxmax, Mymax, so the coarse pass must have stored them for the same image and
// template; otherwise the ranges are built around an older position.
bool mediumMatch(CImageProc& rec, TemplateRefs t) {
    if (rec.Sp < 1 || rec.Sp2 < 1) return false;  // no lattice to search
    const AxisRange xs = mediumAxis(t.Mxmax, rec.Sp, rec.Sp2, rec.ImageWidth(), t.w);
    const AxisRange ys = mediumAxis(t.Mymax, rec.Sp, rec.Sp2, rec.ImageHeight(), t.h);
    const PassBest b = mediumPass(rec.searchWork(), recordImage(rec), recordTemplate(t), rec.Sp, rec.Sp2, t.Mxmax,
                                  t.Mymax, recordGrid(t.M, xs, ys));
    if (!b.found) return false;
    t.Mxmax_2 = b.x;
    t.Mymax_2 = b.y;
    return true;
}

// Starts from the medium best and also sets the centre, for which the pass is given the reference
// point Tx, Ty. On failure both the position and the centre keep their earlier values.
bool fineMatch(CImageProc& rec, TemplateRefs t) {
    const AxisRange xs = fineAxis(t.Mxmax_2, rec.Sp2, rec.ImageWidth(), t.w);
    const AxisRange ys = fineAxis(t.Mymax_2, rec.Sp2, rec.ImageHeight(), t.h);
    const FineResult r = finePass(rec.searchWork(), recordImage(rec), recordTemplate(t), rec.Sp2, t.Mxmax_2,
                                  t.Mymax_2, t.Tx, t.Ty, recordGrid(t.M, xs, ys));
    if (!r.best.found) return false;
    t.Mxmax_3 = r.best.x;
    t.Mymax_3 = r.best.y;
    t.Xc = r.Xc;
    t.Yc = r.Yc;
    return true;
}

double fineScoreAt(CImageProc& rec, const TemplateRefs& t, int cx, int cy) {
    return fineScoreAt(rec.searchWork(), recordImage(rec), recordTemplate(t), cx, cy);
}

// The sequence starts from the record's current values because storeRecordResults writes every
// position, centre and displacement field back after each pass. Fields the sequence has not yet
// reached must therefore carry what the record already held.
SequenceResult recordResults(const CImageProc& rec) {
    SequenceResult r;
    r.t[0] = TemplateBests{rec.Mxmax1, rec.Mymax1, rec.Mxmax1_2, rec.Mymax1_2, rec.Mxmax1_3, rec.Mymax1_3,
                           rec.Xc1,    rec.Yc1,    0};
    r.t[1] = TemplateBests{rec.Mxmax2, rec.Mymax2, rec.Mxmax2_2, rec.Mymax2_2, rec.Mxmax2_3, rec.Mymax2_3,
                           rec.Xc2,    rec.Yc2,    0};
    r.X = rec.X;
    r.Y = rec.Y;
    r.DX2 = rec.DX2;
    r.DY2 = rec.DY2;
    return r;
}

void storeRecordResults(CImageProc& rec, const SequenceResult& r) {
    for (int n : {1, 2}) {
        TemplateRefs t = templateRefs(rec, n);
        const TemplateBests& b = r.t[n - 1];
        t.Mxmax = b.Mxmax;
        t.Mymax = b.Mymax;
        t.Mxmax_2 = b.Mxmax_2;
        t.Mymax_2 = b.Mymax_2;
        t.Mxmax_3 = b.Mxmax_3;
        t.Mymax_3 = b.Mymax_3;
        t.Xc = b.Xc;
        t.Yc = b.Yc;
    }
    rec.X = r.X;
    rec.Y = r.Y;
    rec.DX2 = r.DX2;
    rec.DY2 = r.DY2;
    // Without uncertainties m_precise is left as it was, not cleared; a caller starting a new
    // measurement has to reset it first, as ProcessLoadedImage does.
    if (r.uncertainty) {
        const Uncertainties& u = *r.uncertainty;
        rec.m_precise =
            CImageProc::PreciseResult{r.t[0].score, r.t[1].score, u.Xc1, u.Yc1, u.Xc2, u.Yc2, u.X, u.Y, u.DX2, u.DY2};
    }
}

SearchWorkspace& CImageProc::searchWork() {
    // The deleter is set together with the object, here where SearchWorkspace is a complete type.
    // Until then both are null, and unique_ptr does not call its deleter for a null pointer.
    if (!m_pSearchWork)
        m_pSearchWork = {new SearchWorkspace, [](SearchWorkspace* ws) { delete ws; }};
    return *m_pSearchWork;
}

bool CImageProc::CoarseMatch1() { return coarseMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::MediumMatch1() { return mediumMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::FineMatch1() { return fineMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::CoarseMatch2() { return coarseMatch(*this, templateRefs(*this, 2)); }
bool CImageProc::MediumMatch2() { return mediumMatch(*this, templateRefs(*this, 2)); }

// The displacement uses both centres, so FineMatch1 has to run first for the same image. If
// template 2 is not found, X, Y, DX2 and DY2 keep their earlier values.
bool CImageProc::FineMatch2() {
    if (!fineMatch(*this, templateRefs(*this, 2))) return false;
    const Displacement d = displacement(Xc1, Yc1, Xc2, Yc2, Kx, Ky, Ox, Oy);
    X = d.X;
    Y = d.Y;
    DX2 = d.DX2;
    DY2 = d.DY2;
    return true;
}

SequenceParameters recordParameters(const CImageProc& rec) {
    SequenceParameters p{rec.Tx1, rec.Ty1, rec.Tx2, rec.Ty2, rec.Kx, rec.Ky, rec.Ox, rec.Oy, rec.Sp, rec.Sp2};
    const CImageProc::PreciseOffset& o1 = rec.m_preciseOffset[0];
    const CImageProc::PreciseOffset& o2 = rec.m_preciseOffset[1];
    // Exact comparison is right here: CalcPreciseTemplateOffset stores the same doubles in both
    // places, so they differ only once an offset has been changed. If it found Tx1 = 12.34 and the
    // operator types 12, neither uTx1 nor uTy1 is passed on, even with Ty1 untouched.
    if (o1.set && o1.Tx == rec.Tx1 && o1.Ty == rec.Ty1) {
        p.uTx1 = o1.uTx;
        p.uTy1 = o1.uTy;
    }
    if (o2.set && o2.Tx == rec.Tx2 && o2.Ty == rec.Ty2) {
        p.uTx2 = o2.uTx;
        p.uTy2 = o2.uTy;
    }
    return p;
}

}  // namespace zeprin::internal
