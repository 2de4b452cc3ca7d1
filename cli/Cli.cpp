#include "cli/Cli.h"

#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/CliPrompts.h"
#include "cli/Json.h"
#include "cli/Overlay.h"
#include "platform/CNumber.h"
#include "record/ImageProc.h"

namespace zeprin {
namespace {

constexpr const char* kUsage =
    "usage: zeprin-cli measure --params FILE [--diag DIR] [--json] [--overlay OUT.png|OUT.bmp] IMAGE.bmp...\n"
    "       zeprin-cli --help | --version\n";

constexpr const char* kHelp =
    "zeprin-cli: finds two templates in 24-bit bitmaps to a fraction of a pixel and reports\n"
    "where template 2 lies relative to template 1, in micrometres.\n"
    "\n"
    "  measure --params FILE IMAGE.bmp...\n"
    "      Measures each image with the parameters and template paths of a parameter list\n"
    "      file (as saved by the desktop's \"パラメータ出力\"). Template paths are taken as\n"
    "      written, relative paths from the current directory.\n"
    "      --diag DIR   write the diagnostic tables OUT1_1.txt ... OUT2_3.txt into DIR\n"
    "                   (created if missing; each image replaces the previous tables)\n"
    "      --json       one JSON object per line and image instead of a readable line\n"
    "      --overlay OUT.png|OUT.bmp\n"
    "                   draw what the desktop shows after the measurement (the image, the\n"
    "                   result text, the cross and the displacement line) into a picture;\n"
    "                   one image only\n"
    "\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "\n"
    "Exit status: 0 when every image was measured, 1 when any failed, 2 for bad usage.\n";

struct Usage {
    std::string error;
};

struct Options {
    std::string params;
    std::string diag;
    bool json = false;
    std::string overlay;
    std::vector<std::string> inputs;
};

Options parseOptions(const std::vector<std::string>& args, std::size_t from, bool wantParams) {
    Options o;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) {
            if (i + 1 >= args.size()) throw Usage{std::string(name) + " needs a value"};
            return args[++i];
        };
        if (a == "--params" && wantParams) o.params = value("--params");
        else if (a == "--diag") o.diag = value("--diag");
        else if (a == "--json") o.json = true;
        else if (a == "--overlay" && wantParams) o.overlay = value("--overlay");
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

int measure(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.params.empty()) throw Usage{"measure needs --params FILE"};
    if (o.inputs.empty()) throw Usage{"measure needs at least one image"};
    if (!o.overlay.empty() && !overlayFormatKnown(o.overlay))
        throw Usage{"--overlay needs a file name ending in .png or .bmp"};
    if (!o.overlay.empty() && o.inputs.size() > 1) throw Usage{"--overlay takes one image"};

    CliPrompts prompts;
    auto rec = std::make_unique<CImageProc>();
    rec->m_pPrompts = &prompts;
    if (!setUpDiagnostics(*rec, o, err)) return 1;

    prompts.files.push_back(o.params);
    rec->ReadParameterFile();
    if (!prompts.messages.empty()) {
        err << "zeprin-cli: " << o.params << ": " << prompts.joinedMessages() << "\n";
        return 1;
    }

    int status = 0;
    for (const std::string& image : o.inputs) {
        prompts.messages.clear();
        prompts.files.assign({image});
        rec->m_nDispMode = 0;
        rec->ProcessImage();
        const bool measured = rec->m_nDispMode == 3;
        if (!measured) {
            status = 1;
            reportError(out, err, o.json, image, prompts.messages.empty() ? "not measured" : prompts.joinedMessages());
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
        throw Usage{"unknown command " + cmd};
    } catch (const Usage& u) {
        err << "zeprin-cli: " << u.error << "\n" << kUsage;
        return 2;
    }
}

}  // namespace zeprin
