// The complete colour editor frame by frame: its rows in both modes, the
// hue row held below magenta, and the hex entry typed into character by
// character, cleared, outlined and refilled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/editors/ColorPicker.hpp"

namespace ridaz::vodi::test {
namespace {

std::string str(Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// The style page's settings by default: horizontal, RGB rows, no alpha, hex entry.
struct ColorEditors : WindowFixture {
    FrameProbe probe;
    HsvColor hsv = hsvFromColor(Color{10, 20, 30, 255});
    ColorPickerInitOptions init{&hsv, Direction::horizontal, ColorPickerSliderMode::rgb, false, true};
    bool changed = false;
    std::string hex;  // the entry's text after the call
    bool refreshed = false;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    void draw() {
        changed = colorPicker(std::source_location::current(), init);
        hex.clear();
        if (const ProbeWidget* e = probeFind(probe, "textEntryColor"))
            if (auto kept = dataGetSlice(e->id, kHexBufferKey))
                hex.assign(kept->data(), ::strnlen(kept->data(), kept->size()));
    }
    bool step() {
        frame(kMs, [&] {
            win.refresh_frames = 0;
            draw();
            refreshed = win.refresh_frames > 0;
        });
        return changed;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) step();
    }
    std::vector<ProbeWidget> rows() {
        std::vector<ProbeWidget> out;
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "SliderEntry") out.push_back(w);
        return out;
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "Label") out.push_back(w.text);
        return out;
    }
    void focusOn(WidgetId id) {
        frame(kMs, [&] {
            draw();
            setFocusedWidget(win, id, std::nullopt, std::nullopt);
        });
    }
    WidgetId entryId() {
        const ProbeWidget* e = probeFind(probe, "textEntryColor");
        EXPECT_NE(e, nullptr);
        return e ? e->id : 0;
    }
    // Focuses the hex entry and selects its whole text, so that typing replaces it.
    void editHex() {
        focusOn(entryId());
        ASSERT_TRUE(addEventKey(win, keyForBinding(win, "select_all")));
        step();
    }
    void type(std::string_view t) { ASSERT_TRUE(addEventText(win, t)); }
    Color color() { return hsvToColor(hsv); }
    bool outlined() {
        bool found = false;
        frame(kMs, [&] {
            draw();
            const std::optional<Color>& themed =
                win.theme.styles[static_cast<std::size_t>(StyleKind::err) - 1].fill;
            const Color want = themed.value_or(Color{255, 0, 0, 255});
            for (const RenderCommand& c : win.subwindows.front().render_cmds_after)
                if (const auto* s = std::get_if<StrokeCommand>(&c.payload))
                    found |= s->options.color == want && s->options.thickness == 3;
        });
        return found;
    }
};

TEST_F(ColorEditors, TheStylePagesPickerShowsSquareStripRowsAndEntry) {
    settle();
    EXPECT_TRUE(probeFind(probe, "Saturation Selector"));
    EXPECT_TRUE(probeFind(probe, "Hue Slider"));
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(labels(), (std::vector<std::string>{"R: 10", "G: 20", "B: 30"}));
    EXPECT_EQ(hex, "#0a141e");
    const RectPhysical strip = probeFind(probe, "Hue Slider")->rect;
    const RectPhysical entry = probeFind(probe, "textEntryColor")->rect;
    EXPECT_GE(entry.x, strip.x + strip.w) << "the column stands right of the strip";
    EXPECT_GT(entry.y, rows().back().rect.y) << "the entry comes below the rows";
}

// A row's change reaches the colour through its bytes: from a grey, the hue
// comes from the new red, green and blue.
TEST_F(ColorEditors, AnRgbRowSetsTheColourFromItsBytes) {
    hsv = hsvFromColor(Color{128, 128, 128, 255});
    settle();
    focusOn(rows()[0].id);
    type("200");
    EXPECT_TRUE(step());
    const HsvColor want = hsvFromColor(Color{200, 128, 128, 255});
    EXPECT_EQ(hsv, want);
    EXPECT_EQ(hsv.h, 0);
    EXPECT_GT(hsv.s, 0.3f);
    EXPECT_EQ(str(color()), str(Color{200, 128, 128, 255}));
    EXPECT_FALSE(step());
    EXPECT_EQ(labels()[0], "R: 200") << "a row's change shows from the next frame";
    EXPECT_EQ(hex, "#c88080");
}

TEST_F(ColorEditors, HsvRowsEditTheirOwnFieldOnly) {
    init.slider_mode = ColorPickerSliderMode::hsv;
    init.alpha = true;
    hsv = HsvColor{200, 0.5f, 0.25f, 0.75f};
    settle();
    EXPECT_EQ(labels(), (std::vector<std::string>{"H: 200", "S: 0.50", "V: 0.25", "A: 0.75"}));
    focusOn(rows()[1].id);
    type("0.3");
    EXPECT_TRUE(step());
    EXPECT_EQ(hsv, (HsvColor{200, 0.3f, 0.25f, 0.75f}));
}

// Snapping to whole degrees near the row's right end gives 360, magenta to
// hsvToColor; the row holds the hue at 359.99.
TEST_F(ColorEditors, TheHueRowNeverPassesItsMaximum) {
    init.slider_mode = ColorPickerSliderMode::hsv;
    hsv = HsvColor{10, 1, 1, 1};
    settle();
    const RectPhysical r = rows()[0].rect;
    // Margin 4 and padding 2: the knob's centre travels from half a knob in.
    const float cx = r.x + 6, cw = r.w - 12, ch = r.h - 12;
    const float knob = std::min(cw, ch);
    const float right = cx + knob / 2 + (cw - knob);
    // 359.99 * (1 - 0.0005) is 359.81, which snaps to 360.
    const float near_end = right - (cw - knob) * 0.0005f;
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{near_end, r.y + r.h / 2}, MouseButton::none));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    EXPECT_TRUE(step());
    EXPECT_FLOAT_EQ(hsv.h, 359.99f);
    EXPECT_EQ(str(hsvToColor(HsvColor{hsv.h, 1, 1, 1})), str(Color{255, 0, 0, 255}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    step();
}

// Each character is one frame; short forms put the digit in the byte's high half.
TEST_F(ColorEditors, TypingAHexTextCharacterByCharacter) {
    settle();
    editHex();
    struct Row {
        const char* typed;
        bool changes;
        Color colour;
    } rows_[] = {
        {"0", false, {10, 20, 30, 255}},  {"0", false, {10, 20, 30, 255}}, {"f", true, {0, 0, 240, 255}},
        {"f", false, {0, 0, 240, 255}},   {"0", false, {0, 0, 240, 255}},  {"0", true, {0, 255, 0, 255}},
    };
    std::string text;
    for (const Row& r : rows_) {
        text += r.typed;
        type(r.typed);
        EXPECT_EQ(step(), r.changes) << text;
        EXPECT_EQ(str(color()), str(r.colour)) << text;
        EXPECT_EQ(hex, text) << "the text stays as typed";
    }
    EXPECT_FALSE(outlined());
}

TEST_F(ColorEditors, HexTextsByValue) {
    struct Row {
        const char* text;
        bool alpha_shown;
        bool valid;
        Color want;  // the colour after Enter; the start colour when invalid
    } rows_[] = {
        {"#0f0", false, true, {0, 240, 0, 255}},
        {"#ff000080", false, false, {10, 20, 30, 255}},
        {"#ff0000ff", false, true, {255, 0, 0, 255}},
        {"#ff000080", true, true, {255, 0, 0, 128}},
        {"#f008", true, true, {240, 0, 0, 128}},
        {"##ff0000", false, false, {10, 20, 30, 255}},
        {"#ff#000", false, false, {10, 20, 30, 255}},
        {"ff", false, false, {10, 20, 30, 255}},
    };
    for (const Row& r : rows_) {
        hsv = hsvFromColor(Color{10, 20, 30, 255});
        init.alpha = r.alpha_shown;
        settle();
        editHex();
        type(r.text);
        ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));
        EXPECT_EQ(step(), r.valid) << r.text;
        EXPECT_EQ(str(color()), str(r.want)) << r.text;
        EXPECT_EQ(outlined(), !r.valid) << r.text;
    }
}

TEST_F(ColorEditors, EnterOnTheShownColourChangesNothing) {
    settle();
    editHex();
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::end, KeyAction::down}));
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));
    EXPECT_FALSE(step());
    EXPECT_EQ(hex, "#0a141e");
}

// Emptied while focused it stays empty and outlined; once the focus has
// gone, the entry forgets what it showed, asks for a frame, and the frame
// after that shows the colour again.
TEST_F(ColorEditors, AClearedEntryIsRefilledOnceTheFocusLeaves) {
    settle();
    editHex();
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::backspace, KeyAction::down}));
    EXPECT_FALSE(step());
    EXPECT_EQ(hex, "");
    EXPECT_TRUE(outlined());
    EXPECT_EQ(hex, "");
    frame(kMs, [&] {
        draw();
        setFocusedWidget(win, std::nullopt, std::nullopt, std::nullopt);
    });
    step();
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(hex, "");
    step();
    EXPECT_EQ(hex, "#0a141e");
    EXPECT_FALSE(step());
}

TEST_F(ColorEditors, TheEntryTakesNineHexCharactersAtMost) {
    init.alpha = true;
    settle();
    editHex();
    for (char ch : std::string_view("#12x3g4-56789abc")) {
        type(std::string_view(&ch, 1));
        step();
    }
    EXPECT_EQ(hex, "#12345678");
}

// The square is drawn before the entry: its change shows in the same frame.
TEST_F(ColorEditors, TheSquaresChangeShowsInTheEntryAtOnce) {
    hsv = HsvColor{0, 0.5f, 1, 1};
    settle();
    const RectPhysical sq = probeFind(probe, "Saturation Selector")->rect;
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{sq.x + sq.w - 2, sq.y + 2}, MouseButton::none));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    EXPECT_TRUE(step());
    EXPECT_EQ(hex, "#ff0000");
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    step();
}

// Showing a translucent colour is no edit: with alpha digits hidden the
// entry shows six digits and the colour keeps its alpha, also when a new
// colour is typed; shown, they appear.
TEST_F(ColorEditors, ViewingATranslucentColourKeepsItsAlpha) {
    hsv = hsvFromColor(Color{255, 0, 0, 128});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(step()) << "frame " << i;
    EXPECT_EQ(hex, "#ff0000");
    EXPECT_EQ(str(color()), str(Color{255, 0, 0, 128}));
    EXPECT_FALSE(outlined());

    editHex();
    type("00ff00");
    EXPECT_TRUE(step());
    EXPECT_EQ(str(color()), str(Color{0, 255, 0, 128}));

    init.alpha = true;
    hsv = hsvFromColor(Color{0, 0, 255, 64});
    EXPECT_FALSE(step());
    EXPECT_EQ(hex, "#0000ff40");
    hsv.a = 1;
    EXPECT_FALSE(step());
    EXPECT_EQ(hex, "#0000ff") << "an opaque colour shows six digits";
}

}  // namespace
}  // namespace ridaz::vodi::test
