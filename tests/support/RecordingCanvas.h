// A canvas that draws nothing and logs every call, so the geometry of a drawing can be
// checked call for call. With a client size it stands for a window (and grabs a fixed
// picture); without one, for a printer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Canvas.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

class RecordingCanvas final : public Canvas {
public:
    // "bitmap W x H (N bytes)", "text X,Y TEXT", "large text X,Y TEXT", "text colour R,G,B",
    // "move X,Y", "line X,Y", "pen W R,G,B", "pop".
    std::vector<std::string> log;
    // The picture grabClient hands out; none for a canvas without a window.
    std::optional<Capture32> client;

    void drawBitmap(const BITMAPINFO& info, const std::uint8_t*, std::size_t bitsSize) override {
        log.push_back("bitmap " + std::to_string(info.bmiHeader.biWidth) + " x " +
                      std::to_string(info.bmiHeader.biHeight) + " (" + std::to_string(bitsSize) + " bytes)");
    }
    void textOut(int x, int y, const std::string& text) override {
        log.push_back("text " + xy(x, y) + " " + text);
    }
    void textOutLarge(int x, int y, const std::string& text) override {
        log.push_back("large text " + xy(x, y) + " " + text);
    }
    Rgb setTextColour(Rgb c) override {
        log.push_back("text colour " + rgb(c));
        return std::exchange(m_textColour, c);
    }
    void moveTo(int x, int y) override { log.push_back("move " + xy(x, y)); }
    void lineTo(int x, int y) override { log.push_back("line " + xy(x, y)); }
    void pushPen(int width, Rgb c) override {
        log.push_back("pen " + std::to_string(width) + " " + rgb(c));
    }
    void popPen() override { log.push_back("pop"); }
    bool clientSize(int& width, int& height) const override {
        if (!client) return false;
        width = client->width;
        height = client->height;
        return true;
    }
    bool grabClient(Capture32& out) override {
        if (!client) return false;
        log.push_back("grab");
        out = *client;
        return true;
    }

    static std::string xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    static std::string rgb(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

private:
    Rgb m_textColour{0, 0, 0};
};

}  // namespace zeprin::test
