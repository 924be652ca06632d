// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the table reader as a .DB file: header, field descriptors, block
// chain, every record and field, the structural check. Any outcome but a clean pdx::Error
// (a crash, a hang, an allocation out of bounds) is a finding.

#include "Blob.h"
#include "FieldCodec.h"
#include "Order.h"
#include "Paradox.h"
#include "TableFile.h"
#include "Verify.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string scratchFile()
{
    static const std::string path = [] {
        // A memory-backed directory where there is one: the file is rewritten for every input.
        char shm[] = "/dev/shm/fuzz-paradox-XXXXXX";
        char tmp[] = "/tmp/fuzz-paradox-XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (!made)
            made = ::mkdtemp(tmp);
        std::string d = made ? made : "/tmp";
        return d + "/FUZZ.DB";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        pdx::detail::TableFile t(path, {"kwolbe"});
        std::vector<std::uint8_t> records;
        std::vector<pdx::detail::RowLoc> locs;
        t.readRecords(records, locs);
        const auto& h = t.header();
        const auto rs = static_cast<std::size_t>(h.recordSize);
        for (std::size_t r = 0; r < locs.size(); ++r)
            for (const auto& f : h.fields) {
                const std::uint8_t* v = &records[r * rs + static_cast<std::size_t>(f.offset)];
                if (pdx::detail::isBlobType(f.type))
                    (void)pdx::detail::blobRef(f, v);
                else
                    (void)pdx::detail::fieldText(f, v, t.codePage());
            }
        if (!h.fields.empty())
            (void)pdx::detail::rowOrder(t, 0, records, locs.size());
        // The streamed read (dump's) yields the same records in the same order.
        std::size_t streamed = 0;
        t.forEachRecordBlock([&](const std::uint8_t* block, int count) {
            const std::size_t n = static_cast<std::size_t>(count) * rs;
            if (streamed + n > records.size() ||
                std::memcmp(block, records.data() + streamed, n) != 0)
                __builtin_trap();
            streamed += n;
        });
        if (streamed != records.size())
            __builtin_trap();
    } catch (const pdx::Error&) {
    }
    (void)pdx::detail::verifyTable(path, {"kwolbe"});
    return 0;
}
