// A window on the scripted test backend, driven frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "vodi/core/Focus.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/testing/TestBackend.hpp"

namespace ridaz::vodi::test {

inline constexpr std::int64_t kMs = 1'000'000;  // nanoseconds

struct WindowFixture : ::testing::Test {
    TestBackend backend;
    Window win;

    void SetUp() override {
        ASSERT_TRUE(windowInit(win, WindowInit{testBackendOps(backend), recordingRenderOps()}));
    }

    // Moves the clock, opens a frame stamped with the window's clock, runs
    // `body`, closes the frame and returns what end asked for.
    template <class Body>
    std::optional<std::uint32_t> frame(std::int64_t advance_ns, Body&& body) {
        testAdvance(backend, advance_ns);
        EXPECT_TRUE(windowBegin(win, std::max(windowClockNow(win), win.frame_time_ns)));
        body();
        auto end = windowEnd(win, WindowEndOptions{false, true});
        EXPECT_TRUE(end);
        return end ? *end : std::nullopt;
    }
    std::optional<std::uint32_t> frame(std::int64_t advance_ns = 16 * kMs) {
        return frame(advance_ns, [] {});
    }

    // Draws the screen, then draws it again and gives the focus to the widget
    // whose data `draw` copies to `wd` (through the options' data_out).
    template <class Draw>
    void focusDrawn(Draw&& draw, const WidgetData& wd) {
        frame(kMs, draw);
        frame(kMs, [&] {
            draw();
            setFocusedWidget(win, wd.id, std::nullopt, std::nullopt);
        });
    }

    // How many dialogs or toasts are listed.
    static std::size_t listed(DialogToastList& list) {
        std::lock_guard lock(list.mutex);
        return list.entries.size();
    }
};

// A key event that the window's binding `name` matches: its key with the
// modifiers the binding asks for held.
inline KeyEvent keyForBinding(const Window& win, std::string_view name, KeyAction action = KeyAction::down) {
    const KeyBind& b = win.keybinds.at(name);
    Mod mod = 0;
    if (b.shift.value_or(false)) mod |= mods::lshift;
    if (b.control.value_or(false)) mod |= mods::lcontrol;
    if (b.alt.value_or(false)) mod |= mods::lalt;
    if (b.command.value_or(false)) mod |= mods::lcommand;
    return KeyEvent{mod, *b.key, action};
}

}  // namespace ridaz::vodi::test
