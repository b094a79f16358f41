// What every area of the development server's API shares: plain answers, the
// bearer-token check, and registration of an endpoint behind the test hooks
// and the request log. Each area keeps its endpoints in a file of its own.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/Json.hpp"
#include "devserver/DevServer.hpp"

namespace ridaz::devserver {

inline constexpr std::size_t kHashLength = 64;  // hex digits of a SHA-256

// True when `text` is exactly `length` lowercase hexadecimal digits.
bool isLowerHex(std::string_view text, std::size_t length);
// True when `text` is the lowercase hex of one to `max` / 2 whole bytes.
bool isLowerHexUpTo(std::string_view text, std::size_t max);

void answer(httplib::Response& res, int status, std::string_view text);
void answerJson(httplib::Response& res, int status, std::string json);

// The request's body read as JSON; none has answered 400.
std::optional<JsonDocument> readJsonBody(const httplib::Request& req, httplib::Response& res);

// The wall clock as Unix seconds: token expiries are kept and sent so.
std::int64_t nowSeconds();

// The device a bearer token names; none has answered 401 (or 500).
std::optional<TokenOwner> authenticate(DevServerState& state, const httplib::Request& req,
                                       httplib::Response& res);

// One endpoint's handler.
using RouteHandler = void (*)(DevServerState& state, const httplib::Request& req, httplib::Response& res);

// Where an area adds its endpoints.
struct Router {
    httplib::Server& server;
    DevServerState& state;
};

// Registers a handler for a path pattern. `endpoint` is the method and the
// path ("PUT /v1/index"): the method picks the verb, and the whole name is
// what the test hooks are keyed by.
void addRoute(Router& router, const std::string& pattern, std::string endpoint, RouteHandler handler);

// The areas of the API.
void addVaultRoutes(Router& router);  // index, blobs, sync head, share-key publication
void addAuthRoutes(Router& router);   // accounts, devices, sessions, recovery records
void addLinkRoutes(Router& router);   // the device-link relay
void addShareRoutes(Router& router);  // share-key look-up, shares, grants, incoming shares

}  // namespace ridaz::devserver
