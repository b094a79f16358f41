// The HTTPS client of the service: one reusable libcurl handle, the server's
// base URL, the CA certificates the client trusts and the bearer line of the
// current session.
//
// Exchanges are synchronous. Any reply, 4xx and 5xx included, is a successful
// exchange here; judging the status is the caller's business. A failed
// exchange writes one error line "error: curl error: <text> (<url>)" to
// standard error and fails with Curl.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

// The request methods; the request line uses the enumerator's name.
enum class HttpMethod : std::uint8_t { GET = 0, POST = 1, PUT = 2, HEAD = 3, PATCH = 4, DELETE = 5 };

std::string_view httpMethodName(HttpMethod method);

// The most bytes a reply body may have, by request kind. The limit is
// enforced while the body arrives: the exchange that would pass it is stopped
// at once and fails with StreamTooLong, so a broken or hostile server costs
// at most this much memory per reply.
inline constexpr std::size_t kJsonReplyLimit = 1048576;  // 1 MiB: every JSON and upload reply but the sync head
// The sync head's pull list grows with the vault: room for a million blob
// hashes of 64 hex digits, quoted and comma-separated, and the head.
inline constexpr std::size_t kSyncHeadReplyLimit = 72 * 1048576;
// The sealed index: 2 KiB per document for a million documents, about twice
// what an entry with its search words and search-index bytes takes.
inline constexpr std::size_t kIndexReplyLimit = 2048 * std::size_t{1048576};
// A sealed blob: the largest file (500 MiB) and its envelope's 45 bytes.
inline constexpr std::size_t kBlobReplyLimit = 524288000 + 45;

// The limits a client applies; tests shrink them to try the bounds cheaply.
struct ReplyLimits {
    std::size_t json = kJsonReplyLimit;
    std::size_t syncHead = kSyncHeadReplyLimit;
    std::size_t index = kIndexReplyLimit;
    std::size_t blob = kBlobReplyLimit;
};

// The capacity a reply buffer of `capacity` bytes grows to when it must hold
// `needed` bytes under a body limit of `limit`: it doubles while small, and
// once it would pass half the limit it takes the whole limit at once. A
// buffer that grows copies what it holds, so the old and the new buffer live
// side by side for a moment; this keeps that moment near the limit (a hostile
// reply that runs on costs about the limit, not twice it).
std::size_t grownSinkCapacity(std::size_t capacity, std::size_t needed, std::size_t limit);

// A reply: its status and its whole body.
struct HttpResponse {
    std::int32_t status = 0;
    std::string body;
};

// One exchange as httpFetch performs it. Everything is borrowed and must stay
// valid until httpFetch returns.
struct HttpRequest {
    HttpMethod method = HttpMethod::GET;
    std::optional<std::string_view> body;   // any bytes; none sends no body
    std::vector<std::string_view> headers;  // whole header lines, sent in this order
    // Where the client's bearer line goes among `headers` (0 = first), when
    // the client has one. It is read under the client's lock, so a token
    // replaced by another thread is never read half-freed.
    std::optional<std::size_t> bearerAt;
    std::string* sink = nullptr;  // receives the reply body when given
    // The most bytes `sink` takes; a longer body stops the transfer and the
    // exchange fails with StreamTooLong. After any failed exchange `sink` is
    // wiped and empty.
    std::size_t sinkLimit = kJsonReplyLimit;
    // The body may carry tokens or keys: when `sink` grows, its old buffer is
    // zeroed before it is released.
    bool secretSink = false;
    // Whether the request may reach the server twice without harm. GET and
    // HEAD always may; a caller marks the others that may (blob uploads, the
    // conditional index upload, the sync head).
    bool repeatable = false;
};

// A request that may be sent again when a kept-alive connection turns out to
// have been closed before any reply byte came.
bool requestRepeatable(const HttpRequest& request);

// Releases the libcurl easy handle.
struct CurlEasyDeleter {
    void operator()(void* handle) const;
};

// Releases the client's reference to its parsed certificates; connections
// still open hold their own.
struct TrustStoreDeleter {
    void operator()(X509_STORE* store) const;
};

// The client. Move-only; the handle, the bundle and its parsed certificates
// go with it.
struct ApiClient {
    std::unique_ptr<void, CurlEasyDeleter> handle;  // reused by every exchange
    // Two threads on one libcurl handle is undefined behaviour, so every
    // exchange holds this for its whole duration.
    std::unique_ptr<std::mutex> handleLock = std::make_unique<std::mutex>();
    long timeoutMs = 30000;                         // whole-transfer limit of every exchange
    std::string userAgent;
    std::string caBundle;                           // PEM text of the certificates trusted
    // caBundle's certificates, parsed at the client's first TLS connection
    // and handed to every later one: parsing the system's hundred and more
    // certificates costs far more than a handshake. None until then, and
    // none while the bundle holds no certificate.
    std::unique_ptr<X509_STORE, TrustStoreDeleter> trustStore;
    std::string baseUrl;                            // no trailing slash expected; paths start with one
    std::optional<SecretString> bearerLine;         // "Authorization: Bearer <token>"
    ReplyLimits replyLimits;                        // largest reply body of each request kind
    // How long the server keeps an idle connection open, as its latest reply
    // announced it ("Keep-Alive: timeout=N"); none until a reply said so.
    std::optional<long> serverIdleSeconds;
};

inline constexpr std::string_view kDefaultServerUrl = "https://api.ridaz.app";
inline constexpr std::string_view kSystemCaBundlePath = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr std::size_t kCaFileLimit = 1048576;  // largest extra CA file accepted, in bytes

// DIZUV_UDODIR_EDE when set (even empty), else the built-in default.
std::string_view serverUrl(const Environment& env);

// RUZEV_IZ_IZIR when set (even empty), else none.
std::optional<std::string_view> caFilePath(const Environment& env);

// "Authorization: Bearer " followed by the token.
SecretString bearerHeader(std::string_view accessToken);

// The base URL followed directly by the path; nothing inserted or removed.
std::string apiUrl(std::string_view baseUrl, std::string_view path);

// The trusted certificates: the system bundle, then, when a CA file is given,
// a line feed, the file's bytes unchanged and another line feed. Errors of
// reading either file are returned (StreamTooLong for a CA file over 1 MiB).
Result<std::string> buildCaBundle(const std::string& systemBundlePath,
                                  std::optional<std::string_view> caFile);

// Builds a client trusting the system bundle plus `caFile`. CurlInit when no
// handle can be made.
Result<ApiClient> apiClientInit(std::string_view baseUrl, std::optional<std::string_view> caFile,
                                std::optional<std::string_view> accessToken);

// Cleans up the handle, wipes the bundle and the bearer line and releases
// the parsed certificates. The client can no longer make exchanges afterwards.
void apiClientDeinit(ApiClient& client);

// The client of the saved device: MissingDevice without a config or without
// a device record; errors of loading the config and of apiClientInit.
Result<ApiClient> apiClientFromConfig(const Environment& env);

// Replaces the bearer line, after a session refresh or a registration.
void apiClientSetToken(ApiClient& client, std::string_view accessToken);

// Performs one exchange and returns the reply's status code. A reply body
// over the request's limit is StreamTooLong.
//
// A connection is reused only while it has been idle for less than half the
// time after which the server said it closes idle connections; a server that
// said less than 2 s gets a new connection for every request.
//
// Servers close kept-alive connections whenever they like. A repeatable
// request that fails on a reused connection before any reply byte arrives is
// sent once more on a new connection; any other request always goes out on a
// new connection of its own, so that it is never sent twice.
Result<std::int32_t> httpFetch(ApiClient& client, const std::string& url, const HttpRequest& request);

// A JSON request to base URL + path with "Content-Type: application/json"
// and, when `withAuth` is set and the client has one, the bearer line. The
// reply body may hold at most `replyLimit` bytes (the client's JSON limit when
// none); its buffer is treated as secret, since several replies carry tokens.
// `repeatable` as in HttpRequest.
Result<HttpResponse> apiJsonRequest(ApiClient& client, HttpMethod method, std::string_view path,
                                    std::optional<std::string_view> body, bool withAuth,
                                    std::optional<std::size_t> replyLimit = std::nullopt,
                                    bool repeatable = false);

// GET of raw bytes (index, blobs, relay and share lists): "Accept: */*" and
// then the bearer line when the client has one; the reply whole, at most
// `replyLimit` bytes of it.
Result<HttpResponse> httpGet(ApiClient& client, const std::string& url, std::size_t replyLimit);

}  // namespace ridaz
