/*
 * Carries the store files' SQL to SQLite. A caller gets a statement from prepare, chains the
 * binders over its parameters, then steps it with row or run and reads columns of the current row.
 * The binders share one counter that only moves forward, so values must be given in the order the
 * SQL lists them, and before the first step.
 */
#include "devserver/SqlQuery.hpp"

namespace ridaz::devserver {

SqlQuery& SqlQuery::text(std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a view of a temporary may
    // be bound. The length is passed because a view need not end in a NUL.
    sqlite3_bind_text(stmt, next++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

SqlQuery& SqlQuery::blob(std::string_view bytes) {
    sqlite3_bind_blob64(stmt, next++, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
}

SqlQuery& SqlQuery::integer(std::int64_t value) {
    sqlite3_bind_int64(stmt, next++, value);
    return *this;
}

SqlQuery& SqlQuery::optionalText(const std::optional<std::string>& value) {
    if (value) return text(*value);
    // An absent value still uses up its position: if the second of three is missing, the third
    // must bind at 3.
    sqlite3_bind_null(stmt, next++);
    return *this;
}

SqlQuery& SqlQuery::optionalInteger(const std::optional<std::int64_t>& value) {
    if (value) return integer(*value);
    sqlite3_bind_null(stmt, next++);
    return *this;
}

bool SqlQuery::row() { return sqlite3_step(stmt) == SQLITE_ROW; }

std::string SqlQuery::column(int at) const {
    // The text is fetched before its size because fetching may convert the value, and the size
    // must be that of the converted form.
    const unsigned char* data = sqlite3_column_text(stmt, at);
    int size = sqlite3_column_bytes(stmt, at);
    if (!data || size <= 0) return {};
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string SqlQuery::bytes(int at) const {
    const void* data = sqlite3_column_blob(stmt, at);
    int size = sqlite3_column_bytes(stmt, at);
    if (!data || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<std::string> SqlQuery::optionalColumn(int at) const {
    if (sqlite3_column_type(stmt, at) == SQLITE_NULL) return std::nullopt;
    return column(at);
}

std::int64_t SqlQuery::number(int at) const { return sqlite3_column_int64(stmt, at); }

std::optional<std::int64_t> SqlQuery::integerOrNull(int at) const {
    // SQLite reads NULL as 0 here, so only the type tells an absent number from a stored 0.
    if (sqlite3_column_type(stmt, at) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt, at);
}

Result<std::unique_ptr<SqlQuery>> prepare(DevStore& store, std::string_view sql) {
    auto query = std::make_unique<SqlQuery>();
    if (sqlite3_prepare_v2(store.db.get(), sql.data(), static_cast<int>(sql.size()), &query->stmt, nullptr) !=
        SQLITE_OK)
        return fail(Error::InputOutput);
    return query;
}

Status run(SqlQuery& query) {
    int rc = sqlite3_step(query.stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return fail(Error::InputOutput);
    return {};
}

Status exec(DevStore& store, const char* sql) {
    if (sqlite3_exec(store.db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(Error::InputOutput);
    return {};
}

}  // namespace ridaz::devserver
