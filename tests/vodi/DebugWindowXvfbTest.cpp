// The debug window in the real program entry on an X server of its own
// (Xvfb; skipped where it is missing): inspecting a widget chosen by id, the
// summary read through the frame probe, and a screenshot of the last frame
// kept as a PNG artefact in the build folder for a person to look at.
#include <sys/wait.h>
#include <unistd.h>

#include <SDL3/SDL.h>
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "backend/SdlApp.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"
#include "vodi/core/DecimalText.hpp"
#include "vodi/debug/Debug.hpp"
#include "vodi/widgets/ButtonWidget.hpp"

#ifndef RIDAZ_TEST_ARTEFACTS
#error "the build names the folder for test artefacts"
#endif

namespace ridaz::vodi {
namespace {

constexpr int kFrames = 12;

// The child's program: a button, chosen by its id once it has one, with the
// debug window open; the last frame's summary goes into the report.
struct Inspected {
    std::string dir;
    std::string png;
    FrameProbe probe;
    WidgetData target;
    int frame = 0;
    std::string summary;
};

void saveScreenshot(const std::string& path) {
    SDL_Surface* shot = SDL_RenderReadPixels(sdlRunner()->backend.renderer, nullptr);
    if (!shot) return;
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(shot);
    if (!rgba) return;
    stbi_write_png(path.c_str(), rgba->w, rgba->h, 4, rgba->pixels, rgba->pitch);
    SDL_DestroySurface(rgba);
}

App inspectedApp(Inspected& s) {
    App app;
    app.context = &s;
    app.options.geometry_directory = s.dir;
    app.options.persist_geometry = false;
    app.options.size = Size{900, 780};
    app.init = [](void* c, Window& win) {
        win.probe = &static_cast<Inspected*>(c)->probe;
        debugState().open = true;
        return Status{};
    };
    app.frame = [](void* c, Window& win) {
        auto& run = *static_cast<Inspected*>(c);
        refresh(&win);
        // The summary of the frame before, which the debug window drew at its end.
        if (run.probe.frames.size() >= 2)
            for (const ProbeWidget& w : run.probe.frames[run.probe.frames.size() - 2])
                if (w.kind == "TextLayout" && w.text.starts_with("Inspected\n")) run.summary = w.text;
        Options o;
        o.name = "Inspected";
        o.data_out = &run.target;
        button(std::source_location::current(), "Inspected button", o);
        if (run.target.id != 0) debugState().widget_id = run.target.id;
        return ++run.frame < kFrames;
    };
    // After the last present the renderer still holds the last frame.
    app.deinit = [](void* c) {
        auto& run = *static_cast<Inspected*>(c);
        saveScreenshot(run.png);
        std::ofstream(run.dir + "/report") << run.summary << "\n--\n" << decimalShortest(run.target.rect_scale->s);
    };
    return app;
}

TEST(DebugWindowOnXvfb, InspectsAChosenWidgetAndLeavesAScreenshot) {
    if (!test::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    test::TempDir dir;
    const std::string png = std::string(RIDAZ_TEST_ARTEFACTS) + "/debug-window.png";
    ::unlink(png.c_str());

    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", server.display.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        Inspected s;
        s.dir = dir.path;
        s.png = png;
        App app = inspectedApp(s);
        ::_exit(sdlMain(app));
    }
    const std::optional<int> status = test::waitChild(pid, test::kXChildLimit);
    ASSERT_TRUE(status) << "the program did not end within " << test::kXChildLimit.count() << " s";
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

    const std::string report = test::readFile(dir.path + "/report");
    const std::string summary = report.substr(0, report.find("\n--\n"));
    const std::string scale = report.substr(report.find("\n--\n") + 4);
    EXPECT_TRUE(summary.starts_with("Inspected\nrole button\n")) << summary;
    EXPECT_NE(summary.find("DebugWindowXvfbTest.cpp:"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nexpand .none\ngravity x 0.00 y 0.00\nmargin Rect{ 4 4 4 4 }\n"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\nrs.s " + scale + "\nrs.r Rect.Physical{ "), std::string::npos) << summary;

    int w = 0, h = 0, channels = 0;
    ASSERT_TRUE(stbi_info(png.c_str(), &w, &h, &channels)) << png;
    EXPECT_GE(w, 900);
    EXPECT_GE(h, 780);
}

}  // namespace
}  // namespace ridaz::vodi
