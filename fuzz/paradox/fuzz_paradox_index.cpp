// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds damaged primary indexes to the keyed writer and the index check: a sound keyed table
// with an index of three levels is built once; each input is laid over that index file as an
// exclusive-or mask (bytes past its end are appended), so the fuzzer works on indexes that are
// nearly right. Then the index is checked, a row inserted and a row deleted. Any outcome but
// a clean pdx::Error (a crash, a hang, an allocation out of bounds) is a finding.

#include "KeyedWrite.h"
#include "Paradox.h"
#include "TableFile.h"
#include "Verify.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Scratch {
    std::string dir;
    Bytes db, px;
    Bytes firstRecord;
};

Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const Bytes& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

const Scratch& scratch()
{
    static const Scratch s = [] {
        Scratch s;
        char shm[] = "/dev/shm/fuzz-pdxindex-XXXXXX";
        char tmp[] = "/tmp/fuzz-pdxindex-XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (!made)
            made = ::mkdtemp(tmp);
        s.dir = made ? made : "/tmp";
        if (made) {
            // Kept in plain storage: the handler runs after function-local statics are gone.
            static char removeAtExit[64];
            std::snprintf(removeAtExit, sizeof removeAtExit, "%s", made);
            std::atexit([] {
                std::error_code ec;
                fs::remove_all(removeAtExit, ec);
            });
        }
        fs::create_directories(s.dir + "/priv");
        fs::create_directories(s.dir + "/net");
        pdx::TableSpec spec;
        spec.blockSizeKb = 1;
        spec.keyFields = 1;
        spec.fields = {{"Name", pdx::FieldType::Alpha, 160}, {"N", pdx::FieldType::Long, 0}};
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (int i = 0; i < 120; ++i)
            rows.push_back({"K" + std::to_string(1000 + 2 * i), std::to_string(i)});
        pdx::createTableWithRows(s.dir + "/T.DB", spec, rows);
        s.db = readAll(s.dir + "/T.DB");
        s.px = readAll(s.dir + "/T.PX");
        pdx::detail::TableFile t(s.dir + "/T.DB", {});
        Bytes records;
        std::vector<pdx::detail::RowLoc> locs;
        t.readRecords(records, locs);
        s.firstRecord.assign(records.begin(), records.begin() + t.header().recordSize);
        return s;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Scratch& s = scratch();
    Bytes px = s.px;
    for (std::size_t i = 0; i < size; ++i) {
        if (i < px.size())
            px[i] ^= data[i];
        else
            px.push_back(data[i]);
    }
    const std::string db = s.dir + "/T.DB";
    writeAll(db, s.db);
    writeAll(s.dir + "/T.PX", px);
    (void)pdx::detail::verifyTable(db, {});
    const pdx::detail::WriteContext ctx{s.dir + "/priv", s.dir + "/net", {}};
    try {
        Bytes row(s.firstRecord.size(), 0);
        const char key[] = "K1101";
        std::copy(key, key + 5, row.begin());
        pdx::detail::keyedInsert(ctx, db, row);
    } catch (const pdx::Error&) {
    }
    try {
        pdx::detail::keyedDelete(ctx, db, pdx::detail::RowLoc{1, 0}, s.firstRecord);
    } catch (const pdx::Error&) {
    }
    (void)pdx::detail::verifyTable(db, {});
    return 0;
}
