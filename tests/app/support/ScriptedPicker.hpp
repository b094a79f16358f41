// A stand-in for the system's open dialogs: each shown dialog waits until
// the test answers it, from a thread of its own as SDL does.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/modals/FilePicker.hpp"

namespace ridaz::test {

// Holds every shown dialog's request until the test answers it.
struct ScriptedDialog {
    std::vector<PickKind> shown;
    std::vector<PickRequest*> waiting;
    std::optional<std::string> failure;  // set: every dialog fails at once, as SDL does without a backend

    PickerOps ops() {
        return PickerOps{this, [](void* context, PickKind kind, PickRequest* request) {
                             auto& s = *static_cast<ScriptedDialog*>(context);
                             s.shown.push_back(kind);
                             if (s.failure)
                                 pickerAnswered(request, PickerAnswer{{}, s.failure});
                             else
                                 s.waiting.push_back(request);
                         }};
    }

    // Answers the oldest waiting dialog from a thread of its own, as SDL does.
    void answer(std::vector<std::string> paths) {
        ASSERT_FALSE(waiting.empty());
        PickRequest* request = waiting.front();
        waiting.erase(waiting.begin());
        std::thread([request, paths = std::move(paths)]() mutable {
            pickerAnswered(request, PickerAnswer{std::move(paths), std::nullopt});
        }).join();
    }
};

}  // namespace ridaz::test
