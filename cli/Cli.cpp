#include "cli/Cli.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <ostream>

#include "cli/CliPrompts.h"
#include "cli/Json.h"
#include "cli/Overlay.h"
#include "platform/CNumber.h"
#include "record/ImageProc.h"
#include "record/Texts.h"

namespace zeprin {
namespace {

constexpr const char* kUsage =
    "usage: zeprin-cli measure --params FILE [--diag DIR] [--json] [--overlay OUT.png|OUT.bmp] IMAGE.bmp...\n"
    "       zeprin-cli measure --templates T1.bmp T2.bmp [--params FILE] [--diag DIR] [--json]\n"
    "                          [--overlay OUT.png|OUT.bmp] IMAGE.bmp...\n"
    "       zeprin-cli offsets [--diag DIR] [--json] TEMPLATE1.bmp TEMPLATE2.bmp\n"
    "       zeprin-cli --help | --version\n";

constexpr const char* kHelp =
    "zeprin-cli: finds two templates in 24-bit bitmaps to a fraction of a pixel and reports\n"
    "where template 2 lies relative to template 1, in micrometres.\n"
    "\n"
    "  measure --params FILE IMAGE.bmp...\n"
    "      Measures each image with the parameters and template paths of a parameter list\n"
    "      file (as saved by the desktop's \"パラメータ出力\"). Template paths are taken as\n"
    "      written, relative paths from the current directory.\n"
    "  measure --templates T1.bmp T2.bmp IMAGE.bmp...\n"
    "      Measures with these two templates and their offsets computed by the symmetry\n"
    "      method, as the desktop's \"テンプレート設定\" computes them; the other parameters\n"
    "      are the defaults, or those of --params FILE when it is given too.\n"
    "      --diag DIR   write the diagnostic tables OUT1_1.txt ... OUT2_3.txt (and, with\n"
    "                   --templates, OUTm4_1.txt ... OUTm4_22.txt) into DIR (created if\n"
    "                   missing; each image replaces the previous tables)\n"
    "      --json       one JSON object per line and image instead of a readable line\n"
    "      --overlay OUT.png|OUT.bmp\n"
    "                   draw what the desktop shows after the measurement (the image, the\n"
    "                   result text, the cross and the displacement line) into a picture;\n"
    "                   one image only\n"
    "\n"
    "  offsets TEMPLATE1.bmp TEMPLATE2.bmp\n"
    "      Prints the templates' reference points Tx1, Ty1, Tx2, Ty2 (template pixels) found\n"
    "      by the symmetry method.\n"
    "      --diag DIR   write OUTm4_1.txt, OUTm4_2.txt, OUTm4_21.txt, OUTm4_22.txt into DIR\n"
    "      --json       one JSON object with the keys Tx1, Ty1, Tx2, Ty2\n"
    "\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "\n"
    "Exit status: 0 when everything was measured without a complaint, 1 when anything failed\n"
    "or was reported (an unreadable file, a template without a clear symmetry axis, a table\n"
    "not written), 2 for bad usage.\n";

struct Usage {
    std::string error;
};

struct Options {
    std::string params;
    std::vector<std::string> templates;  // empty, or the two template paths
    std::string diag;
    bool json = false;
    std::string overlay;
    std::vector<std::string> inputs;
};

Options parseOptions(const std::vector<std::string>& args, std::size_t from, bool measuring) {
    Options o;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) {
            if (i + 1 >= args.size()) throw Usage{std::string(name) + " needs a value"};
            return args[++i];
        };
        if (a == "--params" && measuring) o.params = value("--params");
        else if (a == "--templates" && measuring) {
            if (i + 2 >= args.size()) throw Usage{"--templates needs two bitmaps"};
            o.templates = {args[i + 1], args[i + 2]};
            i += 2;
        } else if (a == "--diag") o.diag = value("--diag");
        else if (a == "--json") o.json = true;
        else if (a == "--overlay" && measuring) o.overlay = value("--overlay");
        else if (a == "--") {
            o.inputs.insert(o.inputs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') throw Usage{"unknown option " + a};
        else o.inputs.push_back(a);
    }
    return o;
}

// Prepares the record's diagnostic output; false with a message when the folder is unusable.
bool setUpDiagnostics(CImageProc& rec, const Options& o, std::ostream& err) {
    if (o.diag.empty()) {
        rec.m_bDiagOut = 0;
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(o.diag, ec);
    if (!std::filesystem::is_directory(o.diag)) {
        err << "zeprin-cli: cannot use " << o.diag << " for the diagnostic tables" << (ec ? ": " + ec.message() : "")
            << "\n";
        return false;
    }
    rec.m_bDiagOut = 1;
    rec.m_strDiagDir = o.diag;
    return true;
}

void reportError(std::ostream& out, std::ostream& err, bool json, const std::string& item, const std::string& message) {
    err << "zeprin-cli: " << item << ": " << message << "\n";
    if (json) {
        JsonObject o;
        o.addString("image", item);
        o.addString("error", message);
        out << o.str() << "\n";
    }
}

// Reads both templates from their paths and computes their offsets, as the template setting
// does before its confirmation dialog. False when a template cannot be read or is refused.
bool computeOffsets(CImageProc& rec, const std::string& t1, const std::string& t2) {
    rec.m_strTemp1Path = t1;
    rec.m_strTemp2Path = t2;
    rec.ReadTemplate1();
    if (rec.m_bLoadOK != 1) return false;
    rec.ReadTemplate2();
    if (rec.m_bLoadOK != 1) return false;
    const bool ok1 = rec.CalcTemplate1Offset();
    const bool ok2 = rec.CalcTemplate2Offset();
    return ok1 && ok2;
}

int offsets(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.inputs.size() != 2) throw Usage{"offsets needs two templates"};

    CliPrompts prompts;
    auto rec = std::make_unique<CImageProc>();
    rec->m_pPrompts = &prompts;
    if (!setUpDiagnostics(*rec, o, err)) return 1;

    const bool ok = computeOffsets(*rec, o.inputs[0], o.inputs[1]);
    if (!prompts.messages.empty()) err << "zeprin-cli: " << prompts.joinedMessages() << "\n";
    if (!ok) {
        if (o.json) {
            JsonObject j;
            j.addString("error", prompts.messages.empty() ? "no offsets" : prompts.joinedMessages());
            out << j.str() << "\n";
        }
        return 1;
    }
    const CImageProc& r = *rec;
    if (o.json) {
        JsonObject j;
        j.addNumber("Tx1", r.Tx1);
        j.addNumber("Ty1", r.Ty1);
        j.addNumber("Tx2", r.Tx2);
        j.addNumber("Ty2", r.Ty2);
        out << j.str() << "\n";
    } else {
        out << "Tx1=" << formatF(r.Tx1) << "  Ty1=" << formatF(r.Ty1) << "  Tx2=" << formatF(r.Tx2)
            << "  Ty2=" << formatF(r.Ty2) << "\n";
    }
    return prompts.messages.empty() ? 0 : 1;
}

int measure(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.params.empty() && o.templates.empty()) throw Usage{"measure needs --params FILE or --templates T1.bmp T2.bmp"};
    if (o.inputs.empty()) throw Usage{"measure needs at least one image"};
    if (!o.overlay.empty() && !overlayBuilt())
        throw Usage{"--overlay is not available: this zeprin-cli was built without Qt (ZEPRIN_CLI_OVERLAY=OFF)"};
    if (!o.overlay.empty() && !overlayFormatKnown(o.overlay))
        throw Usage{"--overlay needs a file name ending in .png or .bmp"};
    if (!o.overlay.empty() && o.inputs.size() > 1) throw Usage{"--overlay takes one image"};

    CliPrompts prompts;
    auto rec = std::make_unique<CImageProc>();
    rec->m_pPrompts = &prompts;
    if (!setUpDiagnostics(*rec, o, err)) return 1;

    if (!o.params.empty()) {
        prompts.files.push_back(o.params);
        rec->ReadParameterFile();
        if (!prompts.messages.empty()) {
            err << "zeprin-cli: " << o.params << ": " << prompts.joinedMessages() << "\n";
            return 1;
        }
    }

    int status = 0;
    if (!o.templates.empty()) {
        // As "テンプレート設定" after "パラメータ入力": the paths and offsets are replaced, the
        // other parameters kept.
        const bool ok = computeOffsets(*rec, o.templates[0], o.templates[1]);
        if (!prompts.messages.empty()) {
            status = 1;
            err << "zeprin-cli: templates: " << prompts.joinedMessages() << "\n";
        }
        if (!ok) {
            const std::string why = prompts.messages.empty() ? "no template offsets" : prompts.joinedMessages();
            if (o.json) {
                for (const std::string& image : o.inputs) {
                    JsonObject j;
                    j.addString("image", image);
                    j.addString("error", why);
                    out << j.str() << "\n";
                }
            }
            return 1;
        }
    }

    for (const std::string& image : o.inputs) {
        prompts.messages.clear();
        prompts.files.assign({image});
        rec->m_nDispMode = 0;
        std::string failure;
        try {
            rec->ProcessImage();
        } catch (const std::bad_alloc&) {
            failure = msg::kOutOfMemory;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        const bool measured = failure.empty() && rec->m_nDispMode == 3;
        if (!measured) {
            status = 1;
            if (failure.empty()) failure = prompts.messages.empty() ? "not measured" : prompts.joinedMessages();
            reportError(out, err, o.json, image, failure);
            continue;
        }
        if (!prompts.messages.empty()) {  // measured, but something (a table) was not written
            status = 1;
            err << "zeprin-cli: " << image << ": " << prompts.joinedMessages() << "\n";
        }
        if (!o.overlay.empty()) {
            std::string why;
            if (!writeOverlay(*rec, o.overlay, why)) {
                status = 1;
                err << "zeprin-cli: " << o.overlay << ": cannot write the overlay: " << why << "\n";
            }
        }
        const CImageProc& r = *rec;
        if (o.json) {
            JsonObject j;
            j.addString("image", image);
            const std::pair<const char*, int> ints[] = {
                {"Mxmax1", r.Mxmax1},     {"Mymax1", r.Mymax1},     {"Mxmax1_2", r.Mxmax1_2}, {"Mymax1_2", r.Mymax1_2},
                {"Mxmax1_3", r.Mxmax1_3}, {"Mymax1_3", r.Mymax1_3}, {"Mxmax2", r.Mxmax2},     {"Mymax2", r.Mymax2},
                {"Mxmax2_2", r.Mxmax2_2}, {"Mymax2_2", r.Mymax2_2}, {"Mxmax2_3", r.Mxmax2_3}, {"Mymax2_3", r.Mymax2_3}};
            for (const auto& [k, v] : ints) j.addInt(k, v);
            const std::pair<const char*, double> reals[] = {{"Xc1", r.Xc1}, {"Yc1", r.Yc1}, {"Xc2", r.Xc2},
                                                            {"Yc2", r.Yc2}, {"X", r.X},     {"Y", r.Y},
                                                            {"DX2", r.DX2}, {"DY2", r.DY2}};
            for (const auto& [k, v] : reals) j.addNumber(k, v);
            out << j.str() << "\n";
        } else {
            out << image << ": DX2=" << formatF(r.DX2) << "μm  DY2=" << formatF(r.DY2) << "μm  (Xc1=" << formatF(r.Xc1)
                << " Yc1=" << formatF(r.Yc1) << " Xc2=" << formatF(r.Xc2) << " Yc2=" << formatF(r.Yc2) << ")\n";
        }
    }
    return status;
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) throw Usage{"no command given"};
        const std::string& cmd = args[0];
        if (cmd == "--help" || cmd == "-h") {
            out << kUsage << "\n" << kHelp;
            return 0;
        }
        if (cmd == "--version") {
            out << "zeprin-cli (ZEPRIN) 1.04\n";
            return 0;
        }
        if (cmd == "measure") return measure(parseOptions(args, 1, true), out, err);
        if (cmd == "offsets") return offsets(parseOptions(args, 1, false), out, err);
        throw Usage{"unknown command " + cmd};
    } catch (const Usage& u) {
        err << "zeprin-cli: " << u.error << "\n" << kUsage;
        return 2;
    } catch (const std::bad_alloc&) {
        err << "zeprin-cli: " << msg::kOutOfMemory << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "zeprin-cli: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace zeprin
