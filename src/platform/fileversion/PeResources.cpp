// SPDX-License-Identifier: GPL-3.0-or-later
// The version resource of a PE32 or PE32+ image: the fixed file information of resource type 16
// (RT_VERSION), name 1, preferably language neutral, then US English, then the first language
// the directory lists.
#include "Readers.h"

#include <algorithm>
#include <array>
#include <vector>

namespace rw::fileversion {

namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVersionName = 1;
constexpr std::uint32_t kLangNeutral = 0x0000;
constexpr std::uint32_t kLangUsEnglish = 0x0409;
constexpr std::size_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kHighBit = 0x80000000u;

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawPointer = 0;
};

struct DirEntry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
    bool isId() const { return (name & kHighBit) == 0; }
    bool isDirectory() const { return (target & kHighBit) != 0; }
    std::uint32_t offset() const { return target & ~kHighBit; }
};

class PeImage {
public:
    explicit PeImage(const ByteSource& src) : m_src(src) {}

    bool load(std::uint64_t peHeader);
    std::optional<FileVersion> version();

private:
    // Maps [rva, rva + n) to a file offset; only bytes backed by a section's raw data count,
    // the zero fill behind a section's raw size is not in the file.
    std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t n) const;
    bool readDirectory(std::uint32_t relOffset, std::vector<DirEntry>& entries);
    std::optional<FileVersion> versionFromDataEntry(std::uint32_t relOffset);

    const ByteSource& m_src;
    std::vector<Section> m_sections;
    std::uint32_t m_resourceRva = 0;
    std::uint32_t m_resourceSize = 0;
    std::vector<std::uint32_t> m_visitedDirectories;
};

bool PeImage::load(std::uint64_t peHeader)
{
    // COFF file header behind the 4-byte signature: Machine, NumberOfSections, TimeDateStamp,
    // PointerToSymbolTable, NumberOfSymbols, SizeOfOptionalHeader, Characteristics.
    const std::uint64_t coff = peHeader + 4;
    std::array<std::uint8_t, 20> fileHeader{};
    if (!m_src.read(coff, fileHeader.data(), fileHeader.size()))
        return false;
    const std::uint16_t sectionCount = le16(fileHeader.data() + 2);
    const std::uint16_t optionalSize = le16(fileHeader.data() + 16);

    const std::uint64_t optional = coff + fileHeader.size();
    std::uint16_t magic = 0;
    if (!m_src.u16le(optional, magic))
        return false;
    // PE32 and PE32+ differ only in where NumberOfRvaAndSizes and the data directories sit.
    std::uint32_t rvaCountOffset = 0;
    if (magic == 0x10B)
        rvaCountOffset = 92;
    else if (magic == 0x20B)
        rvaCountOffset = 108;
    else
        return false;
    const std::uint32_t directoryOffset =
        rvaCountOffset + 4 + static_cast<std::uint32_t>(kResourceDirectoryIndex) * 8;
    std::uint32_t rvaCount = 0;
    // The resource entry exists only when both the declared optional-header size and the
    // directory count reach it; what lies beyond SizeOfOptionalHeader is the section table.
    if (optionalSize < directoryOffset + 8 || !m_src.u32le(optional + rvaCountOffset, rvaCount) ||
        rvaCount <= kResourceDirectoryIndex)
        return false;
    if (!m_src.u32le(optional + directoryOffset, m_resourceRva) ||
        !m_src.u32le(optional + directoryOffset + 4, m_resourceSize))
        return false;
    if (m_resourceRva == 0 || m_resourceSize == 0)
        return false;

    // The section count is a 16-bit field, and every header must be in the file, so the table
    // read here is at most 65,535 * 40 bytes and never more than the file holds.
    const std::uint64_t table = optional + optionalSize;
    if (std::uint64_t(sectionCount) * 40 > m_src.size())
        return false;
    m_sections.reserve(sectionCount);
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        std::array<std::uint8_t, 40> h{};
        if (!m_src.read(table + std::uint64_t(i) * 40, h.data(), h.size()))
            return false;
        m_sections.push_back(
            {le32(h.data() + 12), le32(h.data() + 8), le32(h.data() + 16), le32(h.data() + 20)});
    }
    return true;
}

std::optional<std::uint64_t> PeImage::fileOffset(std::uint64_t rva, std::uint64_t n) const
{
    for (const Section& s : m_sections) {
        // Linkers may leave VirtualSize 0 in old images; the raw size then tells the extent.
        const std::uint64_t extent = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
        if (rva < s.virtualAddress || rva - s.virtualAddress >= extent)
            continue;
        const std::uint64_t inSection = rva - s.virtualAddress;
        if (inSection + n > std::min<std::uint64_t>(extent, s.rawSize))
            return std::nullopt;
        return std::uint64_t(s.rawPointer) + inSection;
    }
    return std::nullopt;
}

bool PeImage::readDirectory(std::uint32_t relOffset, std::vector<DirEntry>& entries)
{
    // The walk goes exactly three levels down from the root, so a directory that points back
    // at itself or an ancestor cannot loop; a revisited directory is still refused as damage.
    if (std::find(m_visitedDirectories.begin(), m_visitedDirectories.end(), relOffset) !=
        m_visitedDirectories.end())
        return false;
    m_visitedDirectories.push_back(relOffset);

    // IMAGE_RESOURCE_DIRECTORY: 16 bytes, the counts of named and of ID entries at 12 and 14,
    // followed by the 8-byte entries. Both counts are 16-bit, and the entries must lie inside
    // the resource data that the data directory declares, which bounds the list.
    std::array<std::uint8_t, 16> header{};
    const auto at = fileOffset(std::uint64_t(m_resourceRva) + relOffset, header.size());
    if (relOffset >= m_resourceSize || !at || !m_src.read(*at, header.data(), header.size()))
        return false;
    const std::uint64_t count = std::uint64_t(le16(header.data() + 12)) + le16(header.data() + 14);
    const std::uint64_t bytes = count * 8;
    if (std::uint64_t(relOffset) + header.size() + bytes > m_resourceSize)
        return false;
    const auto list = fileOffset(std::uint64_t(m_resourceRva) + relOffset + 16, bytes);
    if (!list)
        return false;
    std::vector<std::uint8_t> raw(bytes);
    if (!m_src.read(*list, raw.data(), raw.size()))
        return false;
    entries.clear();
    for (std::uint64_t i = 0; i < count; ++i)
        entries.push_back({le32(raw.data() + 8 * i), le32(raw.data() + 8 * i + 4)});
    return true;
}

const DirEntry* findId(const std::vector<DirEntry>& entries, std::uint32_t id)
{
    for (const DirEntry& e : entries)
        if (e.isId() && e.name == id)
            return &e;
    return nullptr;
}

std::optional<FileVersion> PeImage::versionFromDataEntry(std::uint32_t relOffset)
{
    // IMAGE_RESOURCE_DATA_ENTRY: OffsetToData (an RVA, unlike the directory offsets), Size,
    // CodePage, Reserved.
    std::array<std::uint8_t, 16> entry{};
    if (std::uint64_t(relOffset) + entry.size() > m_resourceSize)
        return std::nullopt;
    const auto at = fileOffset(std::uint64_t(m_resourceRva) + relOffset, entry.size());
    if (!at || !m_src.read(*at, entry.data(), entry.size()))
        return std::nullopt;
    const std::uint32_t dataRva = le32(entry.data());
    const std::uint32_t dataSize = le32(entry.data() + 4);
    const auto data = fileOffset(dataRva, dataSize);
    if (!data)
        return std::nullopt;
    return versionFromRecord(m_src, *data, dataSize, true);
}

std::optional<FileVersion> PeImage::version()
{
    std::vector<DirEntry> types;
    if (!readDirectory(0, types))
        return std::nullopt;
    const DirEntry* type = findId(types, kRtVersion);
    if (!type || !type->isDirectory())
        return std::nullopt;

    std::vector<DirEntry> names;
    if (!readDirectory(type->offset(), names))
        return std::nullopt;
    const DirEntry* name = findId(names, kVersionName);
    if (!name || !name->isDirectory())
        return std::nullopt;

    std::vector<DirEntry> languages;
    if (!readDirectory(name->offset(), languages))
        return std::nullopt;
    // Candidates in order of preference; a damaged one gives way to the next rather than
    // hiding an intact resource in another language.
    std::vector<const DirEntry*> order;
    for (std::uint32_t lang : {kLangNeutral, kLangUsEnglish})
        if (const DirEntry* e = findId(languages, lang))
            order.push_back(e);
    for (const DirEntry& e : languages)
        if (std::find(order.begin(), order.end(), &e) == order.end())
            order.push_back(&e);
    for (const DirEntry* e : order) {
        // The language level holds data entries; a further directory here is damage.
        if (e->isDirectory())
            continue;
        if (auto v = versionFromDataEntry(e->offset()))
            return v;
    }
    return std::nullopt;
}

} // namespace

std::optional<FileVersion> versionFromPe(const ByteSource& src, std::uint64_t peHeader)
{
    PeImage image(src);
    if (!image.load(peHeader))
        return std::nullopt;
    return image.version();
}

} // namespace rw::fileversion
