// Prepared statements and transactions over the development server's store,
// shared by every store file so each reads and binds columns the same way.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"
#include "devserver/DevStore.hpp"

namespace ridaz::devserver {

// One prepared statement, finalised when it goes; parameters bind in order.
struct SqlQuery {
    sqlite3_stmt* stmt = nullptr;
    int next = 1;  // the next parameter to bind

    SqlQuery() = default;
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;
    ~SqlQuery() { sqlite3_finalize(stmt); }

    SqlQuery& text(std::string_view value);
    // Bound as a blob so the bytes come back exactly as given, NULs and all.
    SqlQuery& blob(std::string_view bytes);
    SqlQuery& integer(std::int64_t value);
    SqlQuery& optionalText(const std::optional<std::string>& value);
    SqlQuery& optionalInteger(const std::optional<std::int64_t>& value);

    // Steps once; true when that gave a row.
    bool row();

    std::string column(int at) const;  // as text; a NULL reads as empty
    // The raw bytes, with no conversion to text: for blob columns.
    std::string bytes(int at) const;
    std::optional<std::string> optionalColumn(int at) const;
    std::int64_t number(int at) const;
    std::optional<std::int64_t> integerOrNull(int at) const;
};

Result<std::unique_ptr<SqlQuery>> prepare(DevStore& store, std::string_view sql);

// Runs a statement whose rows, if any, are not wanted.
Status run(SqlQuery& query);

// Runs SQL text with no parameters (a schema, or transaction control).
Status exec(DevStore& store, const char* sql);

// Runs `body` (returning a Result or Status) inside a transaction that
// commits only when it succeeds. A failed commit is rolled back too, so the
// connection never stays inside a half-finished transaction.
template <class Body>
auto inTransaction(DevStore& store, Body&& body) -> decltype(body()) {
    RIDAZ_TRY(exec(store, "BEGIN IMMEDIATE"));
    auto result = body();
    if (!result) {
        (void)exec(store, "ROLLBACK");
        return result;
    }
    if (!exec(store, "COMMIT")) {
        (void)exec(store, "ROLLBACK");
        return fail(Error::InputOutput);
    }
    return result;
}

}  // namespace ridaz::devserver
