// What an unlock attempt leaves for the GUI: the opened session and the
// sentence to show, in the slot the worker runs in. The attempt itself is
// app/account/UnlockJob.hpp.
#pragma once

#include <optional>
#include <string_view>

#include "core/foundation/Secret.hpp"
#include "core/foundation/WorkerJob.hpp"
#include "core/network/ApiClient.hpp"
#include "core/storage/ConfigStore.hpp"

namespace ridaz {

// What a job opened for the GUI to adopt as the session.
struct OpenedSession {
    Key32 vaultKey;
    ApiClient client;  // bearer line of the device's current access token
    Config config;     // as the files were when the job ended
};

// An attempt's end: the opened session, or the sentence to show.
struct UnlockOutcome {
    std::optional<OpenedSession> opened;
    std::string_view sentence;
};

// The unlock slot: what the worker leaves, then its status.
struct UnlockSlot {
    UnlockOutcome outcome;
    WorkerJob job;  // last, so its thread is joined before the outcome goes
};

}  // namespace ridaz
