// Labels: measured at init, drawn line by line; the drawn runs are read from
// the frame's recorded commands before the frame ends.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// One label object serves every frame of a test, so a second show() also tells whether init resets
// what the first one left behind. The window's default padding is 6 on each side, which is where
// the 6 and 12 in the expected numbers come from.
struct Labels : WindowFixture {
    LabelWidget label;
    std::vector<RenderTextOptions> runs;  // this frame's text, in order
    std::vector<std::string> texts;

    // Copies this frame's text commands out of the first subwindow and skips other kinds of
    // command. Both lists are filled together, so runs[i] and texts[i] describe the same run.
    void collect() {
        runs.clear();
        texts.clear();
        for (const RenderCommand& c : win.subwindows.front().render_cmds)
            if (const auto* t = std::get_if<TextCommand>(&c.payload)) {
                runs.push_back(t->options);
                texts.push_back(t->text);
            }
    }
    // One label drawn and ended; the runs are read before the frame ends.
    void show(std::string_view text, LabelInitOptions init = {}, Options options = {}) {
        // Fields such as wd.min_size and ellipsized are still read from the label by the tests
        // after this returns, although labelDeinit has run by then.
        frame(kMs, [&] {
            labelInitNoFmt(label, std::source_location::current(), text, init, options);
            labelDraw(label);
            collect();
            labelDeinit(label);
        });
    }
    Font font() { return win.theme.font_body; }
    // Measuring needs an open frame.
    template <class F>
    auto measure(F f) {
        // The result is carried out of the callback through this variable, so its type needs a
        // default value. The call runs a whole frame of its own and therefore belongs between
        // frames; it leaves runs and texts as the last show() filled them.
        decltype(f()) out{};
        frame(kMs, [&] { out = f(); });
        return out;
    }
    float width(std::string_view text) {
        return measure([&] { return fontMeasureTextEx(font(), text).w; });
    }
    Size size(std::string_view text) {
        return measure([&] { return fontMeasureText(font(), text); });
    }
};

// Also with a factor below 1, where lines overlap as the measured block has them.
TEST_F(Labels, LinesAreDrawnOneLineHeightApartEachAlignedOnItsOwn) {
    for (float factor : {1.2f, 0.8f, 2.0f}) {
        Options o;
        o.rect = Rect{0, 0, 200, 100};
        Font f = font();
        f.line_height_factor = factor;
        o.font = f;
        // The options are positional: selection start and end, the alignment, then whether a line
        // that is too long is cut before an ellipsis.
        show("a\nbbbb", LabelInitOptions{{}, {}, Point{1, 0}, false, {}}, o);
        ASSERT_EQ(texts, (std::vector<std::string>{"a", "bbbb"}));
        EXPECT_NEAR(runs[1].rs.r.y - runs[0].rs.r.y, measure([&] { return fontLineHeight(f); }), 1e-3) << factor;
        // The two lines differ in width, so equal right edges show that each is shifted by its own
        // width and not by that of the whole block.
        EXPECT_NEAR(runs[0].rs.r.x + runs[0].rs.r.w, runs[1].rs.r.x + runs[1].rs.r.w, 1e-3) << "both right-aligned";
        EXPECT_NEAR(runs[0].rs.r.x + runs[0].rs.r.w, 200 - 6, 1e-3) << "against the content's right edge";
    }
}

TEST_F(Labels, AnEmptyTextReportsOnlyItsPaddingAndDrawsNothing) {
    show("");
    EXPECT_TRUE(runs.empty());
    // No line height is added for an empty text: 6 of padding on either side gives 12 by 12.
    EXPECT_EQ(label.wd.min_size, (Size{12, 12}));
}

TEST_F(Labels, AMeasuredTextSetsTheMinimumSize) {
    show("Hello");
    Size measured = size("Hello");
    EXPECT_EQ(label.wd.min_size, (Size{measured.w + 12, measured.h + 12}));
    EXPECT_GT(measured.w, 0);
}

TEST_F(Labels, ALineWiderThanItsRoomIsCutBeforeAnEllipsis) {
    Options o;
    o.rect = Rect{0, 0, 60, 30};
    show("a rather long text", LabelInitOptions{{}, {}, Point{}, true, {}}, o);
    EXPECT_TRUE(label.ellipsized);
    // The ellipsis is a run of its own, placed directly after the part of the text that was kept.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "...");
    EXPECT_LT(texts[0].size(), std::string_view("a rather long text").size());
    EXPECT_EQ(std::string_view("a rather long text").substr(0, texts[0].size()), texts[0]);
    float dots = width("...");
    // Of the 60 given, 12 go to padding, so the kept text and the dots share 48. The small
    // allowance is for float rounding.
    EXPECT_LE(width(texts[0]) + dots, 60 - 12 + 1e-3);
    EXPECT_NEAR(runs[1].rs.r.x, runs[0].rs.r.x + width(texts[0]), 1e-3);

    // The label was cut a moment ago, so this also checks that the flag is cleared for a text that
    // fits.
    show("ok", LabelInitOptions{{}, {}, Point{}, true, {}}, o);
    EXPECT_FALSE(label.ellipsized);
    EXPECT_EQ(texts, (std::vector<std::string>{"ok"}));
}

TEST_F(Labels, ARotatedLabelIsMeasuredRotatedNeitherClippedNorCut) {
    Options o;
    // A quarter turn swaps the measured width and height. The room is only 20 wide and cutting is
    // switched on, yet the text must come out as one whole run.
    o.rotation = std::numbers::pi_v<float> / 2;
    o.rect = Rect{0, 0, 20, 200};
    show("sideways text", LabelInitOptions{{}, {}, Point{}, true, {}}, o);
    Size m = size("sideways text");
    EXPECT_NEAR(label.wd.options.min_size_content->w, m.h, 1e-3);
    EXPECT_NEAR(label.wd.options.min_size_content->h, m.w, 1e-3);
    EXPECT_FALSE(label.ellipsized);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].rotation, o.rotation);
}

TEST_F(Labels, ALargerMinimumHoldsTheTextByItsAlignment) {
    Options o;
    o.min_size_content = Size{300, 50};
    show("x", LabelInitOptions{{}, {}, Point{1, 1}, false, {}}, o);
    // The minimum applies to the content, and padding is added around it: 300 + 12 by 50 + 12.
    EXPECT_EQ(label.wd.min_size, (Size{312, 62}));
    Size m = size("x");
    ASSERT_EQ(runs.size(), 1u);
    // The text ends at the right edge of the 300 wide content, which itself starts after the left
    // padding of 6.
    EXPECT_NEAR(runs[0].rs.r.x, 6 + 300 - m.w, 1e-3);
}

TEST_F(Labels, InvalidUtf8IsShownReplacedFromACopyFreedAtTheEnd) {
    frame(kMs, [&] {
        // The byte 0xff cannot occur in valid UTF-8 and is replaced by U+FFFD, the three bytes EF
        // BF BD. The literal is split because the b would otherwise be read as part of the hex
        // escape.
        labelInitNoFmt(label, std::source_location::current(), "a\xff" "b");
        EXPECT_EQ(label.text, "a\xEF\xBF\xBD" "b");
        // Equal pointers show that the text is a view into the label's own buffer, which
        // labelDeinit empties below.
        EXPECT_EQ(label.text.data(), label.owned.data());
        labelDraw(label);
        collect();
        labelDeinit(label);
        EXPECT_TRUE(label.owned.empty());
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"a\xEF\xBF\xBD" "b"}));
}

TEST_F(Labels, APrintedLabelOwnsItsTextAndAValidTextIsNotCopied) {
    std::string source = "printed";
    frame(kMs, [&] {
        // labelInit takes a copy, so changing the source afterwards does not reach the label.
        labelInit(label, std::source_location::current(), source);
        source = "changed";
        EXPECT_EQ(label.text, "printed");
        labelDeinit(label);
        // Valid text is only borrowed here, so the caller has to keep the source alive and
        // unchanged until the label is done with it.
        labelInitNoFmt(label, std::source_location::current(), source);
        EXPECT_EQ(label.text.data(), source.data());
        labelDeinit(label);
    });
}

TEST_F(Labels, TheSelectionIsGivenToEachLineRelativeToIt) {
    Options o;
    o.rect = Rect{0, 0, 200, 100};
    // The selection covers bytes 1 to 5 of the whole text. The second line starts at byte 4, after
    // the newline, so its end becomes 5 - 4 = 1 and its start, which lies before the line, becomes
    // 0. The first line keeps the end at 5 although it has only 3 bytes.
    show("abc\ndef", LabelInitOptions{1, 5, Point{}, false, {}}, o);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].sel_start, 1u);
    EXPECT_EQ(runs[0].sel_end, 5u);
    EXPECT_EQ(runs[1].sel_start, 0u);
    EXPECT_EQ(runs[1].sel_end, 1u);
}


// A display hook that visibly changes the text, so a test can tell whether the hook ran.
std::optional<std::string> bracketed(std::string_view t) { return "<" + std::string(t) + ">"; }

// A line of text drawn without a widget, against the label it stands in for:
// the run drawn and what the frame probe saw.
struct TextLines : Labels {
    FrameProbe probe;
    // The hook is a global. It is saved when the fixture is constructed, before a test can replace
    // it, and TearDown puts it back even if the test failed.
    TextDisplayHook saved_hook = text_display_hook;

    struct Seen {
        RenderTextOptions run;
        std::string text;  // the run's
        ProbeWidget probed;
    };

    void SetUp() override {
        // The base set-up goes first, and the probe is attached to the window after it.
        Labels::SetUp();
        win.probe = &probe;
    }
    void TearDown() override { text_display_hook = saved_hook; }

    template <class Draw>
    Seen seen(Draw&& draw) {
        frame(kMs, [&] {
            draw();
            collect();
        });
        Seen s;
        EXPECT_EQ(runs.size(), 1u);
        if (!runs.empty()) {
            s.run = runs[0];
            s.text = texts[0];
        }
        const ProbeWidget* p = probeFind(probe, "Label");
        EXPECT_NE(p, nullptr);
        if (p) s.probed = *p;
        return s;
    }
    // A label without padding in `font`, placed by `gravity`.
    Seen ofLabel(std::string_view text, Font f, Point gravity) {
        return seen([&] {
            Options o;
            // Padding is set to zero explicitly, since the default of 6 a side would shift the
            // label away from where the bare line goes.
            o.padding = Rect{};
            o.font = f;
            o.gravity_x = gravity.x;
            o.gravity_y = gravity.y;
            labelInitNoFmt(label, std::source_location::current(), text, {}, o);
            labelDraw(label);
            labelDeinit(label);
        });
    }
    // No label widget is made here, yet seen() still looks for a "Label" entry, so the line has to
    // report itself to the probe as one.
    Seen ofLine(std::string_view text, const TextLineOptions& options) {
        return seen([&] { drawTextLine(std::source_location::current(), text, options); });
    }
};

// Rectangles are compared exactly, without a tolerance, so the line has to arrive at the very same
// numbers as the label. The probed kind is not compared here.
void expectSame(const TextLines::Seen& got, const TextLines::Seen& want) {
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.run.rs.r, want.run.rs.r);
    EXPECT_EQ(got.run.rs.s, want.run.rs.s);
    EXPECT_EQ(got.run.color, want.run.color);
    EXPECT_EQ(got.run.font.size, want.run.font.size);
    EXPECT_EQ(got.probed.text, want.probed.text);
    EXPECT_EQ(got.probed.rect, want.probed.rect);
}

// Placed and drawn where a label without padding goes, with its colour, at
// either window scale, whether the caller measured the text or not.
TEST_F(TextLines, ALineGoesWhereALabelWithoutPaddingGoes) {
    Font big = font();
    big.size = font().size * 1.5f;
    struct Case {
        const char* name;
        Point gravity;
        bool big_font;
        bool scale2;
    } cases[] = {
        {"left", Point{0, 0}, false, false},
        {"right", Point{1, 0}, false, false},
        {"centred, a larger font", Point{0.5f, 0}, true, false},
        {"right, at twice the density", Point{1, 0}, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Nothing sets the size back, so the case with twice the density has to stay last.
        if (k.scale2) backend.pixel_size = Size{1600, 1200};
        const Font f = k.big_font ? big : font();
        const Seen want = ofLabel("Quarterly report", f, k.gravity);
        EXPECT_EQ(want.probed.kind, "Label");
        TextLineOptions o;
        o.font = f;
        o.gravity = k.gravity;
        expectSame(ofLine("Quarterly report", o), want);
        // The first line was drawn without a measure. The same options now carry the correct one,
        // and the result must not change.
        o.measured = measure([&] { return fontMeasureText(f, "Quarterly report"); });
        const Seen measured = ofLine("Quarterly report", o);
        expectSame(measured, want);
        EXPECT_EQ(measured.probed.kind, "Label");
    }
}

// The caller's measure places the line as it stands, even a wrong one; but
// a text that had to be cleaned, or that the display hook turned, is not the
// text the caller measured, and is measured anew.
TEST_F(TextLines, TheCallersMeasureServesOnlyForTheTextItWasTakenOf) {
    // Deliberately not the size of the text, so the drawn rectangle reveals whether this measure
    // was used.
    const Size wrong{300, 40};
    struct Case {
        const char* name;
        const char* text;
        bool hook;
        bool measure_used;
        const char* shown;
    } cases[] = {
        {"as given", "name", false, true, "name"},
        {"invalid UTF-8", "a\xff" "b", false, false, "a\xEF\xBF\xBD" "b"},
        {"turned by the display hook", "name", true, false, "<name>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Set on every pass, so a hook from one case does not carry over to the next. The
        // reference label is drawn under the same hook and therefore shows the bracketed text too.
        text_display_hook = k.hook ? bracketed : saved_hook;
        TextLineOptions o;
        o.font = font();
        o.gravity = Point{1, 0};
        o.measured = wrong;
        const Seen line = ofLine(k.text, o);
        const Seen want = ofLabel(k.text, font(), Point{1, 0});
        EXPECT_EQ(line.text, k.shown);
        EXPECT_EQ(line.probed.text, k.shown);
        if (k.measure_used) {
            // The window is 800 wide, so right gravity puts a line believed to be 300 wide at x =
            // 500, with the given height of 40.
            EXPECT_EQ(line.run.rs.r, (RectPhysical{800 - wrong.w, 0, wrong.w, wrong.h}));
        } else {
            expectSame(line, want);
        }
    }
}

// Given a room on screen, the line sits in it by its gravity, no wider than
// the room, and the parent neither moves its next child for it nor grows.
TEST_F(TextLines, ALineInARoomTakesNothingFromItsParent) {
    // Taken at scale 1. A room at scale 2 doubles it, while the room's own rectangle is already in
    // physical pixels: its right edge stays at 400 and the line starts at 400 - 2 * m.w.
    const Size m = size("Quarterly report");
    struct Case {
        const char* name;
        ScaledRect room;
        Point gravity;
        RectPhysical want;
    } cases[] = {
        {"top left", ScaledRect{{100, 50, 300, 80}, 1}, Point{0, 0}, RectPhysical{100, 50, m.w, m.h}},
        {"top right", ScaledRect{{100, 50, 300, 80}, 1}, Point{1, 0}, RectPhysical{400 - m.w, 50, m.w, m.h}},
        {"bottom, centred", ScaledRect{{100, 50, 300, 80}, 1}, Point{0.5f, 1},
         RectPhysical{100 + (300 - m.w) / 2, 130 - m.h, m.w, m.h}},
        {"twice the density", ScaledRect{{100, 50, 300, 80}, 2}, Point{1, 0},
         RectPhysical{400 - 2 * m.w, 50, 2 * m.w, 2 * m.h}},
        {"narrower than the text", ScaledRect{{100, 50, 20, 80}, 1}, Point{1, 0}, RectPhysical{100, 50, 20, m.h}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Size box_min[2];
        RectPhysical next[2];
        WidgetId box_id = 0;
        Seen line;
        // The box is drawn first without the line and then with it. The position of the next child
        // and the size of the box from the two passes are compared at the end.
        for (int with_line = 0; with_line < 2; ++with_line) {
            auto draw = [&] {
                BoxWidget& b = box(std::source_location::current(), BoxInitOptions{{}, Direction::vertical, false});
                if (with_line) {
                    TextLineOptions o;
                    o.font = font();
                    o.gravity = k.gravity;
                    o.room = k.room;
                    drawTextLine(std::source_location::current(), "Quarterly report", o);
                }
                Options so;
                so.min_size_content = Size{10, 10};
                // The spacer comes after the line, so it would move down if the line took up space
                // in the box.
                next[with_line] = outerScaledRect(spacer(std::source_location::current(), so)).r;
                box_id = b.wd.id;
                boxDeinit(b);
            };
            // Both passes draw two frames, so they are compared at the same stage, once the second
            // frame can use the sizes kept from the first. The pass without the line cannot go
            // through seen(), which expects one text run.
            if (with_line) {
                frame(kMs, draw);
                line = seen(draw);
            } else {
                frame(kMs, draw);
                frame(kMs, draw);
            }
            // The minimum size the window kept for the box, looked up by the id noted before
            // boxDeinit.
            const Size* kept = trackingPeek(win.min_sizes, box_id);
            ASSERT_NE(kept, nullptr);
            box_min[with_line] = *kept;
        }
        // Compared with a tolerance, as centring and scaling may round. In the room of width 20
        // the run is trimmed to 20 and starts at the room's left edge, even with right gravity.
        EXPECT_TRUE(std::abs(line.run.rs.r.x - k.want.x) < 1e-3 && std::abs(line.run.rs.r.y - k.want.y) < 1e-3 &&
                    std::abs(line.run.rs.r.w - k.want.w) < 1e-3 && std::abs(line.run.rs.r.h - k.want.h) < 1e-3)
            << line.run.rs.r.x << "," << line.run.rs.r.y << " " << line.run.rs.r.w << "x" << line.run.rs.r.h;
        EXPECT_EQ(line.run.rs.s, k.room.s);
        EXPECT_EQ(line.probed.rect, line.run.rs.r);
        EXPECT_EQ(line.probed.text, "Quarterly report");
        EXPECT_EQ(next[1], next[0]) << "the next child stays where it was";
        EXPECT_EQ(box_min[1], box_min[0]) << "the parent did not grow";
    }
}

}  // namespace
}  // namespace ridaz::vodi::test
