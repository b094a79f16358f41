// The icon widget frame by frame: its size from the line height or the
// caller's minimum, tint and window alpha, rotation, clipping, broken
// drawings, and the focus ring.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/RenderFixture.hpp"
#include "vodi/render/RenderTvg.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz::vodi::test {
namespace {

using ridaz::test::LogCapture;

// A 30 by 20 drawing: one filled rectangle over all of it.
const std::vector<std::uint8_t> kWide = {0x72, 0x56, 0x01, 0x40, 30, 20, 1, 255, 255, 255, 255,
                                         0x02, 0x00, 0x00, 0, 0, 30, 20, 0x00};

struct IconWidgetTest : RenderFixture {
    WidgetData shown;

    void show(std::span<const std::uint8_t> bytes, Options o = {}, CallSite site = std::source_location::current()) {
        o.data_out = &shown;
        showIcon("icon", bytes, o, site);
    }
    void frameStart(bool directly = true) {
        begin(directly);
        backend.geometry.clear();
    }
    // The icon's submitted mesh this frame.
    const BackendDraw& drawn() {
        EXPECT_EQ(backend.geometry.size(), 1u);
        return backend.geometry.back();
    }
    static RectPhysical extent(const BackendDraw& d) {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const Vertex& v : d.vertexes) {
            x0 = std::min(x0, v.pos.x);
            y0 = std::min(y0, v.pos.y);
            x1 = std::max(x1, v.pos.x);
            y1 = std::max(y1, v.pos.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

Options minContent(float w, float h) {
    Options o;
    o.min_size_content = Size{w, h};
    return o;
}

TEST_F(IconWidgetTest, SizedByTheLineHeightOrTheCallersMinimum) {
    FrameProbe probe;
    win.probe = &probe;
    frameStart();
    show(kIconClose);
    const float line = fontSizeOfM(win.theme.font_body, 1).h;
    EXPECT_EQ(shown.min_size, (Size{line, line}));
    show(kIconClose, minContent(0, 20));
    EXPECT_EQ(shown.min_size, (Size{20, 20}));
    end();

    // A wide drawing takes its width, and lands in the square at the left.
    frameStart();
    Options at_origin = minContent(0, 20);
    at_origin.rect = Rect{0, 0, 30, 20};
    show(kWide, at_origin);
    EXPECT_EQ(shown.min_size, (Size{30, 20}));
    RectPhysical e = extent(drawn());
    EXPECT_GE(e.x, -0.51f);
    EXPECT_LE(e.x + e.w, 20.51f);
    EXPECT_NEAR(e.h, 20.0f * 20 / 30 + 1, 1e-3);  // fitted to the 20-pixel square, plus its fringe
    end();

    // Height 0: width as given, nothing drawn, no mesh built.
    frameStart();
    const std::size_t meshes = win.icon_meshes.meshes.size();
    show(kIconClose, minContent(7, 0));
    EXPECT_EQ(shown.min_size, (Size{7, 0}));
    EXPECT_TRUE(backend.geometry.empty());
    EXPECT_EQ(win.icon_meshes.meshes.size(), meshes);
    end();
    EXPECT_NE(probeFind(probe, "Icon", "icon"), nullptr);
    win.probe = nullptr;
}

TEST_F(IconWidgetTest, TintAndWindowAlpha) {
    struct Row {
        const char* name;
        Color tint;
        float alpha;
        Color opaque_vertex;
    };
    const Row rows[] = {
        {"white leaves white", kWhite, 1, kWhite},
        {"half red", Color{255, 0, 0, 128}, 1, Color{128, 0, 0, 128}},
        {"window alpha halves the tint's", Color{0, 0, 255, 255}, 0.5f, Color{0, 0, 127, 127}},
        {"window alpha above 1 leaves it", Color{0, 0, 255, 255}, 2, Color{0, 0, 255, 255}},
    };
    // Drawn at once and recorded for the frame's end alike.
    for (const bool directly : {true, false})
    for (const Row& r : rows) {
        frameStart(directly);
        win.alpha = r.alpha;
        Options o = minContent(0, 20);
        o.color_text = r.tint;
        show(kIconDropdownTriangle, o);
        win.alpha = 1;
        end();
        bool saw_opaque = false, saw_clear = false;
        for (const Vertex& v : drawn().vertexes) {
            if (v.col.a == 0) {
                EXPECT_EQ(v.col, (Color{0, 0, 0, 0})) << r.name;
                saw_clear = true;
            } else if (v.col == r.opaque_vertex) {
                saw_opaque = true;
            }
        }
        EXPECT_TRUE(saw_opaque) << r.name;
        EXPECT_TRUE(saw_clear) << r.name;  // the fringe stays transparent
    }
}

TEST_F(IconWidgetTest, RotationTurnsAboutTheCentre) {
    frameStart();
    Options o = minContent(0, 20);
    o.rect = Rect{100, 100, 20, 20};
    show(kIconDropdownTriangle, o);
    const std::vector<Vertex> plain = drawn().vertexes;
    backend.geometry.clear();
    o.rotation = std::numbers::pi_v<float> / 2;
    show(kIconDropdownTriangle, o);
    const std::vector<Vertex>& turned = drawn().vertexes;
    ASSERT_EQ(plain.size(), turned.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // A quarter turn about (110, 110), y growing down: (dx, dy) → (−dy, dx).
        const float dx = plain[i].pos.x - 110, dy = plain[i].pos.y - 110;
        EXPECT_NEAR(turned[i].pos.x, 110 - dy, 1e-3);
        EXPECT_NEAR(turned[i].pos.y, 110 + dx, 1e-3);
    }
    end();
}

TEST_F(IconWidgetTest, OutsideTheClipNothingIsLookedUp) {
    frameStart();
    Options o = minContent(0, 20);
    o.rect = Rect{5000, 5000, 20, 20};
    show(kIconClose, o);
    EXPECT_TRUE(win.icon_meshes.meshes.empty());
    EXPECT_TRUE(backend.geometry.empty());
    end();
}

// Drawn without a widget into a box on screen, an icon is the mesh an icon
// widget whose content box that is draws: same places, same tint, window
// alpha included, whatever padding and border put the widget's content
// there. Where the box lies outside the clip nothing is drawn or looked up.
TEST_F(IconWidgetTest, DrawnWithoutAWidgetItIsTheWidgetsMesh) {
    struct Case {
        const char* name;
        std::span<const std::uint8_t> bytes;
        Rect rect;
        Rect padding;
        Color tint;
        float alpha;
    } cases[] = {
        {"plain", kIconClose, Rect{100, 100, 20, 20}, Rect{}, Color{255, 255, 255, 255}, 1},
        {"padded, tinted", kIconDropdownTriangle, Rect{40, 300, 26, 26}, Rect{3, 3, 3, 3}, Color{200, 30, 0, 255}, 1},
        {"half tint in a fading window", kIconClose, Rect{7.5f, 3.25f, 18, 18}, Rect{}, Color{0, 0, 255, 128}, 0.5f},
        {"wider than tall", kWide, Rect{10, 10, 30, 20}, Rect{1, 2, 1, 2}, Color{0, 128, 0, 255}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        frameStart();
        win.alpha = k.alpha;
        Options o = minContent(0, k.rect.h - k.padding.y - k.padding.h);
        o.rect = k.rect;
        o.padding = k.padding;
        o.color_text = k.tint;
        show(k.bytes, o);
        ASSERT_EQ(backend.geometry.size(), 1u);
        const BackendDraw widget = backend.geometry.back();
        const ScaledRect content = contentScaledRect(shown);
        backend.geometry.clear();
        iconDrawAt("icon", k.bytes, content, k.tint);
        win.alpha = 1;
        ASSERT_EQ(backend.geometry.size(), 1u);
        const BackendDraw& drawing = backend.geometry.back();
        ASSERT_EQ(drawing.vertexes.size(), widget.vertexes.size());
        for (std::size_t i = 0; i < widget.vertexes.size(); ++i) {
            EXPECT_TRUE(near(drawing.vertexes[i].pos, widget.vertexes[i].pos)) << i;
            EXPECT_EQ(drawing.vertexes[i].col, widget.vertexes[i].col) << i;
        }
        EXPECT_EQ(drawing.indices, widget.indices);
        end();
    }

    struct Outside {
        const char* name;
        RectPhysical clip;
        RectPhysical content;
    } outside[] = {
        {"off the window", RectPhysical{0, 0, 800, 600}, RectPhysical{5000, 5000, 20, 20}},
        {"beside a narrower clip", RectPhysical{0, 0, 50, 50}, RectPhysical{60, 10, 20, 20}},
    };
    for (const Outside& k : outside) {
        SCOPED_TRACE(k.name);
        win.icon_meshes = IconMeshCache{};
        frameStart();
        win.clip_rect = k.clip;
        iconDrawAt("icon", kIconClose, ScaledRect{k.content, 1}, kWhite);
        EXPECT_TRUE(backend.geometry.empty());
        EXPECT_TRUE(win.icon_meshes.meshes.empty());
        end();
    }
}

TEST_F(IconWidgetTest, ABrokenDrawingKeepsItsSpaceAndIsReported) {
    static const std::vector<std::uint8_t> bad = {0x00, 0x00, 0x01, 0x0A, 20, 0, 20, 0, 0, 0};
    frameStart();
    LogCapture log;
    show(bad);
    const float line = fontSizeOfM(win.theme.font_body, 1).h;
    EXPECT_EQ(shown.min_size, (Size{line, line}));
    EXPECT_NE(log.lines.find("iconWidth Tinyvg error error.InvalidData parsing icon icon"), std::string::npos)
        << log.lines;
    EXPECT_NE(log.lines.find("got InvalidData: Could not build mesh from tvg file \"icon\""), std::string::npos);
    EXPECT_TRUE(backend.geometry.empty());
    end();
}

// 20,000 filled squares in one drawing: together past what 16-bit indices
// address, though each alone is small.
std::vector<std::uint8_t> tooManySquares() {
    std::vector<std::uint8_t> b = {0x72, 0x56, 0x01, 0x40, 20, 20, 1, 255, 255, 255, 255, 0x02};
    for (std::uint32_t v = 20000 - 1; ; v >>= 7) {  // the count less one, 7 bits a byte
        b.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
        if (v <= 0x7F) break;
    }
    b.push_back(0);  // colour 0
    for (int i = 0; i < 20000; ++i) b.insert(b.end(), {static_cast<std::uint8_t>(i % 19), 0, 1, 1});
    b.push_back(0x00);
    return b;
}

// 82 bytes whose filled path flattens into a tangled ring of 1,405 points
// with no ear: splitting it tried every diagonal against the whole ring, for
// minutes. The fill is refused instead.
TEST_F(IconWidgetTest, AFillTooTangledToSplitIsRefused) {
    static const std::vector<std::uint8_t> tangled = {
        0x72, 0x56, 0x01, 0x02, 0x14, 0x00, 0x14, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff, 0x03, 0x00, 0x00, 0x06,
        0x00, 0x12, 0x72, 0x56, 0x01, 0x9a, 0x1d, 0x00, 0x00, 0xff, 0xff, 0x3f, 0x00, 0x10, 0xff, 0xff, 0x73,
        0x6d, 0x6f, 0x6f, 0x74, 0x68, 0xff, 0xff, 0x00, 0x3e, 0x00, 0x10, 0x00, 0x65, 0x00, 0x48, 0x04, 0x02,
        0x00, 0xcd, 0x04, 0x00, 0x1c, 0x00, 0x24, 0x5a, 0x34, 0x6d, 0x6f, 0x6f, 0x74, 0x68, 0xff, 0xff, 0x00,
        0x3e, 0x00, 0x10, 0x00, 0x3e, 0x00, 0x48, 0x00, 0x48, 0x02, 0x00, 0x1c, 0x72, 0x56};
    frameStart();
    TvgDrawOptions options;
    options.stroke_override = kWhite;
    auto mesh = buildIconMesh(win, tangled, 24, options);
    ASSERT_FALSE(mesh);
    EXPECT_EQ(mesh.error(), Error::InvalidData);
    end();
}

TEST_F(IconWidgetTest, ADrawingPastTheVertexLimitIsRefusedAndNothingDrawn) {
    static const std::vector<std::uint8_t> many = tooManySquares();
    frameStart();
    auto mesh = buildIconMesh(win, many, 20, {});
    ASSERT_FALSE(mesh);
    EXPECT_EQ(mesh.error(), Error::TooManyVertices);
    LogCapture log;
    show(many, minContent(0, 20));
    EXPECT_EQ(shown.min_size, (Size{20, 20}));
    EXPECT_NE(log.lines.find("renderIcon got TooManyVertices: Could not build mesh from tvg file \"icon\""),
              std::string::npos)
        << log.lines;
    EXPECT_TRUE(backend.geometry.empty());
    EXPECT_TRUE(win.icon_meshes.meshes.empty());
    end();
}

TEST_F(IconWidgetTest, TheFocusRingIsStrokedAfterwardsAtScale) {
    frameStart(false);
    WidgetData wd;
    wd.rect = Rect{10, 10, 50, 20};
    wd.parent = windowWidget(win);
    wd.options.corners = cornersAll(Corner{CornerKind::round, 5, 0});
    wd.rect_scale = ScaledRect{{20, 20, 100, 40}, 2};
    widgetDataDrawFocusRing(wd);
    ASSERT_EQ(recordedAfter().size(), 1u);
    EXPECT_TRUE(recorded().empty());
    const auto& stroke = std::get<StrokeCommand>(recordedAfter()[0].payload);
    EXPECT_EQ(stroke.options.thickness, 4);
    EXPECT_TRUE(stroke.options.closed);
    EXPECT_EQ(stroke.options.color, win.theme.focus);
    // Rounded by 10: no outline point within the corner's square cut-off.
    for (const Point& p : stroke.points) EXPECT_FALSE(p.x < 22 && p.y < 22) << p.x << "," << p.y;
    end();
}

}  // namespace
}  // namespace ridaz::vodi::test
