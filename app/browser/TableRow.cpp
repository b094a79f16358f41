#include "app/browser/TableRow.hpp"

#include <new>

namespace ridaz {

void appendRow(std::vector<TableRow>& rows, const TableRow& row) {
    try {
        if (rows.size() == rows.capacity()) {
            const std::size_t needed = rows.size() + 1;
            rows.reserve(needed + needed / 2 + 1);
        }
        rows.push_back(row);
    } catch (const std::bad_alloc&) {
        // A row the table cannot hold is left out; the others still show.
    }
}

}  // namespace ridaz
