// SDL on its offscreen driver with the software renderer: a real window and
// renderer without a display, for the backend's tests.
#pragma once

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

namespace ridaz::vodi::test_sdl {

inline void offscreenHints() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // The software renderer needs no EGL; the system's EGL driver, once
    // loaded, keeps allocations that the leak checker would report as ours.
    SDL_SetHint(SDL_HINT_EGL_LIBRARY, "ridaz-no-egl.so");
}

struct OffscreenSdl : ::testing::Test {
    void SetUp() override {
        offscreenHints();
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
    }
    void TearDown() override {
        SDL_ResetHints();
        SDL_Quit();
    }
};

}  // namespace ridaz::vodi::test_sdl
