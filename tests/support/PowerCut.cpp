// SPDX-License-Identifier: GPL-3.0-or-later
#include "PowerCut.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace rwtest {

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kSector = 512;

Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Applies a write or truncation; keep(sector) chooses which of a write's 512-byte sectors
// (by their place in the file) reach the disk. A torn write still makes the file as long as
// the whole write would (its size went out, its data did not): what it left out reads as
// before, or as zeros past the old end.
template <typename Keep> void apply(Bytes& b, const DiskOp& op, Keep keep)
{
    if (op.kind == DiskOp::Kind::Truncate) {
        b.resize(static_cast<std::size_t>(op.offset), 0);
        return;
    }
    const std::size_t end = static_cast<std::size_t>(op.offset) + op.bytes.size();
    if (b.size() < end)
        b.resize(end, 0);
    for (std::size_t i = 0; i < op.bytes.size(); ++i) {
        const std::uint64_t at = op.offset + i;
        if (keep(at / kSector))
            b[static_cast<std::size_t>(at)] = op.bytes[i];
    }
}

void applyWhole(Bytes& b, const DiskOp& op)
{
    apply(b, op, [](std::uint64_t) { return true; });
}

struct FileModel {
    Bytes durable;
    std::vector<DiskOp> pending;
};

// What each file may hold after a power cut: first nothing of its unsynced writes, then all
// of them, then the other orders and tears. Distinct contents only.
std::vector<Bytes> fileVariants(const FileModel& f)
{
    std::vector<Bytes> out;
    // Byte strings as keys: GCC 12 at -O3 warns falsely about comparing byte vectors.
    std::set<std::string> seen;
    auto add = [&](Bytes b) {
        if (seen.insert(std::string(b.begin(), b.end())).second)
            out.push_back(std::move(b));
    };
    const std::size_t m = f.pending.size();
    auto build = [&](auto pick) {
        Bytes b = f.durable;
        for (std::size_t i = 0; i < m; ++i)
            pick(b, i);
        return b;
    };
    add(f.durable);
    add(build([&](Bytes& b, std::size_t i) { applyWhole(b, f.pending[i]); }));
    for (std::size_t k = 1; k < m; ++k) // in order, up to k
        add(build([&](Bytes& b, std::size_t i) {
            if (i < k)
                applyWhole(b, f.pending[i]);
        }));
    for (std::size_t only = 0; m > 1 && only < m; ++only) { // reordered: one alone, or one lost
        add(build([&](Bytes& b, std::size_t i) {
            if (i == only)
                applyWhole(b, f.pending[i]);
        }));
        add(build([&](Bytes& b, std::size_t i) {
            if (i != only)
                applyWhole(b, f.pending[i]);
        }));
    }
    for (std::size_t torn = 0; torn < m; ++torn) {
        if (f.pending[torn].kind != DiskOp::Kind::Write)
            continue;
        const std::uint64_t first = f.pending[torn].offset / kSector;
        // Its first sector only; every other sector; none of its data but its size.
        for (int how = 0; how < 3; ++how)
            add(build([&](Bytes& b, std::size_t i) {
                if (i != torn) {
                    applyWhole(b, f.pending[i]);
                    return;
                }
                apply(b, f.pending[i], [&](std::uint64_t s) {
                    return how == 0 ? s == first : how == 1 ? (s - first) % 2 == 0 : false;
                });
            }));
    }
    return out;
}

} // namespace

PowerCutModel::PowerCutModel(const fs::path& dir) : m_dir(dir)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            m_before[e.path().filename().string()] = readFile(e.path());
}

void PowerCutModel::record(DiskOp::Kind kind, const std::string& path, const std::string& target,
                           std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    const fs::path p(path);
    std::error_code ec;
    if (kind == DiskOp::Kind::SyncDir) {
        if (fs::equivalent(p, m_dir, ec))
            m_ops.push_back({kind, {}, {}, 0, {}});
        return;
    }
    if (!fs::equivalent(p.parent_path().empty() ? fs::path(".") : p.parent_path(), m_dir, ec))
        return;
    m_ops.push_back(
        {kind, p.filename().string(), fs::path(target).filename().string(), offset, bytes});
}

std::vector<DiskState> PowerCutModel::statesAt(std::size_t cut) const
{
    // Replays the first cut operations: files by identity, the names on disk and in memory.
    std::vector<FileModel> files;
    std::map<std::string, std::size_t> durableDir, liveDir;
    struct DirOp {
        bool add;
        std::string name;
        std::size_t id;
    };
    std::vector<DirOp> pendingDir;
    for (const auto& [name, bytes] : m_before) {
        durableDir[name] = liveDir[name] = files.size();
        files.push_back({bytes, {}});
    }
    for (std::size_t k = 0; k < cut && k < m_ops.size(); ++k) {
        const DiskOp& op = m_ops[k];
        auto live = liveDir.find(op.name);
        switch (op.kind) {
        case DiskOp::Kind::Create:
            liveDir[op.name] = files.size();
            pendingDir.push_back({true, op.name, files.size()});
            files.push_back({});
            break;
        case DiskOp::Kind::Write:
        case DiskOp::Kind::Truncate:
            if (live != liveDir.end())
                files[live->second].pending.push_back(op);
            break;
        case DiskOp::Kind::Sync:
            if (live != liveDir.end()) {
                FileModel& f = files[live->second];
                for (const auto& w : f.pending)
                    applyWhole(f.durable, w);
                f.pending.clear();
            }
            break;
        case DiskOp::Kind::SyncDir:
            durableDir = liveDir;
            pendingDir.clear();
            break;
        case DiskOp::Kind::Link:
            if (live != liveDir.end()) {
                liveDir[op.target] = live->second;
                pendingDir.push_back({true, op.target, live->second});
            }
            break;
        case DiskOp::Kind::Remove:
            if (live != liveDir.end()) {
                liveDir.erase(live);
                pendingDir.push_back({false, op.name, 0});
            }
            break;
        }
    }

    // The names: none, all, each alone or each left out of the unsynced directory changes.
    std::vector<std::map<std::string, std::size_t>> dirs;
    auto dirWith = [&](auto chosen) {
        auto d = durableDir;
        for (std::size_t i = 0; i < pendingDir.size(); ++i) {
            if (!chosen(i))
                continue;
            if (pendingDir[i].add)
                d[pendingDir[i].name] = pendingDir[i].id;
            else
                d.erase(pendingDir[i].name);
        }
        if (std::find(dirs.begin(), dirs.end(), d) == dirs.end())
            dirs.push_back(std::move(d));
    };
    dirWith([](std::size_t) { return false; });
    dirWith([](std::size_t) { return true; });
    for (std::size_t j = 0; pendingDir.size() > 1 && j < pendingDir.size(); ++j) {
        dirWith([j](std::size_t i) { return i == j; });
        dirWith([j](std::size_t i) { return i != j; });
    }

    std::vector<std::vector<Bytes>> variants(files.size());
    for (std::size_t id = 0; id < files.size(); ++id)
        variants[id] = fileVariants(files[id]);

    std::set<std::string> seen;
    std::vector<DiskState> out;
    // One key per state: each name with its contents' length and bytes.
    auto keyOf = [](const DiskState& s) {
        std::string key;
        for (const auto& [name, bytes] : s) {
            key += name;
            key += '\0';
            key += std::to_string(bytes.size());
            key += '\0';
            key.append(bytes.begin(), bytes.end());
        }
        return key;
    };
    for (const auto& d : dirs) {
        std::set<std::size_t> ids;
        for (const auto& [name, id] : d)
            ids.insert(id);
        // pick(id): which variant each file takes.
        auto emit = [&](auto pick) {
            DiskState s;
            for (const auto& [name, id] : d) {
                const auto& v = variants[id];
                s[name] = v[std::min(pick(id), v.size() - 1)];
            }
            if (seen.insert(keyOf(s)).second)
                out.push_back(std::move(s));
        };
        std::size_t most = 0;
        for (std::size_t id : ids)
            most = std::max(most, variants[id].size());
        for (std::size_t v = 0; v < most; ++v) // every file the same kind of loss
            emit([v](std::size_t) { return v; });
        for (std::size_t one : ids) // one file on its own, the others with none or all
            for (std::size_t v = 0; v < variants[one].size(); ++v)
                for (std::size_t others : {std::size_t{0}, std::size_t{1}})
                    emit([=](std::size_t id) { return id == one ? v : others; });
    }
    return out;
}

void PowerCutModel::write(const DiskState& state, const fs::path& dir)
{
    std::vector<fs::path> old;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            old.push_back(e.path());
    for (const auto& p : old)
        fs::remove(p);
    for (const auto& [name, bytes] : state) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace rwtest
