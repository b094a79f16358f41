/*
 * Plays both sides of a device link over a relay channel, then signs the new device in. The new
 * device opens the channel and posts message 0, after which a worker polls for message 1, answers
 * with message 2 and polls for message 3; the account that arrives is what the log-in job needs.
 * The existing device runs the mirror image: it reads 0, writes 1, reads 2 and writes 3. The
 * workers return their outcome by value, and the spawned closures copy it into the link and store
 * the job status last, so whoever sees the status finds the link's fields already filled.
 */
#include "account/LinkWorkers.hpp"

#include <array>

#include "account/InputChecks.hpp"
#include "account/LinkCode.hpp"
#include "account/LogIn.hpp"
#include "core/foundation/Hex.hpp"

namespace ridaz {

namespace {

LinkJobEnd done() {
    LinkJobEnd end;
    end.status = JobStatus::done;
    return end;
}

// The status stays at its default, failed, so setting the sentence is enough.
LinkJobEnd failed(std::string_view sentence) {
    LinkJobEnd end;
    end.sentence.assign(sentence);
    return end;
}

LinkJobEnd failed(Error error) { return failed(errorName(error)); }

// Has to be the last step of a job: storing the status tells the other thread that the results are
// ready to read.
void finish(WorkerJob& slot, const LinkJobEnd& end, const Refresh& refresh) {
    if (end.status == JobStatus::done)
        jobFinish(slot, JobStatus::done, refresh);
    else
        jobFail(slot, end.sentence, refresh);
}

// Errors of the handshake's reading steps that have a sentence of their own.
std::string_view handshakeSentence(Error error) {
    switch (error) {
        case Error::LinkPeerRejected: return kLinkPeerRejectedSentence;
        case Error::AuthenticationFailed: return kLinkNotCompleted;
        case Error::InvalidResponse: return kLinkUnexpectedResponse;
        default: return errorName(error);
    }
}

// The Account Secret as 32 hex digits in memory that is wiped.
SecretString secretHex(const AccountSecret& secret) {
    // The text gets its full length first, two digits per byte, because the encoder writes in
    // place; the 16-byte secret needs 32.
    SecretString hex;
    hex.text.assign(2 * secret.size(), '0');
    hexEncodeInto(secret.bytes, hex.text);
    return hex;
}

// The handshake worker's run: its session, its client and what it has so far.
struct HandshakeRun {
    const LinkSession& session;
    ApiClient& client;
    LinkHandshakeEnd result;
};

// Message 1: the existing device's share and confirm tag. On success message
// 2 is posted and the keys are kept.
Status takeMessage1(HandshakeRun& run, std::string_view body) {
    std::array<std::uint8_t, 64> bytes{};
    // 64 bytes arrive as 128 hex digits. A wrong length or a stray character counts as a rejected
    // peer, the same outcome as a wrong tag.
    if (body.size() != kLinkMessage1HexSize || !hexDecodeInto(body, bytes)) return fail(Error::LinkPeerRejected);
    std::span<const std::uint8_t, 64> all(bytes);
    auto keys = acceptLinkResponse(run.session, all.first<32>(), all.last<32>());
    if (!keys) {
        // Giving up the channel makes the existing device's next read fail, so it need not sit out
        // its whole wait for message 2.
        abortLinkChannel(run.client, run.session.channel);
        return fail(keys.error());
    }
    Digest32 tag = linkConfirmNew(*keys);
    HttpResponse posted = RIDAZ_TRY(linkChannelSend(run.client, run.session.channel, hexEncode(tag)));
    if (posted.status != 201) return fail(Error::LinkPollFailed);
    // Keys and flag are set after the relay took message 2, so a confirmed run means both that the
    // peer's tag held and that ours was posted. From here on the next read looks for message 3.
    run.result.keys = *keys;
    run.result.confirmed = true;
    return {};
}

// Message 3: the sealed payload.
Status takeMessage3(HandshakeRun& run, std::string_view body) {
    // The shortest acceptable payload is the 16-byte tag plus one byte of ciphertext, 17 bytes or
    // 34 hex digits.
    if (body.size() < 2 * (kAeadTagSize + 1)) return fail(Error::InvalidResponse);
    std::optional<std::vector<std::uint8_t>> sealed = hexDecode(body);
    if (!sealed) return fail(Error::InvalidResponse);
    // The tag is checked before parsing, so the JSON reader sees just bytes sealed under this
    // exchange's key. The text below is a view into these bytes, which live until the function
    // returns.
    SecretBytes plain = RIDAZ_TRY(openLinkPayload(run.result.keys.channel_key, *sealed));
    std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
    run.result.account = RIDAZ_TRY(parseLinkPayload(text));
    return {};
}

// What one read of the channel brought.
enum class HandshakeStep { waiting, confirmed, finished };

Result<HandshakeStep> handshakeStep(HandshakeRun& run) {
    // The confirmed flag is the whole state of the exchange: 1 is awaited before it, 3 after it.
    // Messages 0 and 2 are this device's own.
    std::uint64_t wanted = run.result.confirmed ? 3 : 1;
    HttpResponse response = RIDAZ_TRY(pollLinkChannel(run.client, run.session.channel, wanted));
    if (response.status != 200) return fail(Error::LinkPollFailed);
    std::vector<LinkMessage> messages = RIDAZ_TRY(parseLinkMessages(response.body));
    for (const LinkMessage& message : messages) {
        // Other indices are skipped, not treated as errors. The first message with the wanted
        // index decides the step, so a second one with the same index in this reply is ignored.
        if (message.idx != wanted) continue;
        if (wanted == 1) {
            RIDAZ_TRY(takeMessage1(run, message.body));
            return HandshakeStep::confirmed;
        }
        RIDAZ_TRY(takeMessage3(run, message.body));
        return HandshakeStep::finished;
    }
    // A valid reply without the wanted message means the peer has not answered yet, and the caller
    // polls again.
    return HandshakeStep::waiting;
}

}  // namespace

LinkServer linkServerFrom(const Environment& env) {
    LinkServer server;
    server.url.assign(serverUrl(env));
    if (std::optional<std::string_view> caFile = caFilePath(env)) server.caFile.emplace(*caFile);
    return server;
}

Result<ApiClient> linkClient(const LinkServer& server) {
    std::optional<std::string_view> caFile;
    if (server.caFile) caFile = *server.caFile;
    return apiClientInit(server.url, caFile, std::nullopt);
}

// ---- new device ----------------------------------------------------------------------

std::expected<LinkSession, std::string_view> startNewDeviceLink(ApiClient& client, const RandomSource& random) {
    auto opened = openLinkChannel(client);
    if (!opened) return std::unexpected(kLinkCouldNotStart);
    if (opened->status != 201) return std::unexpected(kLinkServerWouldNotOpen);
    auto reply = parseLinkOpenReply(opened->body);
    // The channel number is checked before any secret is drawn, since it becomes part of the
    // session.
    if (!reply || reply->channel >= kLinkChannelLimit) return std::unexpected(kLinkCouldNotStart);

    std::array<std::uint8_t, 2 * kLinkCodeWordCount> drawn{};
    if (!randomFill(random, drawn)) return std::unexpected(kLinkCouldNotStart);
    std::array<std::uint16_t, kLinkCodeWordCount> words{};
    // Each word takes two bytes, low byte first, and keeps 11 bits, giving 0 to 2047. Bytes 0x34
    // and 0xFA make 0xFA34, masked to 0x234, which is word 564. Because 65536 is a multiple of
    // 2048, the mask favours no word.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>((drawn[2 * i] | drawn[2 * i + 1] << 8) & 0x7ff);
    secureZero(drawn.data(), drawn.size());

    auto session = startLinkSession(words, reply->channel, random);
    // The wipe comes before the error check so that it happens whether or not the session started;
    // a started session holds its own copy of the words.
    secureZero(words.data(), sizeof words);
    if (!session) return std::unexpected(kLinkCouldNotStart);
    auto posted = linkChannelSend(client, session->channel, linkMessage0(*session));
    if (!posted) return std::unexpected(kLinkCouldNotStart);
    // A refused first message is the relay refusing the channel, as a refused open is.
    if (posted->status != 201) return std::unexpected(kLinkServerWouldNotOpen);
    return std::move(*session);
}

LinkHandshakeEnd regLinkHandshakeWorker(const LinkSession& session, const LinkServer& server,
                                        const std::atomic<std::uint8_t>& cancel, const LinkClock& clock) {
    require(clock.nowMs != nullptr && clock.sleepMs != nullptr, "regLinkHandshakeWorker: clock operations missing");
    // One deadline covers both awaited messages; confirming the peer does not extend it. Started
    // at 5000 ms, the run gives up at the first check at or after 605000 ms.
    const std::int64_t deadline = clock.nowMs(clock.context) + kLinkHandshakeWaitMs;
    auto client = linkClient(server);
    if (!client) {
        LinkHandshakeEnd result;
        result.end = failed(client.error());
        return result;
    }
    HandshakeRun run{session, *client, {}};
    for (;;) {
        if (cancel.load(std::memory_order_acquire) != 0) {
            run.result.end = failed(kLinkCanceled);
            break;
        }
        // A failing read ends the run without a retry. If message 3 fails, the result still
        // carries the confirmed flag and the keys from message 1.
        Result<HandshakeStep> step = handshakeStep(run);
        if (!step) {
            run.result.end = failed(handshakeSentence(step.error()));
            break;
        }
        if (*step == HandshakeStep::finished) {
            run.result.end = done();
            break;
        }
        // Right after message 2 went out, go on reading from message 3 at once.
        if (*step == HandshakeStep::confirmed) continue;
        // The deadline is tested after the read, so an answer found by the last poll still counts.
        if (clock.nowMs(clock.context) >= deadline) {
            run.result.end = failed(kLinkOtherDeviceSilent);
            break;
        }
        clock.sleepMs(clock.context, kLinkPollIntervalMs);
    }
    // Each exit from the loop is a break, so the client is shut down here exactly once.
    apiClientDeinit(*client);
    return std::move(run.result);
}

Status spawnLinkHandshake(WorkerJob& slot, NewDeviceLink& link, LinkServer server, LinkClock clock,
                          Refresh refresh) {
    // Results of an earlier run are cleared before the thread starts, so a failed run cannot leave
    // an old account behind. The cancel flag is not touched: one that is already set ends the run
    // before its first read.
    link.confirmed = false;
    link.payloadArrived = false;
    link.username.clear();
    link.secret = AccountSecret{};
    // The session is copied into the closure, while slot and link are held by reference and must
    // outlive the job.
    return jobStart(slot, [&slot, &link, session = link.session, server = std::move(server), clock, refresh] {
        LinkHandshakeEnd result = regLinkHandshakeWorker(session, server, link.cancel, clock);
        link.confirmed = result.confirmed;
        if (result.confirmed) link.session.keys = result.keys;
        if (result.account) {
            link.username = std::move(result.account->username);
            link.secret = result.account->secret;
            link.payloadArrived = true;
        }
        finish(slot, result.end, refresh);
    });
}

LinkLoginEnd regLinkLoginWorker(const LinkLoginRequest& request, const AccountJobContext& context) {
    // The device name may be a view into this buffer, so the buffer has to live until the log-in
    // returns.
    std::array<char, kDeviceLabelBufferSize> labelBuffer{};
    std::string_view deviceName = request.deviceName;
    if (deviceName.empty()) deviceName = defaultDeviceLabel(labelBuffer, context.hostName);
    auto client = linkClient(request.server);
    if (!client) return {failed(client.error()), {}};
    auto outcome = loginWithSecret(context.env, context.random, *client, request.username, request.password.view(),
                                   request.secret, deviceName, context.cost);
    apiClientDeinit(*client);
    if (!outcome) {
        if (outcome.error() == Error::AlreadyInitialized) return {failed(kLinkAlreadyHasVault), {}};
        return {failed(outcome.error()), {}};
    }
    // Each known outcome returns from the switch; a value outside the enum falls through to the
    // fatal call.
    switch (outcome->kind) {
        case LoginOutcome::Kind::ok: return {done(), outcome->vaultKey};
        case LoginOutcome::Kind::rejected: return {failed(kLinkWrongPassword), {}};
        case LoginOutcome::Kind::conflict: return {failed(kLinkDeviceNameTaken), {}};
        case LoginOutcome::Kind::server_error: return {failed(kLinkLoginRejected), {}};
    }
    fatal("regLinkLoginWorker: unknown log-in outcome");
}

Status spawnLinkLogin(WorkerJob& slot, NewDeviceLink& link, LinkLoginRequest request, AccountJobContext context) {
    // Cleared up front and set again just for a done log-in, so after a failure no earlier key
    // remains.
    link.vaultKey = Key32{};
    return jobStart(slot, [&slot, &link, request = std::move(request), context] {
        LinkLoginEnd result = regLinkLoginWorker(request, context);
        if (result.end.status == JobStatus::done) link.vaultKey = result.vaultKey;
        finish(slot, result.end, context.refresh);
    });
}

// ---- existing device ---------------------------------------------------------------------

namespace {

// The steps after the code was parsed and the client built.
// The relay refuses to read a channel that the code does not name or that
// the new device gave up, which it does when the typed words do not match
// its own: the person is told to check the code, not shown an error name.
LinkJobEnd approvalWaitFailed(Error error) {
    return error == Error::LinkPollFailed ? failed(kLinkCodeMismatch) : failed(error);
}

LinkJobEnd approveOnChannel(const ApproveRequest& request, const LinkCode& code, ApiClient& client,
                            const LinkClock& clock, const RandomSource& random) {
    // Two levels of result: the outer one is an error of the read, the inner one is empty when no
    // message came in time.
    auto first = waitLinkMessage(client, code.channel, 0, clock);
    if (!first) return approvalWaitFailed(first.error());
    if (!*first) return failed(kLinkNewDeviceSilent);
    std::array<std::uint8_t, kLinkSidSize + 32> opening{};
    if ((*first)->size() != kLinkMessage0HexSize || !hexDecodeInto(**first, opening)) return failed(kLinkCodeNotValid);

    std::span<const std::uint8_t, kLinkSidSize + 32> parts(opening);
    auto response = respondToLink(code, parts.first<kLinkSidSize>(), parts.last<32>(), random);
    // Whatever made the response fail, the channel is given up and the person is told to check the
    // code.
    if (!response) {
        abortLinkChannel(client, code.channel);
        return failed(kLinkCodeMismatch);
    }
    // The share fills bytes 0 to 31 and the tag bytes 32 to 63, the order in which the new device
    // splits message 1.
    std::array<std::uint8_t, 64> reply{};
    std::copy(response->yb.begin(), response->yb.end(), reply.begin());
    std::copy(response->tag.begin(), response->tag.end(), reply.begin() + 32);
    auto posted = linkChannelSend(client, code.channel, hexEncode(reply));
    if (!posted) return failed(posted.error());
    if (posted->status != 201) return failed(kLinkCodeMismatch);

    auto second = waitLinkMessage(client, code.channel, 2, clock);
    if (!second) return approvalWaitFailed(second.error());
    if (!*second) {
        abortLinkChannel(client, code.channel);
        return failed(kLinkNewDeviceSilent);
    }
    Digest32 tag{};
    Digest32 expected = linkConfirmNew(response->keys);
    // Length and hex are checked first, so the comparison runs on a fully decoded tag. It takes
    // constant time so that its duration does not tell how many bytes matched.
    if ((*second)->size() != kLinkMessage2HexSize || !hexDecodeInto(**second, tag) ||
        !constantTimeEqual32(tag, expected)) {
        // Nothing sealed under these keys leaves this device unless the new
        // device proved it holds them too.
        abortLinkChannel(client, code.channel);
        return failed(kLinkCodeMismatch);
    }

    // The temporary holding the secret's digits lives until this statement ends, long enough for
    // the view passed to the writer.
    SecretString payload = writeLinkPayload(request.username, secretHex(request.secret).view());
    // The sealing call needs an output exactly one tag longer than the payload: 80 bytes of JSON
    // give 96 sealed bytes, sent as 192 hex digits.
    std::vector<std::uint8_t> sealed(payload.text.size() + kAeadTagSize);
    sealLinkPayload(response->keys.channel_key, bytesOf(payload.view()), sealed);
    auto delivered = linkChannelSend(client, code.channel, hexEncode(sealed));
    if (!delivered) return failed(delivered.error());
    if (delivered->status != 201) return failed(kLinkServerRejected);
    // Done means that the relay accepted message 3; this side does not wait for the new device to
    // read it.
    return done();
}

}  // namespace

LinkJobEnd approveWorker(const ApproveRequest& request, const LinkClock& clock, const RandomSource& random) {
    // The code is parsed before a client is built, so a mistyped code that does not parse costs no
    // network traffic.
    auto code = parseLinkCode(request.code);
    if (!code) return failed(kLinkCodeNotValid);
    auto client = linkClient(request.server);
    if (!client) return failed(client.error());
    // The exchange has many early returns; keeping it in its own function leaves one place to shut
    // the client down.
    LinkJobEnd end = approveOnChannel(request, *code, *client, clock, random);
    apiClientDeinit(*client);
    return end;
}

Status spawnApprove(WorkerJob& slot, ApproveRequest request, LinkClock clock, RandomSource random, Refresh refresh) {
    // The closure is mutable because it wipes its own copy of the request; captured values would
    // otherwise be const.
    return jobStart(slot, [&slot, request = std::move(request), clock, random, refresh]() mutable {
        const LinkJobEnd end = approveWorker(request, clock, random);
        // The typed code's words are the one secret the exchange rests on:
        // no copy stays behind in freed memory once it is over.
        wipe(request.code);
        finish(slot, end, refresh);
    });
}

}  // namespace ridaz
