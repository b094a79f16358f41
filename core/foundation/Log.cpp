/*
 * Formats log lines and sends each to the installed sink, or to standard error when there is none.
 * logLine decides on colour, builds the complete text and hands it to emit, while logRaw skips the
 * formatting. emit and logSetSink take the same lock, so a line is delivered in full before
 * another starts or the sink changes.
 */
#include "core/foundation/Log.hpp"

#include "core/foundation/Error.hpp"

#include <unistd.h>

#include <mutex>

namespace ridaz {
namespace {

// The logger's process-wide lock and the sink it guards.
struct Logger {
    std::mutex lock;
    LogSink sink = nullptr;
    void* context = nullptr;
};

Logger& logger() {
    // Built on first use, so logging also works while other static objects are being initialised.
    static Logger instance;
    return instance;
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a failing stderr
        }
        // write may take only part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void emit(std::string_view line) {
    Logger& l = logger();
    std::lock_guard guard(l.lock);
    // The sink runs with the lock held, and the mutex is not recursive, so a sink must not log or
    // call logSetSink.
    if (l.sink)
        l.sink(l.context, line);
    else
        writeAll(STDERR_FILENO, line);
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";

std::string_view levelColor(LogLevel level) {
    switch (level) {
        case LogLevel::info: return "\x1b[32m";
        case LogLevel::warning: return "\x1b[33m";
        case LogLevel::error: return "\x1b[31m";
    }
    fatal("levelColor: unknown level");
}

}  // namespace

std::string_view logLevelWord(LogLevel level) {
    switch (level) {
        case LogLevel::info: return "info";
        case LogLevel::warning: return "warning";
        case LogLevel::error: return "error";
    }
    fatal("logLevelWord: unknown level");
}

bool logColorWanted(const Environment& env, bool stderrIsTerminal) {
    if (envGet(env, "NO_COLOR")) return false;
    if (envGet(env, "CLICOLOR_FORCE")) return true;
    return stderrIsTerminal;
}

std::string formatLogLine(LogLevel level, std::string_view scope, std::string_view message,
                          bool color) {
    std::string line;
    // An estimate that saves reallocations: without colour at most 12 characters are added to
    // scope and message, and the string grows if colour needs more.
    line.reserve(message.size() + scope.size() + 32);
    if (color) {
        // The reset ends colour and bold before the scope sets its own style.
        line.append(levelColor(level)).append(kBold).append(logLevelWord(level)).append(kReset);
        if (scope.empty()) {
            line.append(": ");
        } else {
            line.append(kDim).append(kBold).append("(").append(scope).append("): ").append(kReset);
        }
    } else {
        line.append(logLevelWord(level));
        if (!scope.empty()) line.append("(").append(scope).append(")");
        line.append(": ");
    }
    line.append(message).append("\n");
    return line;
}

void logLine(LogLevel level, std::string_view scope, std::string_view message) {
    // Standard error is tested even when a sink is installed, so a sink can receive escape
    // sequences.
    bool color = logColorWanted(processEnvironment(), ::isatty(STDERR_FILENO) == 1);
    emit(formatLogLine(level, scope, message, color));
}

void logRaw(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    emit(line);
}

void logSetSink(LogSink sink, void* context) {
    Logger& l = logger();
    // Sink and context change together under the lock. Once this returns, no line is still on its
    // way to the old sink.
    std::lock_guard guard(l.lock);
    l.sink = sink;
    l.context = context;
}

}  // namespace ridaz
