// Dialogs and toasts through the widgets layer's default displays, end to
// end: added, drawn as floating windows frame by frame, answered by a click,
// a key or the header's close button; a toast shown, faded and removed on the
// test clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/DialogToastDisplay.hpp"
#include "vodi/widgets/WidgetServices.hpp"

namespace ridaz::vodi::test {
namespace {

// Callbacks are plain function pointers: what they saw is a global of this file.
std::vector<std::pair<WidgetId, bool>> answers;
void recordAnswer(WidgetId id, bool ok) { answers.emplace_back(id, ok); }

struct Displays : WindowFixture {
    FrameProbe probe;
    WidgetId dialog = 0;

    void SetUp() override {
        WindowFixture::SetUp();
        widgetServicesInstall(win);
        win.probe = &probe;
        answers.clear();
    }
    std::size_t dialogCount() { return listed(win.dialogs); }
    // A dialog with only OK, drawn until it settled; the backend's draws
    // are those of its last frame.
    void showDialog(std::string_view title, std::string_view message) {
        frame(16 * kMs, [&] {
            DialogOptions o;
            o.title = title;
            o.message = message;
            o.ok_label = "OK";
            dialog = dialogAdd(o);
        });
        for (int i = 0; i < 3; ++i) frame();
        backend.draws.clear();
        frame();
    }
    std::size_t toastCount() { return listed(win.toasts); }
    void addDialog(std::optional<std::string_view> cancel, std::optional<DialogButton> def = {}) {
        frame(16 * kMs, [&] {
            DialogOptions o;
            o.title = "Delete";
            o.message = "Delete 3 files?";
            o.ok_label = "OK";
            o.cancel_label = cancel;
            o.default_button = def;
            o.callafter = recordAnswer;
            dialog = dialogAdd(o);
        });
        frame();
        frame();
    }
    // Clicks the middle of the first widget of that kind and text.
    void click(std::string_view kind, std::string_view text) {
        const ProbeWidget* w = probeFind(probe, kind, text);
        ASSERT_NE(w, nullptr) << text;
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{w->rect.x + w->rect.w / 2, w->rect.y + w->rect.h / 2}));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
        frame();
    }
    void key(Key k) {
        ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, KeyAction::down}));
        frame();
    }
};

TEST_F(Displays, ADialogShowsItsTextsAndButtonsCentredAndCancelAnswersFalse) {
    addDialog("Cancel");
    const ProbeWidget* message = probeFind(probe, "TextLayout", "Delete 3 files?");
    const ProbeWidget* title = probeFind(probe, "Label", "Delete");
    const ProbeWidget* ok = probeFind(probe, "Label", "OK");
    const ProbeWidget* cancel = probeFind(probe, "Label", "Cancel");
    ASSERT_TRUE(message && title && ok && cancel);
    EXPECT_LT(title->rect.y, message->rect.y) << "the header above the message";
    EXPECT_LT(message->rect.y, ok->rect.y) << "the buttons below it";
    EXPECT_LT(cancel->rect.x, ok->rect.x) << "Cancel first, OK at the right end";
    const ProbeWidget* box = probeFind(probe, "FloatingWindow");
    ASSERT_NE(box, nullptr);
    EXPECT_NEAR(box->rect.x + box->rect.w / 2, 400, 1) << "centred in the window";
    EXPECT_NEAR(box->rect.y + box->rect.h / 2, 300, 1);

    click("Label", "Cancel");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(dialog, false));
    EXPECT_EQ(dialogCount(), 0u);
    frame();
    EXPECT_EQ(probeFind(probe, "TextLayout", "Delete 3 files?"), nullptr) << "gone from the next frame";
}

TEST_F(Displays, OkAnswersTrueOnce) {
    addDialog("Cancel");
    click("Label", "OK");
    frame();
    frame();
    EXPECT_EQ(answers, (std::vector<std::pair<WidgetId, bool>>{{dialog, true}}));
}

// The default button has the keyboard focus from the dialog's first frame.
TEST_F(Displays, EnterAnswersTheDefaultButton) {
    struct Row {
        std::optional<DialogButton> def;
        bool want;
    };
    for (Row r : {Row{std::nullopt, true}, Row{DialogButton::ok, true}, Row{DialogButton::cancel, false}}) {
        answers.clear();
        addDialog("Cancel", r.def);
        key(Key::enter);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].second, r.want);
        frame();
    }
}

TEST_F(Displays, WithoutACancelLabelOnlyOkShowsAndTheHeadersCloseAnswersFalse) {
    addDialog(std::nullopt);
    EXPECT_EQ(probeFind(probe, "Label", "Cancel"), nullptr);
    // The button of the header with no label: the close icon.
    const ProbeWidget* close = nullptr;
    for (const ProbeWidget& w : probeLastFrame(probe))
        if (w.kind == "Button" && (!close || w.rect.x < close->rect.x)) close = &w;
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{close->rect.x + close->rect.w / 2, close->rect.y + close->rect.h / 2}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    frame();
    EXPECT_EQ(answers, (std::vector<std::pair<WidgetId, bool>>{{dialog, false}}));
    EXPECT_EQ(dialogCount(), 0u);
}

// A dialog sized to a short title: the header's close button stands beside
// the title, not over its first letter, and the message keeps clear of the
// window's left and right borders.
TEST_F(Displays, TheTitleAndTheMessageKeepClearOfTheCloseButtonAndTheBorders) {
    showDialog("About Ridaz", "Ridaz\nVersion 0.2.1");
    const ProbeWidget* box = probeFind(probe, "FloatingWindow");
    ASSERT_NE(box, nullptr);
    const ProbeWidget* close = nullptr;
    for (const ProbeWidget& w : probeLastFrame(probe))
        if (w.kind == "Button" && (!close || w.rect.x < close->rect.x)) close = &w;
    ASSERT_NE(close, nullptr);
    const RecordedDraw* title = nullptr;
    std::vector<const RecordedDraw*> message;
    for (const RecordedDraw& d : backend.draws) {
        if (d.kind != RenderCommandKind::text) continue;
        if (d.text == "About Ridaz") title = &d;
        if (d.text.find("Ridaz") == 0 && d.text != "About Ridaz") message.push_back(&d);
        if (d.text.find("Version") != std::string::npos) message.push_back(&d);
    }
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->rect.x, close->rect.x + close->rect.w) << "the title starts right of the close button";
    EXPECT_LE(title->rect.x + title->rect.w, box->rect.x + box->rect.w) << "and ends inside the window";
    ASSERT_EQ(message.size(), 2u);
    constexpr float kRoom = 6;  // what is left between a border and the text
    for (const RecordedDraw* line : message) {
        EXPECT_GE(line->rect.x, box->rect.x + kRoom) << line->text;
        EXPECT_LE(line->rect.x + line->rect.w, box->rect.x + box->rect.w - kRoom) << line->text;
    }
}

// Shown in a column centred across the window with 70 % of the free height
// above it; after five seconds it fades for half a second, is drawn for the
// last time at alpha 0 and is gone.
TEST_F(Displays, AToastShowsFadesAndGoes) {
    frame(16 * kMs, [&] { toastAdd(ToastOptions{nullptr, 0, std::nullopt, "Saved"}); });
    frame();
    frame();
    const ProbeWidget* label = probeFind(probe, "Label", "Saved");
    ASSERT_NE(label, nullptr);
    EXPECT_NEAR(label->rect.x + label->rect.w / 2, 400, 1);
    EXPECT_NEAR(label->rect.y, (600 - label->rect.h) * 0.7f, 1);
    EXPECT_EQ(win.subwindows.size(), 2u) << "its column is a floating window";

    frame(5000 * kMs);  // the timer fires: the fade starts
    ASSERT_NE(probeFind(probe, "Label", "Saved"), nullptr);
    frame(250 * kMs);
    EXPECT_EQ(toastCount(), 1u);
    backend.draws.clear();
    frame(300 * kMs);  // the fade ends in this frame
    EXPECT_EQ(toastCount(), 0u);
    bool drawn = false;
    for (const RecordedDraw& d : backend.draws)
        if (d.text == "Saved") {
            drawn = true;
            EXPECT_EQ(d.alpha, 0);
        }
    EXPECT_TRUE(drawn) << "drawn a last time, at alpha 0";
    frame();
    EXPECT_EQ(probeFind(probe, "Label", "Saved"), nullptr);
    frame();  // a layer not added in a frame goes at the next begin
    EXPECT_EQ(win.subwindows.size(), 1u) << "no toast, no column";
}

TEST_F(Displays, TwoToastsStandOneAboveTheOtherInListOrder) {
    frame(16 * kMs, [&] {
        toastAdd(ToastOptions{nullptr, 1, std::nullopt, "First"});
        toastAdd(ToastOptions{nullptr, 2, std::nullopt, "Second"});
    });
    frame();
    frame();
    const ProbeWidget* first = probeFind(probe, "Label", "First");
    const ProbeWidget* second = probeFind(probe, "Label", "Second");
    ASSERT_TRUE(first && second);
    EXPECT_LE(first->rect.y + first->rect.h, second->rect.y + 0.5f);
    EXPECT_EQ(win.subwindows.size(), 2u) << "one column for both";
}

// A toast appearing does not take the keyboard: keys still reach the widget
// focused in the main window.
TEST_F(Displays, AToastLeavesTheKeyboardWhereItWas) {
    bool clicked = false;
    WidgetData wd;
    auto draw = [&] {
        Options o;
        o.data_out = &wd;
        clicked = button(o) || clicked;
    };
    frame(16 * kMs, draw);
    frame(16 * kMs, [&] {
        draw();
        setFocusedWidget(win, wd.id, std::nullopt, std::nullopt);
        toastAdd(ToastOptions{nullptr, 0, std::nullopt, "Copied"});
    });
    frame(16 * kMs, draw);
    ASSERT_NE(probeFind(probe, "Label", "Copied"), nullptr);
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));
    frame(16 * kMs, draw);
    EXPECT_TRUE(clicked);
}

// Mend: when a dialog closed while a toast showed, the keyboard went to the
// toast column, the topmost layer left, and keys reached nothing in the main
// window until the toast had gone.
TEST_F(Displays, AfterADialogClosesUnderAToastKeysReachTheMainWindowAgain) {
    bool clicked = false;
    WidgetData wd;
    auto draw = [&] {
        Options o;
        o.data_out = &wd;
        clicked = button(o) || clicked;
    };
    frame(16 * kMs, draw);
    frame(16 * kMs, [&] {
        draw();
        setFocusedWidget(win, wd.id, std::nullopt, std::nullopt);
        toastAdd(ToastOptions{nullptr, 0, std::nullopt, "Copied"});
    });
    frame(16 * kMs, [&] {
        draw();
        DialogOptions o;
        o.title = "Delete";
        o.message = "Delete 3 files?";
        o.ok_label = "OK";
        o.callafter = recordAnswer;
        dialog = dialogAdd(o);
    });
    frame(16 * kMs, draw);
    frame(16 * kMs, draw);
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));
    frame(16 * kMs, draw);
    ASSERT_EQ(answers, (std::vector<std::pair<WidgetId, bool>>{{dialog, true}})) << "the dialog had the keyboard";
    EXPECT_FALSE(clicked);
    frame(16 * kMs, draw);
    ASSERT_NE(probeFind(probe, "Label", "Copied"), nullptr) << "the toast still shows";
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));
    frame(16 * kMs, draw);
    EXPECT_TRUE(clicked);
}

// A long message wraps inside the dialog instead of widening it past the
// window, and all of it is drawn.
TEST_F(Displays, ALongMessageWrapsInsideTheDialog) {
    std::string message;
    for (int i = 0; i < 40; ++i) message += "word" + std::to_string(i) + " ";
    message += "end.";
    showDialog("Notice", message);
    const ProbeWidget* box = probeFind(probe, "FloatingWindow");
    const ProbeWidget* text = probeFind(probe, "TextLayout", message);
    ASSERT_TRUE(box && text);
    EXPECT_LT(box->rect.w, 800) << "narrower than the window";
    EXPECT_GE(box->rect.x, 0);
    EXPECT_LE(text->rect.x + text->rect.w, box->rect.x + box->rect.w) << "the message stays inside the dialog";
    std::size_t runs = 0;
    bool end_drawn = false;
    for (const RecordedDraw& d : backend.draws) {
        if (d.kind != RenderCommandKind::text || d.text.find("word") == std::string::npos) continue;
        ++runs;
        end_drawn = end_drawn || d.text.find("end.") != std::string::npos;
    }
    EXPECT_GT(runs, 2u) << "drawn in several lines";
    EXPECT_TRUE(end_drawn) << "to its end";
}

}  // namespace
}  // namespace ridaz::vodi::test
