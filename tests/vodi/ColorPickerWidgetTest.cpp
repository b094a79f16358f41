// The colour picker widget frame by frame: the HSV conversions by value, the
// square and the strip by pointer, keys and typed text, their layout, their
// markers and their cached gradient textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/editors/ColorPickerWidget.hpp"

namespace ridaz::vodi::test {
namespace {

std::string str(Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

TEST(HsvToColor, Values) {
    struct Row {
        HsvColor in;
        Color want;
    } rows[] = {
        {{0, 1, 1, 1}, {255, 0, 0, 255}},
        {{120, 1, 1, 1}, {0, 255, 0, 255}},
        {{240, 1, 1, 1}, {0, 0, 255, 255}},
        {{359.99f, 1, 1, 1}, {255, 0, 0, 255}},
        {{180, 0.5f, 0.5f, 0.5f}, {64, 128, 128, 128}},
        {{60, 1, 1, 1}, {255, 255, 0, 255}},
        {{300, 1, 0.5f, 1}, {128, 0, 128, 255}},
        {{-30, 1, 1, 1}, {255, 128, 0, 255}},  // the sector truncates toward zero: sector 0
        {{360, 1, 1, 0.2f}, {255, 0, 255, 255}},  // past the sector table: opaque magenta
        {{400, 0, 0, 0}, {255, 0, 255, 255}},
    };
    for (const Row& r : rows) EXPECT_EQ(str(hsvToColor(r.in)), str(r.want)) << "h " << r.in.h;
}

TEST(HsvToColor, AHueOutsideTheSectorRangeStopsTheProcess) {
    EXPECT_DEATH(hsvToColor(HsvColor{7680, 1, 1, 1}), "hsvToColor");
    EXPECT_DEATH(hsvToColor(HsvColor{0, 1, 1, 1.5f}), "hsvToColor");
}

TEST(HsvFromColor, Values) {
    struct Row {
        const char* name;
        Color in;
        HsvColor want;
    } rows[] = {
        {"yellow: red is tested first", {255, 255, 0, 255}, {60, 1, 1, 1}},
        {"grey", {128, 128, 128, 255}, {0, 0, 128 / 255.0f, 1}},
        {"white", {255, 255, 255, 255}, {0, 0, 1, 1}},
        {"rose wraps below zero", {255, 0, 128, 255}, {329.88235f, 1, 1, 1}},
        {"black", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"green", {0, 255, 0, 128}, {120, 1, 1, 128 / 255.0f}},
        {"blue", {0, 0, 255, 255}, {240, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        HsvColor got = hsvFromColor(r.in);
        EXPECT_NEAR(got.h, r.want.h, 0.01f) << r.name;
        EXPECT_NEAR(got.s, r.want.s, 1e-6f) << r.name;
        EXPECT_NEAR(got.v, r.want.v, 1e-6f) << r.name;
        EXPECT_NEAR(got.a, r.want.a, 1e-6f) << r.name;
    }
}

struct ColorPickers : WindowFixture {
    FrameProbe probe;
    HsvColor hsv{90, 0.5f, 0.5f, 1};
    Direction dir = Direction::horizontal;
    Options options;  // a margin keeps the reach around the square inside the window
    bool changed = false;
    int refreshes_after = 0;  // refresh requests standing right after the picker

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
        options.margin = Rect{20, 20, 20, 20};
    }
    void draw() {
        ColorPickerWidget p;
        colorPickerWidgetInit(p, std::source_location::current(), ColorPickerWidgetInitOptions{&hsv, dir}, options);
        changed = p.value_changed;
        colorPickerWidgetDeinit(p);
    }
    bool step() {
        frame(kMs, [&] {
            win.refresh_frames = 0;
            draw();
            refreshes_after = win.refresh_frames;
        });
        return changed;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) step();
    }
    const ProbeWidget& part(std::string_view kind) {
        const ProbeWidget* w = probeFind(probe, kind);
        EXPECT_NE(w, nullptr) << kind;
        static const ProbeWidget none;
        return w ? *w : none;
    }
    // Square and strip have a margin of 2 and no border or padding.
    RectPhysical content(std::string_view kind) {
        RectPhysical r = part(kind).rect;
        return RectPhysical{r.x + 2, r.y + 2, r.w - 4, r.h - 4};
    }
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::none)); }
    void press(Point p) {
        move(p);
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    }
    void release() { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left)); }
    void key(Key k, KeyAction a = KeyAction::down) { ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, a})); }
    void focus(std::string_view kind) {
        WidgetId id = part(kind).id;
        frame(kMs, [&] {
            draw();
            setFocusedWidget(win, id, std::nullopt, std::nullopt);
        });
    }
};

TEST_F(ColorPickers, HorizontalLaysTheStripRightOfTheSquare) {
    settle();
    RectPhysical sq = content("Saturation Selector"), strip = content("Hue Slider");
    EXPECT_NEAR(sq.w, sq.h, 0.5f) << "the square keeps its aspect";
    EXPECT_GE(sq.w, 100);
    EXPECT_GE(strip.x, sq.x + sq.w);
    EXPECT_NEAR(strip.h, sq.h, 0.5f) << "the strip stretches along the square";
    EXPECT_NEAR(strip.w, 20, 0.5f);
}

TEST_F(ColorPickers, VerticalLaysAStretchedStripBelowWithABarMarker) {
    dir = Direction::vertical;
    hsv.h = 180;
    settle();
    RectPhysical sq = content("Saturation Selector"), strip = content("Hue Slider");
    const RectPhysical picker = part("Color Picker").rect;
    EXPECT_GE(strip.y, sq.y + sq.h);
    EXPECT_NEAR(strip.w, picker.w - 44, 0.5f);
    EXPECT_NEAR(strip.h, 20, 0.5f);
    const ProbeWidget* marker = nullptr;
    for (const ProbeWidget& w : probeLastFrame(probe))
        if (w.kind == "Box" && w.rect.y >= strip.y && w.rect.y < strip.y + strip.h) marker = &w;
    ASSERT_NE(marker, nullptr);
    EXPECT_NEAR(marker->rect.w, 10, 0.01f);
    EXPECT_NEAR(marker->rect.h, strip.h, 0.01f);
    EXPECT_NEAR(marker->rect.x + 5, strip.x + strip.w / 2, 0.01f) << "hue 180 sits in the middle";
}

// Presses reach 5 units past the square's edges, so its extremes can be hit.
TEST_F(ColorPickers, PressingTheSquareSetsSaturationAndValue) {
    settle();
    const RectPhysical sq = content("Saturation Selector");
    struct Row {
        const char* name;
        Point at;
        bool reaches;
        float s, v;
    } rows[] = {
        {"top right corner", {sq.x + sq.w, sq.y}, true, 1, 1},
        {"3 units left of it", {sq.x - 3, sq.y + sq.h / 2}, true, 0, 0.5f},
        {"a quarter across, bottom", {sq.x + sq.w / 4, sq.y + sq.h}, true, 0.25f, 0},
        {"6 units left of it", {sq.x - 6, sq.y + sq.h / 4}, false, 0.5f, 0.5f},
    };
    for (const Row& r : rows) {
        hsv = HsvColor{90, 0.5f, 0.5f, 1};
        press(r.at);
        EXPECT_EQ(step(), r.reaches) << r.name;
        EXPECT_NEAR(hsv.s, r.s, 1e-4f) << r.name;
        EXPECT_NEAR(hsv.v, r.v, 1e-4f) << r.name;
        EXPECT_EQ(hsv.h, 90) << r.name;
        release();
        step();
    }
}

// A picker given no room has a square and a strip of no size: a press there
// has no fraction to give, and leaves the colour alone rather than setting
// an extreme or a NaN.
TEST_F(ColorPickers, APressOnAPartSqueezedToNothingChangesNothing) {
    options.rect = Rect{100, 100, 1, 1};
    settle();
    for (const char* part : {"Saturation Selector", "Hue Slider"}) {
        const RectPhysical r = content(part);
        ASSERT_LE(r.w, 0) << part;
        press(Point{r.x, r.y});  // 0 / 0 there: a NaN colour would stop the process
        EXPECT_FALSE(step()) << part;
        EXPECT_EQ(hsv, (HsvColor{90, 0.5f, 0.5f, 1})) << part;
        release();
        step();
    }
}

// The capture keeps the drag going outside the square, clamped, until the
// release; the square never asks for another frame, the strip does (the
// square drawn before it still shows the old hue).
TEST_F(ColorPickers, DraggingPastTheEdgesClampsUntilTheRelease) {
    settle();
    const RectPhysical sq = content("Saturation Selector");
    press(Point{sq.x + sq.w / 2, sq.y + sq.h / 2});
    step();
    move(Point{sq.x - 40, sq.y - 40});
    EXPECT_TRUE(step());
    EXPECT_EQ(hsv.s, 0);
    EXPECT_EQ(hsv.v, 1);
    EXPECT_EQ(refreshes_after, 0) << "the square needs no other frame";
    move(Point{sq.x + sq.w + 60, sq.y + sq.h + 60});
    EXPECT_TRUE(step());
    EXPECT_EQ(hsv.s, 1);
    EXPECT_EQ(hsv.v, 0);
    release();
    step();
    move(Point{sq.x + sq.w / 2, sq.y + sq.h / 2});
    EXPECT_FALSE(step());
    EXPECT_EQ(hsv.s, 1);

    const RectPhysical strip = content("Hue Slider");
    press(Point{strip.x + strip.w / 2, strip.y});
    step();
    move(Point{strip.x + strip.w / 2, strip.y + strip.h / 2});
    EXPECT_TRUE(step());
    EXPECT_NEAR(hsv.h, 0.5f * 359.99f, 1e-3f);
    EXPECT_GT(refreshes_after, 0);
    release();
    step();
}

TEST_F(ColorPickers, ArrowKeysStepTheFocusedSquare) {
    settle();
    focus("Saturation Selector");
    struct Row {
        const char* name;
        Key k;
        KeyAction a;
        HsvColor before;
        bool changes;
        float s, v;
    } rows[] = {
        {"right at 0.98 stops at 1", Key::right, KeyAction::down, {90, 0.98f, 0.5f, 1}, true, 1, 0.5f},
        {"left", Key::left, KeyAction::repeat, {90, 0.5f, 0.5f, 1}, true, 0.45f, 0.5f},
        {"up", Key::up, KeyAction::down, {90, 0.5f, 0.5f, 1}, true, 0.5f, 0.55f},
        {"down at 0.02 stops at 0", Key::down, KeyAction::down, {90, 0.5f, 0.02f, 1}, true, 0.5f, 0},
        {"a release", Key::right, KeyAction::up, {90, 0.5f, 0.5f, 1}, false, 0.5f, 0.5f},
        {"another key", Key::a, KeyAction::down, {90, 0.5f, 0.5f, 1}, false, 0.5f, 0.5f},
    };
    for (const Row& r : rows) {
        hsv = r.before;
        key(r.k, r.a);
        EXPECT_EQ(step(), r.changes) << r.name;
        EXPECT_NEAR(hsv.s, r.s, 1e-6f) << r.name;
        EXPECT_NEAR(hsv.v, r.v, 1e-6f) << r.name;
    }
}

TEST_F(ColorPickers, TheStripsFarEndIsRedNeverMagenta) {
    settle();
    const RectPhysical strip = content("Hue Slider");
    press(Point{strip.x + strip.w / 2, strip.y + strip.h + 4});  // past the end, within reach
    EXPECT_TRUE(step());
    EXPECT_FLOAT_EQ(hsv.h, 359.99f);
    EXPECT_EQ(str(hsvToColor(HsvColor{hsv.h, 1, 1, 1})), str(Color{255, 0, 0, 255}));
    release();
    step();
    hsv.h = 10;
    key(Key::up);
    EXPECT_TRUE(step()) << "the strip kept the focus from its press";
    EXPECT_EQ(hsv.h, 0);
    key(Key::down);
    EXPECT_TRUE(step());
    EXPECT_NEAR(hsv.h, 0.05f * 359.99f, 1e-3f);
}

// A typed hue takes effect but is not reported; what is no hue in [0, 360)
// changes nothing.
TEST_F(ColorPickers, TypedTextSetsTheHueSilently) {
    settle();
    focus("Hue Slider");
    struct Row {
        const char* text;
        float want;
    } rows[] = {{"200", 200}, {"360", 90}, {"-1", 90}, {"abc", 90}, {"12x", 90}, {"0", 0}};
    for (const Row& r : rows) {
        hsv.h = 90;
        ASSERT_TRUE(addEventText(win, r.text));
        EXPECT_FALSE(step()) << r.text;
        EXPECT_EQ(hsv.h, r.want) << r.text;
    }
}

// The square's marker carries the colour with its alpha; the strip's marker
// is the pure hue.
TEST_F(ColorPickers, TheMarkersColours) {
    hsv = HsvColor{120, 0.5f, 0.8f, 0.5f};
    settle();
    backend.draws.clear();
    step();
    auto drawn = [&](Color c) {
        return std::any_of(backend.draws.begin(), backend.draws.end(), [&](const RecordedDraw& d) {
            return d.color == c && (d.kind == RenderCommandKind::convex_fill || d.kind == RenderCommandKind::path_fill);
        });
    };
    const Color square_marker = hsvToColor(hsv);
    ASSERT_EQ(square_marker.a, 128);
    EXPECT_TRUE(drawn(square_marker)) << str(square_marker);
    EXPECT_TRUE(drawn(Color{0, 255, 0, 255}));
    Color opaque = square_marker;
    opaque.a = 255;
    EXPECT_FALSE(drawn(opaque));
}

// The strip's texture is drawn into its 10-unit track from the centre of the
// first texel to the centre of the last, so that under linear filtering the
// point at fraction t of the track shows the hue t * 360.
TEST_F(ColorPickers, TheStripsTextureCoordinatesFollowTheHue) {
    settle();
    const RectPhysical strip = content("Hue Slider");
    std::optional<TextureCommand> quad;
    frame(kMs, [&] {
        draw();
        for (const RenderCommand& c : win.subwindows.front().render_cmds)
            if (const auto* t = std::get_if<TextureCommand>(&c.payload); t && t->texture.height == 7) quad = *t;
    });
    ASSERT_TRUE(quad);
    EXPECT_NEAR(quad->rs.r.x, strip.x + strip.w / 2 - 5, 1e-3f);
    EXPECT_NEAR(quad->rs.r.w, 10, 1e-3f);
    EXPECT_NEAR(quad->rs.r.y, strip.y, 1e-3f);
    EXPECT_NEAR(quad->rs.r.h, strip.h, 1e-3f);
    const Rect uv = quad->options.uv;
    EXPECT_EQ(uv.x, 0);
    EXPECT_EQ(uv.w, 1);
    for (float t : {0.0f, 1 / 6.0f, 0.5f, 1.0f}) {
        const float texel = (uv.y + uv.h * t) * 7 - 0.5f;  // 0 at the first texel's centre
        EXPECT_NEAR(texel * 60, t * 360, 1e-3f) << t;
    }
    const BackendTexture* made = nullptr;
    for (const BackendTexture& b : backend.created_textures)
        if (b.texture.width == 1 && b.texture.height == 7) made = &b;
    ASSERT_NE(made, nullptr);
    const PixelRgba want[] = {{255, 0, 0, 255},   {255, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 255, 255},
                              {0, 0, 255, 255},   {255, 0, 255, 255}, {255, 0, 0, 255}};
    EXPECT_TRUE(std::equal(made->pixels.begin(), made->pixels.end(), std::begin(want), std::end(want)));
    EXPECT_EQ(made->texture.interpolation, TextureInterpolation::linear);
}

TEST_F(ColorPickers, OnlyAHueChangeMakesANewSquareTexture) {
    settle();
    const std::size_t made = backend.created_textures.size();
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(backend.created_textures.size(), made) << "an unchanged hue makes none";
    focus("Hue Slider");
    key(Key::down);
    step();
    EXPECT_EQ(backend.created_textures.size(), made) << "the square was drawn before the strip moved";
    step();
    ASSERT_EQ(backend.created_textures.size(), made + 1);
    const BackendTexture& sq = backend.created_textures.back();
    ASSERT_EQ(sq.pixels.size(), 4u);
    const Color pure = hsvToColor(HsvColor{hsv.h, 1, 1, 1});
    EXPECT_EQ(sq.pixels[0], (PixelRgba{255, 255, 255, 255}));
    EXPECT_EQ(sq.pixels[1], (PixelRgba{pure.r, pure.g, pure.b, 255}));
    EXPECT_EQ(sq.pixels[2], (PixelRgba{0, 0, 0, 255}));
    EXPECT_EQ(sq.pixels[3], (PixelRgba{0, 0, 0, 255}));
    step();
    EXPECT_EQ(backend.created_textures.size(), made + 1);
}

// Without its gradients the picker still takes input.
TEST_F(ColorPickers, TexturesThatCannotBeMadeAreLoggedAndTheFrameGoesOn) {
    settle();
    backend.create_error = Error::BackendError;
    ridaz::test::LogCapture log;
    dir = Direction::vertical;  // a horizontal strip, whose texture is not made yet
    hsv.h = 200;                // and a new hue for the square
    settle();
    EXPECT_NE(log.lines.find("valueSaturationBox got BackendError: Could not get value saturation texture"),
              std::string::npos)
        << log.lines;
    EXPECT_NE(log.lines.find("hueSlider got BackendError: Could not get hue selector texture"), std::string::npos)
        << log.lines;
    const RectPhysical sq = content("Saturation Selector");
    press(Point{sq.x + sq.w, sq.y});
    EXPECT_TRUE(step());
    EXPECT_EQ(hsv.s, 1);
    release();
    step();
    backend.create_error.reset();
    step();
    EXPECT_EQ(backend.created_textures.back().texture.width, 7u) << "the next frame tries again";
}

}  // namespace
}  // namespace ridaz::vodi::test
