#include "app/AppLifecycle.hpp"

#include <SDL3/SDL.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "account/InputChecks.hpp"
#include "account/SharingKeyStep.hpp"
#include "app/account/RegistrationScreen.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/modals/FilePicker.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/GuiSettings.hpp"
#include "app/shell/SystemMenu.hpp"
#include "core/foundation/Secret.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"

namespace ridaz {

namespace {

// `path` against the working folder, without "." and ".." pieces or a
// trailing slash; none when the working folder cannot be read.
std::optional<std::string> absolutePath(std::string_view path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return std::nullopt;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void hideWindow() {
    vodi::Runner* runner = vodi::sdlRunner();
    if (runner && runner->backend.window) (void)SDL_HideWindow(runner->backend.window);
}

void closeSession(AppState& app) {
    if (!app.vault.session) return;
    Session& session = *app.vault.session;
    secureZero(session.vaultKey.data(), session.vaultKey.size());
    apiClientDeinit(session.client);
    app.vault.session.reset();
}

}  // namespace

Result<std::string> vaultDirFrom(const Environment& env) {
    std::optional<std::string_view> given = envGet(env, "VEREV_ADEDU_ZIR");
    std::string path;
    if (given && !given->empty()) {
        path.assign(*given);
    } else {
        std::optional<std::string_view> home = homeDir(env);
        if (!home) return fail(Error::HomeNotSet);
        path = pathJoin(*home, "Ridaz");
    }
    if (path.front() == '/') return path;
    std::optional<std::string> absolute = absolutePath(path);
    if (!absolute) return fail(Error::HomeNotSet);
    return *absolute;
}

void ensureIncoming(const AppState& app) { (void)makeDirectories(pathJoin(app.vault.vaultPath, "Incoming"), 0700); }

Status appStart(AppState& app, vodi::Window& window) {
    std::string vaultDir = RIDAZ_TRY(vaultDirFrom(app.vault.env));
    app.vault.vaultPath = vaultDir;
    app.current_folder = std::move(vaultDir);
    app.window = &window;
    app.vault.refresh = toolkitRefresh(&window);
    app.vault.shareKeyStep = shareKeyStepOf(app.share_keys);

    readGuiSettings(app);
    (void)makeDirectories(app.vault.vaultPath, 0700);
    ensureIncoming(app);
    listFolder(app, app.vault.vaultPath);  // a folder that cannot be opened shows its error

    auto config = loadConfig(app.vault.env);
    if (config) {
        if (!*config || !(*config)->user) prepareRegistration(app);
        if (*config) app.vault.config = std::move(**config);
    }
    // Without its shortcuts the menu bar still works by mouse.
    (void)ridazInstallMenu(window);
    return {};
}

void appTeardown(AppState& app) {
    hideWindow();
    pickerDetach(app.picker);  // a dialog still open must not wake a window that is going
    cancelAllJobs(app);
    joinAllJobs(app);
    closeSession(app);
    wipeRegistrationSecrets(app);
    // What the account jobs handed over stays in memory no longer than the session.
    app.share_keys.keys.reset();
    app.new_device_link.secret = AccountSecret{};
    app.registration_job.account_secret = AccountSecret{};
    app.registration_job.recovery_keys = RecoveryKeySet{};
    app.recovery_job.phrases.clear();
    app.reg_opened.reset();
    app.unlock_job.outcome = UnlockOutcome{};
    secureZero(app.unlock_passphrase.data(), app.unlock_passphrase.size());
    closeModalOf(app, ModalKind::operation);
    closeModalOf(app, ModalKind::link_approval);  // its code and secret zero themselves as it goes

    // Entries a job held come back, the applied ones dropped, and are saved
    // with everything else: an import queued since the last change of a
    // setting must not be lost by quitting.
    handOffPendingMeta(app);
    saveGuiSettings(app);

    app.adopted_index.reset();
    app.index_adopted = false;
    app.favorite_folders.clear();
    app.favorite_docs.clear();
    clearSelection(app);
    app.vault.plan.reset();
    app.vault.index.reset();
    app.vault.config.reset();
    clearAccountDetails(app);
    app.fav_queue.clear();
    app.fav_request.reset();
    app.pending_meta.clear();
    app.vault.pendingQueue.clear();
}

Status appInitCallback(void* context, vodi::Window& window) {
    return appStart(*static_cast<AppState*>(context), window);
}


void appDeinitCallback(void* context) { appTeardown(*static_cast<AppState*>(context)); }

}  // namespace ridaz
