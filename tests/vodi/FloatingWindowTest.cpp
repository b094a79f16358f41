// Floating windows, the floating widget and the window header driven frame
// by frame: the first frame at zero size, centring and cascading, keeping on
// screen, resizing by edges and the grip, raising by the header, and the
// modal dimming as a renderer draws it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/SdlPixelAdapter.hpp"
#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/WindowHeader.hpp"

namespace ridaz::vodi::test {
namespace {

std::vector<WidgetId> order(const Window& win) {
    std::vector<WidgetId> ids;
    for (const Subwindow& s : win.subwindows) ids.push_back(s.id);
    return ids;
}

// One floating window per entry, each with its own id extra, its content a
// 200 x 100 leaf unless the entry says otherwise.
struct Floating : WindowFixture {
    struct Planned {
        FloatingWindowInitOptions init;
        Options options;
        std::function<void(FloatingWindowWidget&)> content;
        WidgetId id = 0;
        Rect rect;  // after the frame
    };
    std::vector<Planned> windows;
    FrameProbe probe;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    Planned& add(FloatingWindowInitOptions init = {}, std::function<void(FloatingWindowWidget&)> content = {}) {
        Planned s;
        s.init = init;
        s.options.id_extra = windows.size();
        s.content = std::move(content);
        windows.push_back(std::move(s));
        return windows.back();
    }
    void draw() {
        for (Planned& s : windows) {
            FloatingWindowWidget& fw = newFloatingWindow(std::source_location::current(), s.init, s.options);
            s.id = fw.wd.id;
            if (s.content)
                s.content(fw);
            else
                leaf(sized(200, 100));
            floatingWindowDeinit(fw);
            s.rect = dataGet<Rect>(s.id, "_rect").value_or(Rect{-1, -1, -1, -1});
        }
    }
    Rect shown(std::size_t i) {
        // What the window occupies this frame: its subwindow's rectangle.
        for (const Subwindow& sw : win.subwindows)
            if (sw.id == windows[i].id) return sw.rect;
        return Rect{-1, -1, -1, -1};
    }
    void step(std::int64_t ns = 16 * kMs) {
        frame(ns, [&] { draw(); });
    }
    void press(Point p, MouseButton b = MouseButton::left) {
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, b));
    }
    void moveTo(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p)); }
    void release() { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left)); }
};

// The content is 200 x 100; margin 2 and border 1 make the window 206 x 106.
TEST_F(Floating, ANewWindowShowsInItsSecondFrameCentredAndACascadedOneStepsOff) {
    FloatingWindowInitOptions init;
    init.avoid_overlap = AvoidOverlap::cascade;
    add(init);
    add(init);
    step();
    EXPECT_EQ(shown(0).w, 0) << "nothing shows before the size is known";
    EXPECT_EQ(shown(1).h, 0);
    EXPECT_EQ(win.focused_subwindow, windows[1].id) << "a new window takes the subwindow focus";
    step();
    EXPECT_EQ(shown(0), (Rect{297, 247, 206, 106}));
    EXPECT_EQ(shown(1), (Rect{321, 271, 206, 106})) << "the place was taken: 24, 24 further";
    step();
    EXPECT_EQ(shown(0), (Rect{297, 247, 206, 106})) << "centred once";
}

// A window placed by its options' rectangle keeps that rectangle; asked to
// size itself in its first frame it is centred and sized to its content and
// shows from its second frame.
TEST_F(Floating, AutoSizeFirstFrameCentresAndSizesAWindowThatHasARectangle) {
    for (bool auto_size : {false, true}) {
        windows.clear();
        frame();
        frame();  // the previous row's window is gone
        Planned& s = add({}, [&](FloatingWindowWidget& fw) {
            if (auto_size) floatingWindowAutoSizeFirstFrame(fw);
            leaf(sized(200, 100));
        });
        s.options.rect = Rect{10, 10, 500, 400};
        step();
        EXPECT_EQ(shown(0).w, 0) << auto_size;
        step();
        step();
        const Rect want = auto_size ? Rect{297, 247, 206, 106} : Rect{10, 10, 500, 400};
        EXPECT_EQ(shown(0), want) << auto_size;
    }
}

// At least 48 units of width and the top 24 units stay inside, and the top
// never goes above the window.
TEST_F(Floating, KeepingOnScreen) {
    Rect r{100, 100, 200, 100};
    FloatingWindowInitOptions init;
    init.rect = &r;
    add(init);
    step();
    step();
    struct Row {
        const char* name;
        Point to;
        Point want;
    };
    const Row rows[] = {
        {"far right", {2000, 100}, {800 - 48, 100}},
        {"far left", {-1000, 100}, {-(200 - 48), 100}},
        {"above the top", {100, -50}, {100, 0}},
        {"far down", {100, 2000}, {100, 600 - 24}},
        {"inside", {300, 300}, {300, 300}},
    };
    for (const Row& row : rows) {
        r = Rect{row.to.x, row.to.y, 200, 100};
        step();
        EXPECT_EQ((Point{r.x, r.y}), row.want) << row.name;
        EXPECT_EQ((Size{r.w, r.h}), (Size{200, 100})) << row.name;
    }
}

// Resizing from the left stops at 40 wide with the right edge in place; from
// the top at 10 high with the bottom in place.
TEST_F(Floating, ResizingStopsAtFortyByTen) {
    Rect r{100, 100, 200, 100};
    FloatingWindowInitOptions init;
    init.rect = &r;
    add(init, [](FloatingWindowWidget&) { leaf(sized(10, 5)); });
    step();
    step();
    press(Point{101, 150});
    step();
    moveTo(Point{400, 150});
    step();
    EXPECT_EQ(r, (Rect{260, 100, 40, 100}));
    release();
    step();
    press(Point{280, 101});
    step();
    moveTo(Point{280, 500});
    step();
    EXPECT_EQ(r, (Rect{260, 190, 40, 10}));
    release();
    step();
    EXPECT_FALSE(win.capture.has_value());
}

// The bottom-right grip wins over a child lying under it and resizes from the
// first motion, without the 3-unit threshold.
TEST_F(Floating, TheGripResizesOverAChildWithoutAThreshold) {
    Rect r{100, 100, 200, 100};
    bool clicked = false;
    FloatingWindowInitOptions init;
    init.rect = &r;
    add(init, [&](FloatingWindowWidget&) { clicked = button(sized(10, 10, Expand::both)) || clicked; });
    step();
    step();
    press(Point{298, 198});
    step();
    moveTo(Point{300, 200});
    step();
    EXPECT_EQ(r, (Rect{100, 100, 202, 102})) << "2 units of motion resize";
    moveTo(Point{250, 150});
    step();
    EXPECT_EQ(r, (Rect{100, 100, 152, 52}));
    release();
    step();
    EXPECT_FALSE(clicked);
}

TEST_F(Floating, AClickOnTheEmptyBackgroundClearsTheFocusAndTabCyclesWithinTheWindow) {
    Rect r{100, 100, 300, 200};
    FloatingWindowInitOptions init;
    init.rect = &r;
    std::vector<WidgetData> buttons(2);
    add(init, [&](FloatingWindowWidget&) {
        for (std::size_t i = 0; i < 2; ++i) {
            Options o = sized(100, 20, std::nullopt, i);
            o.data_out = &buttons[i];
            button(o);
        }
    });
    step();
    step();
    step();
    auto focused = [&] { return subwindowFind(win.subwindows, windows[0].id)->focused_widget; };
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::tab, KeyAction::down}));
    step();
    EXPECT_EQ(focused(), buttons[0].id);
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::tab, KeyAction::down}));
    step();
    EXPECT_EQ(focused(), buttons[1].id);
    press(Point{350, 250});
    release();
    step();
    EXPECT_EQ(focused(), std::nullopt);
}

// A header press raises its window, with a popup that stays above it; the
// topmost window's header changes nothing; the close button clears the flag.
TEST_F(Floating, TheHeaderRaisesItsWindowAndClosesIt) {
    Rect ra{50, 50, 200, 100}, rb{300, 50, 200, 100};
    bool open_a = true;
    RectPhysical header_a;
    WidgetId popup = 0;
    FloatingWindowInitOptions ia;
    ia.rect = &ra;
    add(ia, [&](FloatingWindowWidget& fw) {
        fw.move_area = header_a = windowHeader("A", "", &open_a);
        FloatingWidget pop;
        Options po;
        po.rect = Rect{60, 200, 50, 20};
        floatingWidgetInit(pop, std::source_location::current(), FloatingInitOptions{}, po);
        popup = pop.wd.id;
        floatingWidgetDeinit(pop);
    });
    FloatingWindowInitOptions ib;
    ib.rect = &rb;
    add(ib, [&](FloatingWindowWidget& fw) { fw.move_area = windowHeader("B", "", nullptr); });
    step();
    step();
    const WidgetId a = windows[0].id, b = windows[1].id;
    ASSERT_EQ(order(win), (std::vector<WidgetId>{win.id, a, popup, b}));
    EXPECT_EQ(probeCount(probe, "Button"), 1u) << "only A has a close button";

    press(Point{header_a.x + header_a.w / 2, header_a.y + header_a.h / 2});
    release();
    step();
    EXPECT_EQ(order(win), (std::vector<WidgetId>{win.id, b, a, popup}));
    press(Point{header_a.x + header_a.w / 2, header_a.y + header_a.h / 2});
    release();
    step();
    EXPECT_EQ(order(win), (std::vector<WidgetId>{win.id, b, a, popup})) << "already on top";

    // The close button sits at the header's left end.
    ASSERT_TRUE(open_a);
    press(Point{header_a.x + 8, header_a.y + header_a.h / 2});
    release();
    step();
    EXPECT_FALSE(open_a);
}

TEST_F(Floating, DraggingTheHeaderMovesTheWindowAndStopsAtTheTop) {
    Rect r{100, 100, 200, 100};
    RectPhysical header;
    FloatingWindowInitOptions init;
    init.rect = &r;
    add(init, [&](FloatingWindowWidget& fw) { fw.move_area = header = windowHeader("Title", "", nullptr); });
    step();
    step();
    const Point grab{header.x + 100, header.y + 5};
    press(grab);
    step();
    moveTo(Point{grab.x + 2, grab.y});
    step();
    EXPECT_EQ(r.x, 100) << "under the threshold";
    moveTo(Point{grab.x + 50, grab.y - 500});
    step();
    EXPECT_EQ(r.x, 150);
    step();
    EXPECT_EQ(r.y, 0) << "kept below the top";
    release();
    step();
    // Below the header the window does not move.
    press(Point{r.x + 100, r.y + 80});
    step();
    moveTo(Point{r.x + 160, r.y + 80});
    step();
    EXPECT_EQ(r.x, 150);
}

TEST(WindowHeaderRaise, ASubwindowNotInTheListIsLoggedAndNothingMoves) {
    ridaz::test::LogCapture log;
    TestBackend backend;
    Window win;
    ASSERT_TRUE(windowInit(win, WindowInit{testBackendOps(backend), recordingRenderOps()}));
    ASSERT_TRUE(windowBegin(win, 1000));
    win.current_subwindow = 0xabc;
    raiseSubwindow();
    win.current_subwindow = win.id;
    ASSERT_TRUE(windowEnd(win, WindowEndOptions{false, false}));
    EXPECT_NE(log.lines.find("raiseSubwindow got CouldNotFindSubwindow: subwindow id abc"), std::string::npos);
    windowDeinit(win);
}

// A spawned floating widget is placed from its second frame: hung from the
// point by its side, moved back inside the window, never narrower than 24.
TEST_F(Floating, AFloatingWidgetHangsFromItsSpawnPointInsideTheWindow) {
    struct Row {
        const char* name;
        Point spawn;
        Point side;
        Size content;
        Rect want;
    };
    const Row rows[] = {
        {"centred on the point", {400, 300}, {0.5f, 0.5f}, {100, 50}, {350, 275, 100, 50}},
        {"near the right edge, hanging right", {780, 100}, {1, 1}, {100, 50}, {700, 100, 100, 50}},
        {"wider than the window", {400, 300}, {0.5f, 0.5f}, {1000, 50}, {0, 275, 800, 50}},
    };
    for (const Row& row : rows) {
        WidgetData placed;
        auto draw = [&] {
            FloatingWidget fw;
            FloatingInitOptions init;
            init.spawn_point = row.spawn;
            init.spawn_side = row.side;
            Options o;
            o.name = row.name;
            floatingWidgetInit(fw, std::source_location::current(), init, o);
            leaf(sized(row.content.w, row.content.h));
            placed = fw.wd;
            floatingWidgetDeinit(fw);
        };
        frame(16 * kMs, draw);
        frame(16 * kMs, draw);
        EXPECT_EQ(placed.rect, row.want) << row.name;
        frame(16 * kMs, [] {});  // the next row's widget starts afresh
        frame(16 * kMs, [] {});
    }
}

// While auto size lasts (the content keeps asking for frames) the window
// follows its content a frame behind, but never past the toolkit window's
// size; once the content has settled for a frame it no longer follows.
TEST_F(Floating, AutoSizeFollowsGrowingContentUpToTheWindowsSize) {
    float h = 100;
    add({}, [&](FloatingWindowWidget&) { leaf(sized(200, h)); });
    std::vector<float> shown_h;
    for (int i = 0; i < 8; ++i) {
        step();
        shown_h.push_back(shown(0).h);
        h += 100;
    }
    const std::vector<float> want{0, 106, 206, 306, 406, 506, 600, 600};
    EXPECT_EQ(shown_h, want);
    step();
    step();
    h = 50;
    step();
    step();
    EXPECT_EQ(shown(0).h, 600) << "settled: auto size has ended";
}

// Mend: a window centred in its second frame whose content went on growing
// while it sized itself (a long name wrapping anew as the width settled)
// kept the origin of its first size, so it stood off centre and ran past
// the toolkit window's right and bottom edges with whatever stood there.
// Growing under auto size centres it again where centring had put it, and
// keeps it inside, as growing after auto size does.
TEST_F(Floating, AutoSizeGrowthAfterCentringStaysCentredAndInsideTheToolkitWindow) {
    Size content{200, 100};
    add({}, [&](FloatingWindowWidget&) { leaf(sized(content.w, content.h)); });
    step();
    content = Size{400, 200};  // while the window sizes itself
    step();
    ASSERT_EQ(shown(0), (Rect{297, 247, 206, 106})) << "centred at its first size";
    step();
    EXPECT_EQ(shown(0), (Rect{197, 197, 406, 206})) << "centred again at its grown size";
    const Rect screen{0, 0, 800, 600};
    for (int i = 0; i < 7; ++i) {
        step();
        {
            const Rect r = shown(0);
            EXPECT_GE(r.x, screen.x) << "frame " << i;
            EXPECT_GE(r.y, screen.y) << "frame " << i;
            EXPECT_LE(r.x + r.w, screen.x + screen.w) << "frame " << i;
            EXPECT_LE(r.y + r.h, screen.y + screen.h) << "frame " << i;
        }
        content = Size{content.w + 150, content.h + 100};
    }
    EXPECT_EQ(shown(0), screen) << "the whole toolkit window, no more";
}

// Content that grows after the window took its size (a list that gets rows,
// a field that appears): the window grows with it, up to the toolkit
// window, and moves back inside where it would pass the bottom edge.
TEST_F(Floating, AWindowGrowsWithItsContentUpToTheToolkitWindow) {
    float h = 100;
    add({}, [&](FloatingWindowWidget&) { leaf(sized(200, h)); });
    for (int i = 0; i < 4; ++i) step();
    ASSERT_EQ(shown(0), (Rect{297, 247, 206, 106})) << "sized and centred; auto size has ended";
    h = 300;
    step();
    step();
    EXPECT_EQ(shown(0), (Rect{297, 247, 206, 306})) << "grown where it stood";
    h = 900;
    step();
    step();
    EXPECT_EQ(shown(0), (Rect{297, 0, 206, 600})) << "the toolkit window's height, moved up inside it";
    h = 50;
    step();
    step();
    EXPECT_EQ(shown(0).h, 600) << "content that shrinks leaves the size alone";
}

// The toolkit window shrinks below an open window: the window moves and
// shrinks to stay wholly inside at every size, as it would open there; the
// toolkit window growing again leaves it as it is.
TEST_F(Floating, AWindowRefitsWhenTheToolkitWindowShrinks) {
    add({}, [&](FloatingWindowWidget&) { leaf(sized(500, 400)); });
    for (int i = 0; i < 4; ++i) step();
    ASSERT_EQ(shown(0), (Rect{147, 97, 506, 406})) << "sized and centred in 800 x 600";
    struct Row {
        Size screen;
        Rect want;
    };
    const Row rows[] = {
        {{600, 600}, {94, 97, 506, 406}},   // narrower: moved left, still whole
        {{600, 420}, {94, 14, 506, 406}},   // lower: moved up
        {{400, 300}, {0, 0, 400, 300}},     // smaller than the window: shrunk to the screen
        {{800, 600}, {0, 0, 400, 300}},     // larger again: left alone
    };
    for (const Row& row : rows) {
        backend.window_size = backend.pixel_size = row.screen;
        step();
        step();
        EXPECT_EQ(shown(0), row.want) << row.screen.w << " x " << row.screen.h;
    }
}

// A window kept within a part of the toolkit window (what a strip above
// every window leaves) is centred in it, sized to at most it, and refits
// to it as the toolkit window shrinks.
TEST_F(Floating, AWindowKeptWithinARoomStaysInIt) {
    Rect room{0, 40, 800, 560};
    FloatingWindowInitOptions init;
    add(init, [&](FloatingWindowWidget&) { leaf(sized(500, 700)); });
    for (int i = 0; i < 4; ++i) {
        windows[0].init.within = room;
        windows[0].init.center_on = room;
        step();
    }
    EXPECT_EQ(shown(0), (Rect{147, 40, 506, 560})) << "as high as the room, below its top";
    backend.window_size = backend.pixel_size = Size{600, 420};
    room = Rect{0, 40, 600, 380};
    for (int i = 0; i < 2; ++i) {
        windows[0].init.within = room;
        step();
    }
    EXPECT_EQ(shown(0), (Rect{94, 40, 506, 380}));
}

// Escape belongs to the window that has the keyboard, and only when no
// widget in it took the key first.
TEST_F(Floating, EscapeGoesToTheWindowWithTheKeyboard) {
    std::vector<bool> took(2, false);
    for (std::size_t i = 0; i < 2; ++i)
        add({}, [&, i](FloatingWindowWidget& fw) {
            leaf(sized(100, 50));
            took[i] = floatingWindowTakeEscape(fw);
        });
    step();
    step();
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::escape, KeyAction::down}));
    step();
    EXPECT_EQ(took, (std::vector<bool>{false, true})) << "the newer window has the keyboard";
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::escape, KeyAction::up}));
    step();
    EXPECT_EQ(took, (std::vector<bool>{false, false})) << "the release is not a press";
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));
    step();
    EXPECT_EQ(took, (std::vector<bool>{false, false}));
}

TEST_F(Floating, TheHeadersRectangleIncludesTheSeparator) {
    RectPhysical header;
    add({}, [&](FloatingWindowWidget& fw) { fw.move_area = header = windowHeader("Title", "12 files", nullptr); });
    step();
    step();
    const ProbeWidget* line = probeFind(probe, "Separator");
    const ProbeWidget* title = probeFind(probe, "Label", "Title");
    const ProbeWidget* right = probeFind(probe, "Label", "12 files");
    ASSERT_TRUE(line && title && right);
    EXPECT_EQ(header.y + header.h, line->rect.y + line->rect.h);
    EXPECT_GT(line->rect.h, 0);
    EXPECT_NEAR(title->rect.x + title->rect.w / 2, header.x + header.w / 2, 1) << "the title centred";
    EXPECT_NEAR(right->rect.x + right->rect.w, header.x + header.w, 1) << "the right text at the right end";
}

// Spawned from a place shown at double scale, the content is drawn at double
// scale and the minimum size doubles; scroll requests from inside do not
// reach the scroll area behind it.
TEST_F(Floating, AFloatingWidgetTakesTheScaleOfItsPlaceAndHidesTheScrollAreaBehind) {
    float scale = 2;
    ScaledRect content;
    Size min_content;
    ScrollContainerWidget* inside = reinterpret_cast<ScrollContainerWidget*>(1);
    ScrollContainerWidget* behind = nullptr;
    auto draw = [&] {
        ScaleWidget sw;
        scaleInit(sw, std::source_location::current(), ScaleInitOptions{&scale});
        ScrollAreaWidget& area = newScrollArea(std::source_location::current());
        behind = currentScrollContainer();
        FloatingWidget fw;
        Options o;
        o.min_size_content = Size{10, 10};
        floatingWidgetInit(fw, std::source_location::current(), FloatingInitOptions{}, o);
        inside = currentScrollContainer();
        WidgetData leaf_wd;
        Options lo = sized(5, 5);
        lo.data_out = &leaf_wd;
        leaf(lo);
        content = *leaf_wd.rect_scale;
        min_content = *fw.wd.options.min_size_content;
        floatingWidgetDeinit(fw);
        EXPECT_EQ(currentScrollContainer(), behind) << "put back";
        scrollAreaDeinit(area);
        scaleDeinit(sw);
    };
    frame(16 * kMs, draw);
    frame(16 * kMs, draw);
    EXPECT_NE(behind, nullptr);
    EXPECT_EQ(inside, nullptr);
    EXPECT_EQ(content.s, 2);
    EXPECT_EQ(min_content, (Size{20, 20}));
}

// A scroll area that reaches past the window's frame: what it holds is cut
// at the scroll area and at the frame alike. The window's margin 2 and
// border 1 leave its fill at 103..317 x 103..257.
TEST_F(Floating, ContentOfAScrollAreaIsClippedToTheWindowToo) {
    Rect placed{100, 100, 220, 160};
    FloatingWindowInitOptions init;
    init.rect = &placed;
    add(init, [](FloatingWindowWidget&) {
        Options ao;
        ao.rect = Rect{0, 20, 400, 300};
        ScrollAreaWidget& area = newScrollArea(std::source_location::current(), {}, ao);
        for (std::uint64_t i = 0; i < 12; ++i) {
            Options bo = sized(300, 20);
            bo.id_extra = i;
            button(std::source_location::current(), "Row", bo);
        }
        scrollAreaDeinit(area);
    });
    for (int i = 0; i < 3; ++i) {
        backend.draws.clear();
        step();
    }
    ASSERT_EQ(shown(0), placed);
    const ProbeWidget* view = probeFind(probe, "ScrollContainer");
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->rect.y + view->rect.h, 260) << "the fixture reaches past the window";
    const RectPhysical fill{103, 103, 214, 154};
    std::size_t rows = 0;
    for (const RecordedDraw& d : backend.draws) {
        if (d.text != "Row") continue;
        ++rows;
        EXPECT_EQ(rectIntersect(d.clip, fill), d.clip) << "a row drawn at " << d.clip.y;
        EXPECT_EQ(rectIntersect(d.clip, view->rect), d.clip);
    }
    EXPECT_GT(rows, 2u);
}

// ---- Modal dimming, as drawn ------------------------------------------------------------------

struct ModalPixels : PixelFixture {
    void draw() {
        FloatingWindowInitOptions init;
        init.modal = true;
        Options o;
        o.color_fill = Color{0, 0, 0, 255};
        FloatingWindowWidget& fw = newFloatingWindow(std::source_location::current(), init, o);
        leaf(sized(10, 10));
        floatingWindowDeinit(fw);
    }
};

// Black at alpha 80 over white gives 175; on a dark theme alpha 60 gives 195.
// Nothing is dimmed in the window's first frame.
TEST_F(ModalPixels, AModalWindowDimsTheWindowFromItsSecondFrame) {
    frame([&] { draw(); });
    EXPECT_EQ(pixel(2, 2).r, 255);
    frame([&] { draw(); });
    EXPECT_NEAR(pixel(2, 2).r, 255 - 80, 1);
    EXPECT_NEAR(pixel(61, 61).g, 255 - 80, 1);
    win.theme.dark = true;
    frame([&] { draw(); });
    EXPECT_NEAR(pixel(2, 2).r, 255 - 60, 1);
}

}  // namespace
}  // namespace ridaz::vodi::test
