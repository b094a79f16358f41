// The colour picker's gradients as a GPU draws them: the strip and the square
// are tiny textures that only linear filtering turns into gradients, and
// SDL's software renderer samples the nearest texel. So this draws with SDL's
// OpenGL renderer on an Xvfb display of the test's own (skipped where Xvfb is
// missing, or where that display offers no OpenGL), in a child process so
// that the GL driver's allocations stay out of the leak checker's report.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "SdlPixelAdapter.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/editors/ColorPickerWidget.hpp"

namespace ridaz::vodi {
namespace {

constexpr int kNoOpenGl = 3;

struct Sample {
    std::string name;
    float x = 0, y = 0;  // a pixel's centre
    Color want;
};

// The samples, by the probe's rectangles: along the strip's track each pixel
// shows the hue of its place, t * 360; across the square, the colour of its
// saturation and value.
std::vector<Sample> samples(const FrameProbe& probe, float hue) {
    std::vector<Sample> out;
    const ProbeWidget* strip = probeFind(probe, "Hue Slider");
    const ProbeWidget* square = probeFind(probe, "Saturation Selector");
    if (!strip || !square) return out;
    // Both have a margin of 2; the strip's track runs its whole length.
    const RectPhysical track{strip->rect.x + 2, strip->rect.y + 2, strip->rect.w - 4, strip->rect.h - 4};
    const float x = std::floor(track.x + track.w / 2) + 0.5f;
    const struct {
        const char* name;
        float t;
    } along[] = {{"red at the top end", 0},   {"orange between red and yellow", 1 / 12.0f},
                 {"yellow at one sixth", 1 / 6.0f}, {"cyan in the middle", 0.5f},
                 {"red at the bottom end", 1}};
    for (const auto& a : along) {
        const float y = std::clamp(std::floor(track.y + a.t * track.h) + 0.5f, track.y + 0.5f, track.y + track.h - 0.5f);
        const float t = (y - track.y) / track.h;
        out.push_back(Sample{a.name, x, y, hsvToColor(HsvColor{std::min(t * 360, 359.99f), 1, 1, 1})});
    }
    const RectPhysical sq{square->rect.x + 2, square->rect.y + 2, square->rect.w - 4, square->rect.h - 4};
    for (float f : {0.25f, 0.5f}) {
        const float px = std::floor(sq.x + f * sq.w) + 0.5f, py = std::floor(sq.y + f * sq.h) + 0.5f;
        const float s = (px - sq.x) / sq.w, v = 1 - (py - sq.y) / sq.h;
        out.push_back(Sample{"square at " + std::to_string(f), px, py, hsvToColor(HsvColor{hue, s, v, 1})});
    }
    return out;
}

// In the child: draws the picker on `display` and writes one line per sample,
// "name;wanted r;g;b;got r;g;b", or the reason there is no OpenGL.
int drawOnOpenGl(const std::string& display, const std::string& report) {
    std::ofstream out(report);
    ::setenv("DISPLAY", display.c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        out << "SDL_Init: " << SDL_GetError();
        return kNoOpenGl;
    }
    test::SdlPixels px;
    px.size = 160;
    px.window = SDL_CreateWindow("colour picker", px.size, px.size, 0);
    if (px.window) px.renderer = SDL_CreateRenderer(px.window, "opengl");
    if (!px.renderer) {
        out << "no OpenGL renderer: " << SDL_GetError();
        return kNoOpenGl;
    }
    Window win;
    if (!windowInit(win, WindowInit{test::sdlPixelBackend(px), renderOps()})) return 1;
    FrameProbe probe;
    win.probe = &probe;
    HsvColor hsv{0, 1, 1, 1};  // the square's marker sits in its top right corner, out of the way
    for (int i = 0; i < 3; ++i) {
        px.now_ns += 16'000'000;
        if (!windowBegin(win, windowClockNow(win))) return 1;
        ColorPickerWidget p;
        colorPickerWidgetInit(p, std::source_location::current(), ColorPickerWidgetInitOptions{&hsv});
        colorPickerWidgetDeinit(p);
        if (!windowEnd(win, WindowEndOptions{false, false})) return 1;
    }
    std::vector<Color> pixels;
    if (!test::sdlReadPixels(px, pixels)) return 1;
    for (const Sample& s : samples(probe, hsv.h)) {
        const Color got = pixels.at(static_cast<std::size_t>(static_cast<int>(s.y) * px.size + static_cast<int>(s.x)));
        out << s.name << ';' << int(s.want.r) << ';' << int(s.want.g) << ';' << int(s.want.b) << ';' << int(got.r)
            << ';' << int(got.g) << ';' << int(got.b) << '\n';
    }
    windowDeinit(win);
    return 0;
}

TEST(ColorPickerOnOpenGl, TheGradientsShowTheHuesAndColoursAPressWouldPick) {
    if (!ridaz::test::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ridaz::test::XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    ridaz::test::TempDir dir;
    const std::string report = dir.path + "/samples";
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(drawOnOpenGl(server.display, report));
    const std::optional<int> waited = ridaz::test::waitChild(pid, ridaz::test::kXChildLimit);
    ASSERT_TRUE(waited) << "the drawing child did not end within " << ridaz::test::kXChildLimit.count() << " s";
    const int status = *waited;
    ASSERT_TRUE(WIFEXITED(status)) << "the drawing child was stopped by signal " << WTERMSIG(status);
    const std::string text = ridaz::test::readFile(report);
    if (WEXITSTATUS(status) == kNoOpenGl) GTEST_SKIP() << text;
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;

    std::istringstream lines(text);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, f;
        std::getline(fields, name, ';');
        int v[6] = {};
        for (int& x : v) {
            std::getline(fields, f, ';');
            x = std::stoi(f);
        }
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[3 + c], v[c], 8) << name << " channel " << c;
        ++checked;
    }
    EXPECT_EQ(checked, 7) << text;
}

}  // namespace
}  // namespace ridaz::vodi
