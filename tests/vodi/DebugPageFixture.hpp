// A caller of an inspector page that behaves like the options editor: each
// frame it loads the widget's override (or the widget's own options), draws
// the page in a box filling the screen, and stores the record as the
// override only when the page reports a change. Widgets are found through
// the frame probe and driven by clicks, keys and typed text.
#pragma once

#include <optional>
#include <string_view>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz::vodi::test {

struct DebugPageFixture : WindowFixture {
    FrameProbe probe;
    Options own;                    // the widget's own options
    std::optional<Options> stored;  // the widget's override
    Options working;                // the record as the page left it this frame
    bool changed = false;
    bool page_shown = true;  // false: a frame without the page
    WidgetId page_id = 0;    // the box the page is drawn in
    Size screen{800, 600};

    // Draws the page over `working`; true when it changed it.
    virtual bool drawPage(Options& working_record, WidgetId id) = 0;

    void SetUp() override {
        backend.pixel_size = screen;
        backend.window_size = screen;
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    void draw() {
        Options bo;
        bo.rect = Rect{0, 0, screen.w, screen.h};
        BoxWidget& b = box(std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical}, bo);
        page_id = b.wd.id;
        working = stored.value_or(own);
        changed = page_shown && drawPage(working, page_id);
        if (changed) stored = working;
        boxDeinit(b);
    }
    bool step() {
        frame(kMs, [&] { draw(); });
        return changed;
    }
    // A few frames for boxes to settle; true when any of them changed the record.
    bool settle() {
        bool any = false;
        for (int i = 0; i < 3; ++i) any |= step();
        return any;
    }

    // The n-th widget of the last frame of that kind (and text, when given), in drawing order.
    const ProbeWidget* nth(std::string_view kind, std::string_view text, std::size_t n = 0) {
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == kind && (text.empty() || w.text == text) && n-- == 0) return &w;
        return nullptr;
    }
    std::size_t count(std::string_view kind, std::string_view text) {
        std::size_t c = 0;
        for (const ProbeWidget& w : probeLastFrame(probe)) c += w.kind == kind && w.text == text;
        return c;
    }

    // A press and release at `p` in one frame; whether that frame changed the record.
    bool clickAt(Point p) {
        EXPECT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::none));
        EXPECT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        EXPECT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
        return step();
    }
    bool click(const ProbeWidget* w) {
        EXPECT_NE(w, nullptr);
        return w ? clickAt(Point{w->rect.x + w->rect.w / 2, w->rect.y + w->rect.h / 2}) : false;
    }
    // Gives the focus to a drawn widget.
    void focus(WidgetId id) {
        frame(kMs, [&] {
            draw();
            setFocusedWidget(win, id, std::nullopt, std::nullopt);
        });
    }
    // Focuses the n-th slider entry and steps it right `times` in one frame;
    // whether that frame changed the record.
    bool stepEntry(std::size_t n, int times = 1) {
        const ProbeWidget* e = nth("SliderEntry", "", n);
        EXPECT_NE(e, nullptr);
        if (!e) return false;
        focus(e->id);
        for (int i = 0; i < times; ++i) EXPECT_TRUE(addEventKey(win, KeyEvent{0, Key::right, KeyAction::down}));
        return step();
    }
};

}  // namespace ridaz::vodi::test
