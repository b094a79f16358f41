#include "core/network/ApiClient.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>

#include "core/storage/FileSystem.hpp"
#include "core/foundation/Log.hpp"

namespace ridaz {

namespace {

constexpr std::string_view kUserAgent = "ridaz-libcurl/0.1";

// The system bundle is a few hundred kilobytes; this only bounds a runaway file.
constexpr std::size_t kSystemBundleLimit = 16 * 1024 * 1024;

// libcurl's global set-up is not thread-safe, so it runs once, before any
// handle exists.
void curlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool libcurlRunsOnOpenSsl() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL/");
}

// Frees a libcurl string list when the exchange ends, whichever way.
struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

std::size_t grownSinkCapacity(std::size_t capacity, std::size_t needed, std::size_t limit) {
    const std::size_t doubled = capacity > limit / 2 ? limit : std::max(2 * capacity, needed);
    // Past half the limit the next buffer is the last one, so the old and the
    // new one together never hold much more than the limit.
    return doubled > limit / 2 ? std::max(limit, needed) : doubled;
}

namespace {

// What the write callback of one exchange fills, and how far.
struct ReplySink {
    std::string* body;
    std::size_t limit;
    bool secret;
    bool overLimit = false;
};

// Grows a secret body into a fresh buffer and zeros the old one, which a
// plain append would release with its bytes still in it.
void appendSecret(std::string& body, std::string_view chunk, std::size_t limit) {
    if (body.size() + chunk.size() <= body.capacity()) {
        body.append(chunk);
        return;
    }
    std::string grown;
    grown.reserve(grownSinkCapacity(body.capacity(), body.size() + chunk.size(), limit));
    grown.append(body);
    grown.append(chunk);
    wipe(body);
    body.swap(grown);
}

// Returning less than the chunk's size makes libcurl end the transfer with a
// write error, so an oversized reply stops as soon as it passes its limit.
std::size_t appendToSink(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<ReplySink*>(context);
    std::size_t length = size * count;
    if (length > sink.limit - sink.body->size()) {
        sink.overLimit = true;
        return 0;
    }
    try {
        if (sink.secret)
            appendSecret(*sink.body, std::string_view(data, length), sink.limit);
        else
            sink.body->append(data, length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

// An error line as every other: the level word first, so that a reader or a
// filter of the log finds it with the rest.
void logCurlFailure(CURLcode code, const std::string& url) {
    logError("curl error: " + std::string(curl_easy_strerror(code)) + " (" + url + ")");
}

// Leaves no pointer into this exchange's header list, body or sink on the
// handle: the next exchange, or a stray reuse, must never reach freed memory.
void clearExchangeState(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, static_cast<void*>(nullptr));
}

// The certificates and revocation lists of a PEM bundle, trusted as libcurl
// trusts an in-memory CA bundle: certificates of the bundle that are not
// roots still anchor a chain, and a chain is built from the trusted ones
// first. None when the bundle holds a malformed PEM block or nothing to
// trust.
std::unique_ptr<X509_STORE, TrustStoreDeleter> parseTrustStore(std::string_view bundle) {
    if (bundle.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    std::unique_ptr<X509_STORE, TrustStoreDeleter> store(X509_STORE_new());
    std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size())),
                                                   &BIO_free);
    if (!store || !text) return nullptr;
    auto freeInfos = [](STACK_OF(X509_INFO) * infos) { sk_X509_INFO_pop_free(infos, X509_INFO_free); };
    std::unique_ptr<STACK_OF(X509_INFO), decltype(freeInfos)> infos(
        PEM_X509_INFO_read_bio(text.get(), nullptr, nullptr, nullptr), freeInfos);
    if (!infos) return nullptr;
    int added = 0;
    for (int at = 0; at < sk_X509_INFO_num(infos.get()); ++at) {
        X509_INFO* info = sk_X509_INFO_value(infos.get(), at);
        if (info->x509 && X509_STORE_add_cert(store.get(), info->x509) != 1) return nullptr;
        if (info->crl && X509_STORE_add_crl(store.get(), info->crl) != 1) return nullptr;
        added += (info->x509 ? 1 : 0) + (info->crl ? 1 : 0);
    }
    if (added == 0) return nullptr;
    if (X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) != 1) return nullptr;
    return store;
}

// libcurl calls this for every new TLS connection of an exchange, with the
// client as its data. The handle names no CA file or folder, so the client's
// own store is all the connection trusts; libcurl loads nothing into it.
// A bundle that yields no store fails the connection as libcurl fails one
// whose CA bundle it cannot read.
CURLcode useTrustStore(CURL*, void* sslContext, void* clientData) {
    require(clientData != nullptr, "useTrustStore: no client for the connection");
    ApiClient& client = *static_cast<ApiClient*>(clientData);
    if (!client.trustStore) client.trustStore = parseTrustStore(client.caBundle);
    if (!client.trustStore) return CURLE_SSL_CACERT_BADFILE;
    // Takes a reference of its own: the store outlives the client for as long
    // as a connection made with it stays open in the handle.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), client.trustStore.get());
    return CURLE_OK;
}

// Clears the exchange's pointers from the handle when httpFetch returns.
struct ExchangeGuard {
    CURL* curl;
    explicit ExchangeGuard(CURL* handle) : curl(handle) {}
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;
    ~ExchangeGuard() { clearExchangeState(curl); }
};

// Whether a failed exchange went out on a reused connection that the server
// had closed, or closed as the request arrived, before any reply byte came:
// the mark of a kept-alive connection's end, not of a server that is down.
bool closedBeforeReply(CURL* curl, CURLcode code) {
    if (code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR && code != CURLE_GOT_NOTHING) return false;
    long connects = -1;
    long headerBytes = -1;
    if (curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK ||
        curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headerBytes) != CURLE_OK)
        return false;
    return connects == 0 && headerBytes == 0;
}

// The idle time a reply's "Keep-Alive: timeout=N, max=M" announces, when it
// carries one.
std::optional<long> announcedIdleSeconds(CURL* curl) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, "Keep-Alive", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
    std::string_view value = header->value;
    while (!value.empty()) {
        std::size_t comma = value.find(',');
        std::string_view parameter = value.substr(0, comma);
        while (!parameter.empty() && parameter.front() == ' ') parameter.remove_prefix(1);
        constexpr std::string_view name = "timeout=";
        if (parameter.size() > name.size() && curl_strnequal(parameter.data(), name.data(), name.size())) {
            long seconds = 0;
            std::string_view digits = parameter.substr(name.size());
            while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
            if (ec == std::errc() && end == digits.data() + digits.size() && seconds >= 0) return seconds;
            return std::nullopt;
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

// Discards a reply body nobody asked for; libcurl's default would write it
// to standard output.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

void CurlEasyDeleter::operator()(void* handle) const { curl_easy_cleanup(handle); }

void TrustStoreDeleter::operator()(X509_STORE* store) const { X509_STORE_free(store); }

std::string_view httpMethodName(HttpMethod method) {
    switch (method) {
        case HttpMethod::GET: return "GET";
        case HttpMethod::POST: return "POST";
        case HttpMethod::PUT: return "PUT";
        case HttpMethod::HEAD: return "HEAD";
        case HttpMethod::PATCH: return "PATCH";
        case HttpMethod::DELETE: return "DELETE";
    }
    fatal("httpMethodName: not a method");
}

bool requestRepeatable(const HttpRequest& request) {
    return request.method == HttpMethod::GET || request.method == HttpMethod::HEAD || request.repeatable;
}

std::string_view serverUrl(const Environment& env) {
    return envGet(env, "DIZUV_UDODIR_EDE").value_or(kDefaultServerUrl);
}

std::optional<std::string_view> caFilePath(const Environment& env) {
    return envGet(env, "RUZEV_IZ_IZIR");
}

SecretString bearerHeader(std::string_view accessToken) {
    SecretString line;
    line.text.reserve(22 + accessToken.size());
    line.text.append("Authorization: Bearer ");
    line.text.append(accessToken);
    return line;
}

std::string apiUrl(std::string_view baseUrl, std::string_view path) {
    std::string url;
    url.reserve(baseUrl.size() + path.size());
    url.append(baseUrl);
    url.append(path);
    return url;
}

Result<std::string> buildCaBundle(const std::string& systemBundlePath,
                                  std::optional<std::string_view> caFile) {
    std::string bundle = RIDAZ_TRY(readFileLimited(systemBundlePath, kSystemBundleLimit));
    if (caFile) {
        // The limit is inclusive: a file of exactly 1 MiB is accepted.
        std::string extra = RIDAZ_TRY(readFileLimited(std::string(*caFile), kCaFileLimit + 1));
        bundle.push_back('\n');
        bundle.append(extra);
        bundle.push_back('\n');
    }
    return bundle;
}

Result<ApiClient> apiClientInit(std::string_view baseUrl, std::optional<std::string_view> caFile,
                                std::optional<std::string_view> accessToken) {
    ApiClient client;
    client.caBundle = RIDAZ_TRY(buildCaBundle(std::string(kSystemCaBundlePath), caFile));
    if (accessToken) client.bearerLine = bearerHeader(*accessToken);
    curlGlobalInit();
    client.handle.reset(curl_easy_init());
    if (!client.handle) return fail(Error::CurlInit);
    // Without a CA file and folder of its own, and without keeping a store
    // of its own from one connection to the next, libcurl trusts exactly the
    // store useTrustStore hands each connection. A libcurl on another TLS
    // library would take that store for something else, so it makes no client.
    CURL* curl = client.handle.get();
    if (!libcurlRunsOnOpenSsl() ||
        curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<char*>(nullptr)) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr)) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &useTrustStore) != CURLE_OK)
        return fail(Error::CurlInit);
    client.userAgent = std::string(kUserAgent);
    client.baseUrl = std::string(baseUrl);
    return client;
}

void apiClientDeinit(ApiClient& client) {
    if (!client.handleLock) return;  // moved from: nothing left to release
    std::lock_guard lock(*client.handleLock);
    client.handle.reset();
    client.trustStore.reset();
    wipe(client.caBundle);
    client.bearerLine.reset();
}

Result<ApiClient> apiClientFromConfig(const Environment& env) {
    std::optional<Config> config = RIDAZ_TRY(loadConfig(env));
    if (!config || !config->device) return fail(Error::MissingDevice);
    return apiClientInit(serverUrl(env), caFilePath(env), config->device->access_token.view());
}

void apiClientSetToken(ApiClient& client, std::string_view accessToken) {
    SecretString line = bearerHeader(accessToken);
    std::lock_guard lock(*client.handleLock);
    client.bearerLine = std::move(line);
}

Result<std::int32_t> httpFetch(ApiClient& client, const std::string& url, const HttpRequest& request) {
    std::lock_guard lock(*client.handleLock);
    require(client.handle != nullptr, "httpFetch: client was released");
    CURL* curl = client.handle.get();
    HeaderList headers;
    // Declared after the list, so the handle lets go of it before it is freed.
    ExchangeGuard guard{curl};

    std::string line;
    auto append = [&](std::string_view header) {
        line.assign(header);  // libcurl wants NUL-terminated text and copies it
        curl_slist* grown = curl_slist_append(headers.list, line.c_str());
        if (grown) headers.list = grown;
        return grown != nullptr;
    };
    bool appended = true;
    for (std::size_t at = 0; appended && at <= request.headers.size(); ++at) {
        if (request.bearerAt == at && client.bearerLine) appended = append(client.bearerLine->view());
        if (appended && at < request.headers.size()) appended = append(request.headers[at]);
    }
    if (!appended) {
        wipe(line);
        return fail(Error::OutOfMemory);
    }
    wipe(line);  // a header line may have been the bearer token

    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
    };
    std::string_view method = httpMethodName(request.method);
    bool sendsBody = request.method == HttpMethod::POST || request.method == HttpMethod::PUT ||
                     request.method == HttpMethod::PATCH || request.body.has_value();
    // A GET, HEAD or DELETE without a body goes out as a plain request; the
    // others always carry a body, empty when none is given, so nothing of an
    // earlier exchange's body is ever sent again.
    set(CURLOPT_NOBODY, request.method == HttpMethod::HEAD ? 1L : 0L);
    if (sendsBody) {
        std::string_view body = request.body.value_or(std::string_view{});
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    } else if (request.method != HttpMethod::HEAD) {
        set(CURLOPT_HTTPGET, 1L);
    }
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_CUSTOMREQUEST, method.data());  // the names are NUL-terminated literals
    set(CURLOPT_HTTPHEADER, headers.list);
    ReplySink sink{request.sink, request.sinkLimit, request.secretSink};
    if (request.sink) {
        require(request.sink->size() <= request.sinkLimit, "httpFetch: the sink is already over its limit");
        set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
        set(CURLOPT_WRITEFUNCTION, &appendToSink);
    } else {
        set(CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
        set(CURLOPT_WRITEFUNCTION, &discardBody);
    }
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&client));
    set(CURLOPT_TIMEOUT_MS, client.timeoutMs);
    set(CURLOPT_USERAGENT, client.userAgent.c_str());
    // libcurl itself sends a request again, whatever its method, when a
    // reused connection ends before the reply; a request that must not
    // reach the server twice therefore never goes out on a reused one.
    bool repeatable = requestRepeatable(request);
    // The server closes an idle connection when its own clock says so, which
    // may be just as the request leaves here; half its idle time leaves room
    // for a stalled sender and for the two clocks' different starts. libcurl
    // counts whole seconds of idleness and reuses a connection idle for at
    // most the age set.
    bool reusable = repeatable;
    if (client.serverIdleSeconds) {
        long window = *client.serverIdleSeconds / 2;
        if (window == 0)
            reusable = false;
        else
            set(CURLOPT_MAXAGE_CONN, window - 1);
    }
    set(CURLOPT_FRESH_CONNECT, reusable ? 0L : 1L);
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    // libcurl's own second try runs out after a few over the handle's whole
    // life, so a long-lived client still meets a closed connection now and
    // then: a repeatable request gets its one more try here, on a new
    // connection.
    if (repeatable && !sink.overLimit && closedBeforeReply(curl, code)) {
        if (request.sink) wipe(*request.sink);
        code = curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        if (code == CURLE_OK) code = curl_easy_perform(curl);
    }
    if (sink.overLimit) {
        // Not a transport failure: the reply was refused here, by size.
        wipe(*request.sink);
        return fail(Error::StreamTooLong);
    }
    long status = 0;
    if (code == CURLE_OK) code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK) {
        if (std::optional<long> idle = announcedIdleSeconds(curl)) client.serverIdleSeconds = idle;
    }
    if (code != CURLE_OK) {
        // What arrived of a broken reply is of no use, and may hold a token.
        if (request.sink) wipe(*request.sink);
        logCurlFailure(code, url);
        return fail(Error::Curl);
    }
    return static_cast<std::int32_t>(status);
}

Result<HttpResponse> apiJsonRequest(ApiClient& client, HttpMethod method, std::string_view path,
                                    std::optional<std::string_view> body, bool withAuth,
                                    std::optional<std::size_t> replyLimit, bool repeatable) {
    std::string url = apiUrl(client.baseUrl, path);
    HttpResponse response;
    HttpRequest request;
    request.method = method;
    request.body = body;
    request.headers.push_back("Content-Type: application/json");
    if (withAuth) request.bearerAt = 1;
    request.sink = &response.body;
    request.sinkLimit = replyLimit.value_or(client.replyLimits.json);
    request.secretSink = true;
    request.repeatable = repeatable;
    response.status = RIDAZ_TRY(httpFetch(client, url, request));
    return response;
}

Result<HttpResponse> httpGet(ApiClient& client, const std::string& url, std::size_t replyLimit) {
    HttpResponse response;
    HttpRequest request;
    request.method = HttpMethod::GET;
    request.headers.push_back("Accept: */*");
    request.bearerAt = 1;
    request.sink = &response.body;
    request.sinkLimit = replyLimit;
    response.status = RIDAZ_TRY(httpFetch(client, url, request));
    return response;
}

}  // namespace ridaz
