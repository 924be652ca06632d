// SPDX-License-Identifier: GPL-3.0-or-later
// The text format reader on arbitrary bytes: it either loads or refuses with its error, and
// whatever it loads is written and read back to the same fields and rows.
#include "CsvFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mt::CsvFormat format;
    mt::MemTable table;
    try {
        format.load(table, text);
    } catch (const mt::MemTableError&) {
        return 0;
    }
    mt::MemTable again;
    format.load(again, format.save(table));
    if (again.rows() != table.rows() || again.fields().size() != table.fields().size())
        std::abort();
    return 0;
}
