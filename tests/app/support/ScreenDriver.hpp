// Drives one screen function of the application frame by frame on the
// scripted backend: the theme applied as the frame does it, the screen
// drawn, then the action-tail steps the test names; widgets found in the
// frame probe by kind and text and clicked or typed into with events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/Palette.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/FrameProbe.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz::test {

struct ScreenDriver {
    AppFixture& f;
    std::function<void()> draw;  // the screen
    std::function<void()> tail;  // the action tail's steps under test
    vodi::FrameProbe probe;
    std::int64_t step_ns = 16'000'000;  // how far the clock moves before each frame

    ScreenDriver(AppFixture& fixture, std::function<void()> screen, std::function<void()> steps = {})
        : f(fixture), draw(std::move(screen)), tail(std::move(steps)) {
        // Room for the tallest card without scrolling.
        vodi::TestBackend& b = f.backend;
        b.pixel_size = vodi::Size{900, 1100};
        b.window_size = vodi::Size{900, 1100};
        f.win.probe = &probe;
    }

    void frame() {
        vodi::testAdvance(f.backend, step_ns);
        ASSERT_TRUE(vodi::windowBegin(f.win, std::max(vodi::windowClockNow(f.win), f.win.frame_time_ns)));
        themeApply(f.win, false);
        draw();
        if (tail) tail();
        ASSERT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    const vodi::ProbeWidget* find(std::string_view kind, std::string_view text = {}) {
        return vodi::probeFind(probe, kind, text);
    }

    // A line of text (a label) or a wrapping sentence (a text layout).
    bool shows(std::string_view text) { return find("Label", text) != nullptr || find("TextLayout", text) != nullptr; }

    // The window's size in pixels and in natural units alike (scale 1).
    void resize(vodi::Size size) {
        f.backend.pixel_size = size;
        f.backend.window_size = size;
    }

    // The texts of the last frame that run past the column or window they
    // stand in (see probeCutAcross), as "kind: text".
    std::vector<std::string> cutTexts() {
        std::vector<std::string> cut;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if ((w.kind == "Label" || w.kind == "TextLayout") && vodi::probeCutAcross(w))
                cut.push_back(w.kind + ": " + w.text);
        return cut;
    }

    // Presses and releases the left button on the widget's centre; the
    // release frame is the click's. Two frames first let a layout that
    // changed settle (a box packs by the last frame's sizes), so the widget
    // is where the probe saw it. `nth` picks among widgets of the same kind
    // and text, in drawing order (a heading and a button may share a text).
    void click(std::string_view kind, std::string_view text, std::size_t nth = 0) {
        frames(2);
        const vodi::ProbeWidget* w = nullptr;
        for (const vodi::ProbeWidget& candidate : vodi::probeLastFrame(probe))
            if (candidate.kind == kind && candidate.text == text && nth-- == 0) {
                w = &candidate;
                break;
            }
        ASSERT_NE(w, nullptr) << "no " << kind << " \"" << text << "\"";
        clickOn(*w);
    }

    // The same on a widget of the last frame, without the settling frames.
    void clickOn(const vodi::ProbeWidget& w) {
        const vodi::Point centre{w.rect.x + w.rect.w / 2, w.rect.y + w.rect.h / 2};
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, centre));
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
        frame();
        ASSERT_TRUE(
            vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
        frame();
    }

    // Clicks the n-th text entry of the last frame (0 first) to focus it,
    // then types `text` into it.
    void typeInto(std::size_t n, std::string_view text) {
        frames(2);
        const vodi::ProbeWidget* entry = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe)) {
            if (w.kind != "TextEntry") continue;
            if (n-- == 0) {
                entry = &w;
                break;
            }
        }
        ASSERT_NE(entry, nullptr) << "no such entry";
        const vodi::Point centre{entry->rect.x + entry->rect.w / 2, entry->rect.y + entry->rect.h / 2};
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, centre));
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
        ASSERT_TRUE(
            vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
        frame();
        ASSERT_TRUE(vodi::addEventText(f.win, text));
        frame();
    }

    void key(vodi::Key k) {
        ASSERT_TRUE(vodi::addEventKey(f.win, vodi::KeyEvent{0, k, vodi::KeyAction::down}));
        frame();
    }
};

}  // namespace ridaz::test
