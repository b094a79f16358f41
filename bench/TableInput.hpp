// The input of one timed frame in the table benchmarks, the same for the
// toolkit's tables and their Dear ImGui anchors: nothing, one wheel notch
// (down, then back up, so the view stays near the top), or the pointer moved
// to the next row and back.
#pragma once

#include <cstdlib>
#include <optional>

#include "vodi/core/Event.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::bench {

enum class TableInput { idle, wheel, hover };

struct TableInputStep {
    float wheel = 0;                // notches, positive down; 0: none
    std::optional<float> pointer_y; // where the pointer moves to; none: it stays
};

// The next frame's input; `y` is the pointer's row, starting at `base`.
inline TableInputStep nextTableInput(TableInput input, float& y, float base, float row_height) {
    switch (input) {
        case TableInput::idle: return {};
        case TableInput::wheel: {
            const float notch = y > base ? 1.0f : -1.0f;
            y = y > base ? base : base + 40;
            return {notch, std::nullopt};
        }
        case TableInput::hover:
            y = y > base ? base : base + row_height;
            return {0, y};
    }
    return {};
}

// The step as the toolkit's events: a notch is 40 units, the pointer at x 400.
inline void addTableInput(vodi::Window& win, const TableInputStep& step) {
    if (step.wheel != 0 &&
        !vodi::addEventMouseWheel(win, 1, vodi::WheelPrecision::discrete, false, step.wheel * 40.0f))
        std::abort();
    if (step.pointer_y && !vodi::addEventMouseMotion(win, std::nullopt, vodi::Point{400, *step.pointer_y}))
        std::abort();
}

}  // namespace ridaz::bench
