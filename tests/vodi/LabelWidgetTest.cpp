// Labels: measured at init, drawn line by line; the drawn runs are read from
// the frame's recorded commands before the frame ends.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/LabelWidget.hpp"

namespace ridaz::vodi::test {
namespace {

struct Labels : WindowFixture {
    LabelWidget label;
    std::vector<RenderTextOptions> runs;  // this frame's text, in order
    std::vector<std::string> texts;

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
        show("a\nbbbb", LabelInitOptions{{}, {}, Point{1, 0}, false, {}}, o);
        ASSERT_EQ(texts, (std::vector<std::string>{"a", "bbbb"}));
        EXPECT_NEAR(runs[1].rs.r.y - runs[0].rs.r.y, measure([&] { return fontLineHeight(f); }), 1e-3) << factor;
        EXPECT_NEAR(runs[0].rs.r.x + runs[0].rs.r.w, runs[1].rs.r.x + runs[1].rs.r.w, 1e-3) << "both right-aligned";
        EXPECT_NEAR(runs[0].rs.r.x + runs[0].rs.r.w, 200 - 6, 1e-3) << "against the content's right edge";
    }
}

TEST_F(Labels, AnEmptyTextReportsOnlyItsPaddingAndDrawsNothing) {
    show("");
    EXPECT_TRUE(runs.empty());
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
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "...");
    EXPECT_LT(texts[0].size(), std::string_view("a rather long text").size());
    EXPECT_EQ(std::string_view("a rather long text").substr(0, texts[0].size()), texts[0]);
    float dots = width("...");
    EXPECT_LE(width(texts[0]) + dots, 60 - 12 + 1e-3);
    EXPECT_NEAR(runs[1].rs.r.x, runs[0].rs.r.x + width(texts[0]), 1e-3);

    show("ok", LabelInitOptions{{}, {}, Point{}, true, {}}, o);
    EXPECT_FALSE(label.ellipsized);
    EXPECT_EQ(texts, (std::vector<std::string>{"ok"}));
}

TEST_F(Labels, ARotatedLabelIsMeasuredRotatedNeitherClippedNorCut) {
    Options o;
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
    EXPECT_EQ(label.wd.min_size, (Size{312, 62}));
    Size m = size("x");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].rs.r.x, 6 + 300 - m.w, 1e-3);
}

TEST_F(Labels, InvalidUtf8IsShownReplacedFromACopyFreedAtTheEnd) {
    frame(kMs, [&] {
        labelInitNoFmt(label, std::source_location::current(), "a\xff" "b");
        EXPECT_EQ(label.text, "a\xEF\xBF\xBD" "b");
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
        labelInit(label, std::source_location::current(), source);
        source = "changed";
        EXPECT_EQ(label.text, "printed");
        labelDeinit(label);
        labelInitNoFmt(label, std::source_location::current(), source);
        EXPECT_EQ(label.text.data(), source.data());
        labelDeinit(label);
    });
}

TEST_F(Labels, TheSelectionIsGivenToEachLineRelativeToIt) {
    Options o;
    o.rect = Rect{0, 0, 200, 100};
    show("abc\ndef", LabelInitOptions{1, 5, Point{}, false, {}}, o);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].sel_start, 1u);
    EXPECT_EQ(runs[0].sel_end, 5u);
    EXPECT_EQ(runs[1].sel_start, 0u);
    EXPECT_EQ(runs[1].sel_end, 1u);
}

}  // namespace
}  // namespace ridaz::vodi::test
