#include "app/modals/FilePicker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_error.h>

#include <iterator>
#include <utility>

#include "app/shell/AppState.hpp"
#include "backend/SdlApp.hpp"
#include "core/foundation/Log.hpp"
#include "vodi/core/DialogToast.hpp"

namespace ridaz {

struct PickRequest {
    std::shared_ptr<PickerQueue> queue;
    std::uint64_t serial = 0;  // the import dialog that asked
};

namespace {

constexpr std::string_view kNoDialogToast = "The file dialog could not be opened.";

void clearQueued(PickerQueue& queue) {
    queue.paths.clear();
    queue.failure.reset();
}

// SDL calls this on the dialog's own thread: a null list after an error, an
// empty one when cancelled. Its error text is kept per thread, so it is read
// here and not on the GUI thread.
void SDLCALL sdlAnswered(void* userdata, const char* const* filelist, int /*filter*/) {
    auto* request = static_cast<PickRequest*>(userdata);
    PickerAnswer answer;
    try {
        if (!filelist)
            answer.failure = SDL_GetError();
        else
            for (const char* const* path = filelist; *path; ++path) answer.paths.emplace_back(*path);
    } catch (const std::bad_alloc&) {
        answer = PickerAnswer{};  // nothing to add rather than half a choice
    }
    pickerAnswered(request, std::move(answer));
}

void sdlShow(void* /*context*/, PickKind kind, PickRequest* request) {
    // Only the runner's window (the program's) is a parent; the dialog then
    // stays above it.
    SDL_Window* parent = nullptr;
    if (const vodi::Runner* runner = vodi::sdlRunner()) parent = runner->backend.window;
    if (kind == PickKind::files)
        SDL_ShowOpenFileDialog(sdlAnswered, request, parent, nullptr, 0, nullptr, true);
    else
        SDL_ShowOpenFolderDialog(sdlAnswered, request, parent, nullptr, true);
}

}  // namespace

PickerOps sdlPickerOps() { return PickerOps{nullptr, sdlShow}; }

void pickerAnswered(PickRequest* request, PickerAnswer answer) {
    std::unique_ptr<PickRequest> owned(request);
    PickerQueue& queue = *owned->queue;
    std::lock_guard lock(queue.mutex);
    // Its dialog closed (or another one opened): the choice no longer has a list to go to.
    if (queue.open_serial == 0 || queue.open_serial != owned->serial) return;
    if (!answer.failure && answer.paths.empty()) return;  // cancelled
    try {
        if (answer.failure) queue.failure = std::move(answer.failure);
        queue.paths.insert(queue.paths.end(), std::make_move_iterator(answer.paths.begin()),
                           std::make_move_iterator(answer.paths.end()));
    } catch (const std::bad_alloc&) {
        return;  // the choice is lost, as a dropped import item is
    }
    // Woken under the lock: teardown clears `wake` under it before the
    // window goes, so the window is alive here.
    refreshNow(queue.wake);
}

FilePicker::~FilePicker() { pickerDetach(*this); }

bool opensAsFolder(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void pickerDialogOpened(FilePicker& picker) {
    std::lock_guard lock(picker.queue->mutex);
    picker.queue->open_serial = ++picker.serial;
    clearQueued(*picker.queue);
}

void pickerDialogClosed(FilePicker& picker) {
    std::lock_guard lock(picker.queue->mutex);
    picker.queue->open_serial = 0;
    clearQueued(*picker.queue);
}

void pickImportItems(AppState& app, PickKind kind) {
    FilePicker& picker = app.picker;
    {
        std::lock_guard lock(picker.queue->mutex);
        if (picker.queue->open_serial == 0) return;
        picker.queue->wake = app.vault.refresh;
    }
    auto request = std::make_unique<PickRequest>(PickRequest{picker.queue, picker.serial});
    // The dialog may answer before `show` returns (no backend): the lock is not held here.
    picker.ops.show(picker.ops.context, kind, request.release());
}

std::vector<PickedItem> takePickedItems(AppState& app) {
    std::vector<std::string> paths;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(app.picker.queue->mutex);
        paths.swap(app.picker.queue->paths);
        failure.swap(app.picker.queue->failure);
    }
    if (failure) {
        logError("file dialog failed: " + *failure);
        if (app.window) vodi::toastAdd(vodi::ToastOptions{app.window, 0, std::nullopt, kNoDialogToast});
    }
    std::vector<PickedItem> items;
    items.reserve(paths.size());
    for (std::string& path : paths) {
        if (path.empty() || path.front() != '/') continue;
        bool is_dir = opensAsFolder(path);
        items.push_back(PickedItem{std::move(path), is_dir});
    }
    return items;
}

void pickerDetach(FilePicker& picker) {
    std::lock_guard lock(picker.queue->mutex);
    picker.queue->wake = Refresh{};
    picker.queue->open_serial = 0;
    clearQueued(*picker.queue);
}

}  // namespace ridaz
