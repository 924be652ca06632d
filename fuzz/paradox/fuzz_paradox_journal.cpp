// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds planted or damaged journals to recovery: each input, sealed with the trailer and
// checksum a complete journal carries (so the fuzzer reaches past the checksum) and followed
// by a lease (the input's last bytes, as many as its first byte says), lies beside
// a small keyed table and its index, which are put back before every input. Recovery must
// end in a rollback or a clean pdx::Error, and may write only the table's own files: a file
// outside the scratch directory's table (a canary beside it) must never change.

#include "Journal.h"
#include "Paradox.h"

#include <algorithm>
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

const Bytes kCanary = {'k', 'e', 'e', 'p'};

const Scratch& scratch()
{
    static const Scratch s = [] {
        Scratch s;
        char shm[] = "/dev/shm/fuzz-pdxjournal-XXXXXX";
        char tmp[] = "/tmp/fuzz-pdxjournal-XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (!made)
            made = ::mkdtemp(tmp);
        s.dir = made ? made : "/tmp";
        if (made) {
            static char removeAtExit[64];
            std::snprintf(removeAtExit, sizeof removeAtExit, "%s", made);
            std::atexit([] {
                std::error_code ec;
                fs::remove_all(removeAtExit, ec);
            });
        }
        fs::create_directories(s.dir + "/t");
        pdx::TableSpec spec;
        spec.blockSizeKb = 1;
        spec.keyFields = 1;
        spec.fields = {{"Name", pdx::FieldType::Alpha, 40}, {"N", pdx::FieldType::Long, 0}};
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (int i = 0; i < 60; ++i)
            rows.push_back({"K" + std::to_string(1000 + i), std::to_string(i)});
        pdx::createTableWithRows(s.dir + "/t/T.DB", spec, rows);
        s.db = readAll(s.dir + "/t/T.DB");
        s.px = readAll(s.dir + "/t/T.PX");
        return s;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Scratch& s = scratch();
    const std::string table = s.dir + "/t/T.DB";
    writeAll(table, s.db);
    writeAll(s.dir + "/t/T.PX", s.px);
    writeAll(s.dir + "/canary", kCanary);
    // The first byte says how many of the last bytes follow the trailer, where the writer's
    // lease lies.
    std::size_t tail = 0;
    if (size > 0) {
        tail = std::min<std::size_t>(data[0], size - 1);
        ++data;
        --size;
    }
    Bytes j(data, data + (size - tail));
    const Bytes lease(data + (size - tail), data + size);
    std::uint64_t h = 1469598103934665603ULL;
    for (auto b : j) {
        h ^= b;
        h *= 1099511628211ULL;
    }
    for (char c : std::string("COMMITOK"))
        j.push_back(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 8; ++i)
        j.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
    j.insert(j.end(), lease.begin(), lease.end());
    writeAll(pdx::detail::journalPathFor(table), j);
    try {
        pdx::detail::recoverTableLocked(table);
    } catch (const pdx::Error&) {
    }
    if (readAll(s.dir + "/canary") != kCanary)
        std::abort(); // a journal made us write outside its table
    std::error_code ec;
    fs::remove(pdx::detail::journalPathFor(table), ec);
    return 0;
}
