// A window with a frame probe for the field editors' tests: the editors are
// drawn by a callback every frame, and the helpers click, type and pick from
// dropdowns the way a user would, frame by frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz::vodi::test {

struct FieldEditorFixture : WindowFixture {
    FrameProbe probe;
    std::function<void()> draw = [] {};

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }

    void step() { frame(kMs, [&] { draw(); }); }
    // Frames until nothing asks for another (at most 10).
    void settle() {
        for (int i = 0; i < 10; ++i)
            if (!frame(kMs, [&] { draw(); })) return;
    }

    static Point centreOf(const RectPhysical& r) { return Point{r.x + r.w / 2, r.y + r.h / 2}; }
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p)); }
    void mouse(MouseAction a) { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::left)); }
    void clickAt(Point p) {
        move(p);
        mouse(MouseAction::press);
        mouse(MouseAction::release);
    }
    void key(Key k) { ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, KeyAction::down})); }
    void type(std::string_view text) { ASSERT_TRUE(addEventText(win, text)); }

    // The texts of the last frame's widgets of one kind, in drawing order.
    std::vector<std::string> texts(std::string_view kind) const {
        std::vector<std::string> out;
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == kind) out.push_back(w.text);
        return out;
    }
    const ProbeWidget& find(std::string_view kind, std::string_view text = {}) const {
        const ProbeWidget* w = probeFind(probe, kind, text);
        if (!w) throw std::runtime_error("no " + std::string(kind) + " showing \"" + std::string(text) + "\"");
        return *w;
    }

    // Opens the dropdown whose button shows `shown` and picks `choice`:
    // the list's label of that text is the last one drawn.
    void pick(std::string_view shown, std::string_view choice) {
        clickAt(centreOf(find("Label", shown).rect));
        settle();
        const ProbeWidget* chosen = nullptr;
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "Label" && w.text == choice) chosen = &w;
        ASSERT_NE(chosen, nullptr) << choice;
        move(centreOf(chosen->rect));
        step();
        mouse(MouseAction::press);
        mouse(MouseAction::release);
    }
};

}  // namespace ridaz::vodi::test
