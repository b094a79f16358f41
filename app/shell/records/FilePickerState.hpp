// The file picker's record in AppState: the system dialog behind it and the
// queue its answers wait in. The picker is app/modals/FilePicker.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

// Which of the two dialogs to show.
enum class PickKind : std::uint8_t { files = 0, folders = 1 };

// What one shown dialog answered: the chosen paths in the dialog's order
// (none when cancelled), or why no dialog could be shown.
struct PickerAnswer {
    std::vector<std::string> paths;
    std::optional<std::string> failure;
};

// One shown dialog's claim on the queue; it lives until its answer is given.
struct PickRequest;

// The system dialog behind the picker: SDL's in the program, a script in
// tests. `show` returns at once and leads to one `pickerAnswered` call for
// the request, on this thread or another, now or later.
struct PickerOps {
    void* context = nullptr;
    void (*show)(void* context, PickKind kind, PickRequest* request) = nullptr;
};

// SDL's open-file and open-folder dialogs, several choices allowed, modal for
// the program's window when there is one.
PickerOps sdlPickerOps();

// The part of the picker that the dialog threads share with the GUI thread;
// a request holds it too, so an answer given after the application state is
// gone still finds it.
struct PickerQueue {
    std::mutex mutex;              // guards everything below
    std::uint64_t open_serial = 0; // the import dialog answers are kept for; 0 when none is open
    Refresh wake;                  // wakes the GUI thread; cleared at teardown
    std::vector<std::string> paths;     // answered for the open dialog, not yet taken
    std::optional<std::string> failure; // the last reason no dialog could be shown, not yet taken
};

// The picker's record in AppState.
struct FilePicker {
    PickerOps ops = sdlPickerOps();
    std::shared_ptr<PickerQueue> queue = std::make_shared<PickerQueue>();
    std::uint64_t serial = 0;  // the last serial given to an import dialog

    FilePicker() = default;
    FilePicker(const FilePicker&) = delete;
    FilePicker& operator=(const FilePicker&) = delete;
    ~FilePicker();  // detaches: an answer arriving later wakes nothing
};

}  // namespace ridaz
