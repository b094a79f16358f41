#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

// What the stand-in displays saw, frame by frame. Display functions are plain
// function pointers, so their record is a global of this test file.
struct Seen {
    std::vector<std::string> dialogs;   // "title: message" per display call
    std::vector<WidgetId> answered;     // dialogs whose display answered them
    std::vector<std::pair<WidgetId, bool>> callbacks;
    std::vector<ToastFrame> toasts;
    // Pushed together with toasts, but tests clear the two separately, so their indices need not
    // match.
    std::vector<std::string> toast_messages;
    std::optional<bool> answer;         // the displays answer with this when set
    // Makes showDialog take its own entry out of the list while the list is being displayed.
    bool remove_self = false;
    int columns_opened = 0;
    int columns_closed = 0;
};
Seen seen;

Status showDialog(WidgetId id) {
    auto d = dialogDataGet(id);
    if (!d) return {};
    // Recorded before the removal and the answer below, so the text is kept whatever these do to
    // the stored data.
    seen.dialogs.push_back(std::string(d->title) + ": " + std::string(d->message));
    if (seen.remove_self) dialogRemove(id);
    if (seen.answer) {
        seen.answered.push_back(id);
        dialogAnswer(id, *d, *seen.answer);
    }
    return {};
}

Status failingDisplay(WidgetId) { return fail(Error::OutOfMemory); }

void recordCallback(WidgetId id, bool ok) { seen.callbacks.emplace_back(id, ok); }

Status showToast(WidgetId id) {
    // The duration is in microseconds, while the tests advance frames in nanoseconds: 500'000 is
    // the half second of fading, so 250 ms into it the value is 0.5.
    auto f = toastFrame(id, widgetKey(id, "fade"), 500'000);
    if (!f) return {};
    seen.toasts.push_back(*f);
    seen.toast_messages.push_back(std::string(f->message));
    return {};
}

struct DialogsToasts : WindowFixture {
    ridaz::test::LogCapture log;
    void SetUp() override {
        WindowFixture::SetUp();
        // The record is a global and outlives each fixture; without this reset, an answer or
        // remove_self set by one test would steer the displays of the next.
        seen = Seen{};
        win.dialog_toast_displays.dialog = showDialog;
        win.dialog_toast_displays.toast = showToast;
        // The returned pointer is handed back to the close function. The address of seen serves as
        // a recognisable token, which the close function compares.
        win.dialog_toast_displays.toast_column_open = [](Window&, std::optional<WidgetId>, Rect) -> void* {
            ++seen.columns_opened;
            return &seen;
        };
        win.dialog_toast_displays.toast_column_close = [](Window&, void* column) {
            EXPECT_EQ(column, &seen);
            ++seen.columns_closed;
        };
    }
    std::size_t dialogCount() { return listed(win.dialogs); }
    std::size_t toastCount() { return listed(win.toasts); }
};

TEST_F(DialogsToasts, ADialogIsShownEveryFrameUntilAnswered) {
    WidgetId id = 0;
    frame(kMs, [&] {
        DialogOptions o;
        o.title = "Delete";
        o.message = "Delete 3 files?";
        o.cancel_label = "Cancel";
        o.callafter = recordCallback;
        id = dialogAdd(o);
    });
    EXPECT_EQ(seen.dialogs, std::vector<std::string>{"Delete: Delete 3 files?"});
    frame();
    frame();
    EXPECT_EQ(seen.dialogs.size(), 3u);  // its data stays while it is shown
    // The first three frames showed the dialog unanswered. The fourth shows it and answers false,
    // which calls the callback once and unlists it, so the fifth frame adds nothing and the count
    // stays at 4.
    seen.answer = false;
    frame();
    frame();
    EXPECT_EQ(seen.dialogs.size(), 4u);
    ASSERT_EQ(seen.callbacks.size(), 1u);
    EXPECT_EQ(seen.callbacks[0], std::make_pair(id, false));
    EXPECT_EQ(dialogCount(), 0u);
}

TEST_F(DialogsToasts, TheStoredDataOfADialog) {
    frame(kMs, [&] {
        DialogOptions o;
        o.title = "T";
        o.message = "M";
        o.default_button = DialogButton::cancel;
        o.max_size = Size{300, 200};
        o.modal = false;
        WidgetId id = dialogAdd(o);
        auto d = dialogDataGet(id);
        // Inside a lambda, ASSERT leaves only the lambda: the checks below are skipped, but the
        // test goes on after the frame.
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->modal);
        EXPECT_EQ(d->ok_label, "Ok");
        EXPECT_FALSE(d->cancel_label.has_value());
        EXPECT_EQ(d->default_button, DialogButton::cancel);
        EXPECT_EQ(d->max_size, (Size{300, 200}));
        // No rectangle was given in the options; an add made on the GUI thread centres on the
        // current subwindow.
        EXPECT_EQ(d->center_on, win.current_subwindow_rect);
        EXPECT_EQ(d->callafter, nullptr);
    });
}

TEST_F(DialogsToasts, AddingTheSameDialogTwiceKeepsOneWithTheSecondTexts) {
    frame(kMs, [&] {
        // Both passes add from the same source line with equal id_extra and so get the same id.
        // The second add replaces the stored texts before the frame displays the dialog, hence a
        // single display with "second".
        for (const char* message : {"first", "second"}) {
            DialogOptions o;
            o.title = "Same";
            o.message = message;
            dialogAdd(o);
        }
    });
    EXPECT_EQ(dialogCount(), 1u);
    EXPECT_EQ(seen.dialogs, std::vector<std::string>{"Same: second"});
}

// From a worker thread: the window is given, the event loop is woken, and the
// dialog is drawn in the next frame. Nothing of the GUI thread is read there,
// so no centring rectangle is stored and the display centres on its layer.
TEST_F(DialogsToasts, ADialogFromAnotherThreadWakesTheLoopAndShowsNextFrame) {
    frame();
    int wakes = backend.wakeups.load();
    WidgetId id = 0;
    std::thread worker([&] {
        DialogOptions o;
        o.window = &win;
        o.title = "Sync";
        o.message = "Sync failed";
        id = dialogAdd(o);
    });
    // The join also orders the worker's write to id before the reads below; without it they would
    // race.
    worker.join();
    EXPECT_GT(backend.wakeups.load(), wakes);
    frame(kMs, [&] {
        auto d = dialogDataGet(id);
        ASSERT_TRUE(d);
        // Although nothing is stored under this key, center_on has a value: dialogDataGet falls
        // back to the subwindow that is current when it is called.
        EXPECT_FALSE(dataGet<Rect>(id, kDialogCenterOnKey).has_value());
        EXPECT_EQ(d->center_on, win.current_subwindow_rect);
    });
    EXPECT_EQ(seen.dialogs, std::vector<std::string>{"Sync: Sync failed"});
}

// The installed display is the GUI thread's: a worker's dialog without a
// display of its own is drawn by whichever display is installed when it is
// shown, also one installed after the worker added it.
TEST_F(DialogsToasts, AWorkersDialogIsShownByTheDisplayInstalledAtDisplayTime) {
    // Cleared before the worker adds, so there is no display it could have picked up at that time.
    win.dialog_toast_displays.dialog = nullptr;
    frame();
    std::thread worker([&] {
        DialogOptions o;
        o.window = &win;
        o.title = "Late";
        o.message = "installed after";
        dialogAdd(o);
    });
    worker.join();
    win.dialog_toast_displays.dialog = showDialog;
    frame();
    EXPECT_EQ(seen.dialogs, std::vector<std::string>{"Late: installed after"});
}

// A walk by plain index would fail here: once entry 0 is removed, "D: 1" moves into its place and
// index 1 would already be "D: 2".
TEST_F(DialogsToasts, ADisplayRemovingItselfDoesNotSkipTheNextDialog) {
    seen.remove_self = true;
    frame(kMs, [&] {
        for (std::uint64_t i = 0; i < 3; ++i) {
            DialogOptions o;
            // Tells apart dialogs added from the same source line; without it the three would
            // collapse into one.
            o.id_extra = i;
            // This string and the options end with the loop pass, before the display runs, so the
            // add has to store the text itself.
            std::string message = std::to_string(i);
            o.title = "D";
            o.message = message;
            dialogAdd(o);
        }
    });
    EXPECT_EQ(seen.dialogs, (std::vector<std::string>{"D: 0", "D: 1", "D: 2"}));
    EXPECT_EQ(dialogCount(), 0u);
}

TEST_F(DialogsToasts, ADialogWhoseDataWasLostIsRemovedWithoutItsCallback) {
    frame(kMs, [&] {
        DialogOptions o;
        o.title = "T";
        o.message = "M";
        o.callafter = recordCallback;
        WidgetId id = dialogAdd(o);
        // Takes away one stored value but leaves the list entry, so the display step meets a
        // dialog it can no longer read in full.
        dataRemove(id, "_message");
    });
    EXPECT_NE(log.lines.find("dialogDisplay lost data for dialog "), std::string::npos);
    EXPECT_EQ(dialogCount(), 0u);
    EXPECT_TRUE(seen.callbacks.empty());
}

TEST_F(DialogsToasts, AFailingDisplayIsLoggedAndTheDialogStays) {
    frame(kMs, [&] {
        DialogOptions o;
        o.title = "T";
        o.message = "M";
        // A display given in the options goes before the one installed on the window. Its error
        // does not end the frame or unlist the dialog.
        o.display = failingDisplay;
        WidgetId id = dialogAdd(o);
        EXPECT_NE(id, 0u);
    });
    EXPECT_NE(log.lines.find("endRendering got OutOfMemory: Dialog "), std::string::npos);
    EXPECT_EQ(dialogCount(), 1u);
}

TEST_F(DialogsToasts, AddingADialogOutsideAFrameWithoutAWindowIsAFault) {
    DialogOptions o;
    // The second argument is a regular expression, so the asterisk of the message is escaped.
    EXPECT_DEATH(dialogAdd(o), " dialogAdd current_window was null, pass a \\*Window as first parameter");
}

// A toast shows for five seconds, fades for half a second, is drawn one last
// time at 0 and is gone.
TEST_F(DialogsToasts, AToastLivesFiveSecondsThenFades) {
    frame(kMs, [&] {
        ToastOptions o;
        o.message = "Options copied to clipboard";
        toastAdd(o);
    });
    // Time since the add sums to 1000, 3000, 4999, 5000, 5250 and 5500 ms. At 5000 the fade has
    // only begun and the value is still 1; at 5250 it is 1 - 250/500 = 0.5; at 5500 it is 0 and
    // the toast is unlisted in that same frame.
    struct Step {
        std::int64_t advance_ns;
        float value;
        bool last;
        std::size_t listed_after;
    } steps[] = {
        {1000 * kMs, 1, false, 1}, {2000 * kMs, 1, false, 1}, {1999 * kMs, 1, false, 1},
        {1 * kMs, 1, false, 1},       // five seconds: the fade starts
        {250 * kMs, 0.5f, false, 1},  // half way through the fade
        {250 * kMs, 0, true, 0},      // the fade ends: last frame
    };
    for (const Step& s : steps) {
        // Cleared for each step, so exactly one display per frame is checked and index 0 is this
        // step's.
        seen.toasts.clear();
        frame(s.advance_ns);
        ASSERT_EQ(seen.toasts.size(), 1u) << s.advance_ns;
        EXPECT_NEAR(seen.toasts[0].value, s.value, 1e-5) << s.advance_ns;
        EXPECT_EQ(seen.toasts[0].last, s.last) << s.advance_ns;
        EXPECT_EQ(toastCount(), s.listed_after) << s.advance_ns;
    }
    seen.toasts.clear();
    int opened = seen.columns_opened;
    frame();
    EXPECT_TRUE(seen.toasts.empty());
    EXPECT_EQ(seen.columns_opened, opened);  // no toasts: no column
    EXPECT_EQ(seen.columns_opened, seen.columns_closed);
}

TEST_F(DialogsToasts, AddingAToastAgainRestartsItsFiveSecondsAndUpdatesTheText) {
    // Both adds run through this one lambda, hence the same source line and the same id.
    auto add = [&](const char* message) {
        ToastOptions o;
        o.message = message;
        toastAdd(o);
    };
    frame(kMs, [&] { add("Saved"); });
    frame(4000 * kMs, [&] { add("Saved again"); });
    EXPECT_EQ(toastCount(), 1u);
    seen.toasts.clear();
    frame(4000 * kMs);  // eight seconds after the first add, four after the second
    ASSERT_EQ(seen.toasts.size(), 1u);
    EXPECT_EQ(seen.toast_messages.back(), "Saved again");
    EXPECT_EQ(seen.toasts[0].value, 1);  // the first five seconds would have faded it out by now
    EXPECT_FALSE(seen.toasts[0].last);
}

TEST_F(DialogsToasts, ToastsOfTheMainWindowShowInOneColumnInListOrder) {
    frame(kMs, [&] {
        for (std::uint64_t i = 0; i < 2; ++i) {
            ToastOptions o;
            o.id_extra = i;
            o.message = i == 0 ? "first" : "second";
            toastAdd(o);
        }
        ToastOptions floating;
        floating.id_extra = 9;
        // The frame itself shows only toasts without a subwindow, so this one stays listed but
        // undrawn until toastsShow is called for its layer.
        floating.subwindow = 0xf1;
        floating.message = "elsewhere";
        toastAdd(floating);
    });
    EXPECT_EQ(seen.toast_messages, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(seen.columns_opened, 1);
    EXPECT_EQ(seen.columns_closed, 1);

    // A floating layer shows its own toasts.
    seen.toast_messages.clear();
    // The body runs before the main window's toasts are shown at the end of the frame, which is
    // why "elsewhere" comes first.
    frame(kMs, [&] { toastsShow(win, WidgetId{0xf1}, Rect{0, 0, 100, 100}); });
    EXPECT_EQ(seen.toast_messages, (std::vector<std::string>{"elsewhere", "first", "second"}));
}

TEST_F(DialogsToasts, AToastWhoseMessageWasLostIsRemoved) {
    frame(kMs, [&] {
        ToastOptions o;
        o.message = "gone";
        WidgetId id = toastAdd(o);
        dataRemove(id, "_message");
    });
    EXPECT_NE(log.lines.find("toastDisplay lost data for toast "), std::string::npos);
    EXPECT_EQ(toastCount(), 0u);
}

TEST(DialogToastLists, AddReplacesByIdAndRemoveKeepsTheOrder) {
    DialogToastList list;
    for (WidgetId id : {1, 2, 3}) ASSERT_TRUE(dialogToastListAdd(list, DialogToast{id, std::nullopt, nullptr}));
    // Id 2 is replaced in its place, not appended: the order stays 1, 2, 3, and after removing 1
    // it is 2, 3.
    ASSERT_TRUE(dialogToastListAdd(list, DialogToast{2, WidgetId{7}, failingDisplay}));
    dialogToastListRemove(list, 1);
    // Removing an id that is not listed changes nothing.
    dialogToastListRemove(list, 42);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].id, 2u);
    EXPECT_EQ(list.entries[0].subwindow, WidgetId{7});
    EXPECT_EQ(list.entries[1].id, 3u);

    // The iterator yields only entries of the given subwindow: 2 matches 7, while 3 has none and
    // is passed over, so the second call returns nothing.
    DialogToastIter it{&list, WidgetId{7}, 0, std::nullopt};
    auto first = dialogToastIterNext(it);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 2u);
    EXPECT_FALSE(dialogToastIterNext(it));
}

}  // namespace
}  // namespace ridaz::vodi::test
