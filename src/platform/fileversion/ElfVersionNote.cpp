// SPDX-License-Identifier: GPL-3.0-or-later
// The version note of an ELF file of ours: a note with owner "Rechtewart" and type 1 whose
// descriptor is a fixed file information record (little-endian, as on Windows, whatever the
// byte order of the ELF file). It sits in the allocated note section ".note.rechtewart", which
// the linker also places in a PT_NOTE segment, so it is found through the section headers and,
// when a strip tool removed those, through the program headers.
#include "Readers.h"

#include <array>
#include <cstring>

namespace rw::fileversion {

namespace {

constexpr std::uint32_t kShtNote = 7;
constexpr std::uint32_t kPtNote = 4;
constexpr std::uint16_t kShnXindex = 0xFFFF;
constexpr std::size_t kNoteHeaderSize = 12;

class ElfImage {
public:
    explicit ElfImage(const ByteSource& src) : m_src(src) {}

    bool load();
    std::optional<FileVersion> fromSections() const;
    std::optional<FileVersion> fromSegments() const;

private:
    struct Region {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint64_t align = 0;
    };

    std::uint16_t u16(const std::uint8_t* p) const { return m_little ? le16(p) : be16(p); }
    std::uint32_t u32(const std::uint8_t* p) const { return m_little ? le32(p) : be32(p); }
    std::uint64_t u64(const std::uint8_t* p) const { return m_little ? le64(p) : be64(p); }
    // An address-sized field: 32 bits in ELF32, 64 bits in ELF64.
    std::uint64_t word(const std::uint8_t* p) const { return m_64 ? u64(p) : u32(p); }

    struct SectionHeader {
        std::uint32_t name = 0;
        std::uint32_t type = 0;
        std::uint32_t link = 0;
        Region region;
    };
    bool section(std::uint64_t index, SectionHeader& out) const;
    bool nameIs(const SectionHeader& strtab, std::uint32_t name, const char* wanted) const;
    std::optional<FileVersion> scanNotes(const Region& region) const;

    const ByteSource& m_src;
    bool m_64 = false;
    bool m_little = true;
    std::uint64_t m_phoff = 0, m_shoff = 0;
    std::uint16_t m_phentsize = 0, m_phnum = 0, m_shentsize = 0, m_shnum = 0, m_shstrndx = 0;
};

bool ElfImage::load()
{
    std::array<std::uint8_t, 64> h{};
    if (!m_src.read(0, h.data(), 16) || std::memcmp(h.data(),
                                                    "\x7F"
                                                    "ELF",
                                                    4) != 0)
        return false;
    if (h[4] != 1 && h[4] != 2)
        return false;
    if (h[5] != 1 && h[5] != 2)
        return false;
    m_64 = h[4] == 2;
    m_little = h[5] == 1;
    if (!m_src.read(0, h.data(), m_64 ? 64 : 52))
        return false;
    if (m_64) {
        m_phoff = u64(&h[32]);
        m_shoff = u64(&h[40]);
        m_phentsize = u16(&h[54]);
        m_phnum = u16(&h[56]);
        m_shentsize = u16(&h[58]);
        m_shnum = u16(&h[60]);
        m_shstrndx = u16(&h[62]);
    } else {
        m_phoff = u32(&h[28]);
        m_shoff = u32(&h[32]);
        m_phentsize = u16(&h[42]);
        m_phnum = u16(&h[44]);
        m_shentsize = u16(&h[46]);
        m_shnum = u16(&h[48]);
        m_shstrndx = u16(&h[50]);
    }
    return true;
}

bool ElfImage::section(std::uint64_t index, SectionHeader& out) const
{
    // The fields read here end at 40 (ELF32) or 48 (ELF64) bytes of the header; a smaller
    // declared entry size would make entries overlap.
    const std::size_t need = m_64 ? 64 : 40;
    if (m_shentsize < need)
        return false;
    std::array<std::uint8_t, 64> h{};
    if (!m_src.read(m_shoff + index * m_shentsize, h.data(), need))
        return false;
    out.name = u32(&h[0]);
    out.type = u32(&h[4]);
    if (m_64) {
        out.region = {u64(&h[24]), u64(&h[32]), u64(&h[48])};
        out.link = u32(&h[40]);
    } else {
        out.region = {u32(&h[16]), u32(&h[20]), u32(&h[32])};
        out.link = u32(&h[24]);
    }
    return true;
}

bool ElfImage::nameIs(const SectionHeader& strtab, std::uint32_t name, const char* wanted) const
{
    // Compare the wanted name with its terminator; the bytes must lie in the string table.
    const std::size_t n = std::strlen(wanted) + 1;
    if (name >= strtab.region.size || n > strtab.region.size - name)
        return false;
    std::array<char, 64> buf{};
    if (n > buf.size() || !m_src.read(strtab.region.offset + name, buf.data(), n))
        return false;
    return std::memcmp(buf.data(), wanted, n) == 0;
}

std::optional<FileVersion> ElfImage::fromSections() const
{
    // Beyond the file nothing can be read; keeping the base inside it also keeps the sums
    // of base and index below from wrapping.
    if (m_shoff == 0 || m_shoff > m_src.size())
        return std::nullopt;
    SectionHeader first;
    std::uint64_t count = m_shnum;
    std::uint64_t strndx = m_shstrndx;
    // With more sections than the 16-bit header fields hold, section 0 carries the real count
    // (sh_size) and string table index (sh_link).
    if (count == 0 || strndx == kShnXindex) {
        if (!section(0, first))
            return std::nullopt;
        if (count == 0)
            count = first.region.size;
        if (strndx == kShnXindex)
            strndx = first.link;
    }
    // Every header must be in the file, which bounds the loop by the file size even when the
    // count came from the 64-bit field of section 0.
    if (count == 0 || m_shentsize == 0 || count > m_src.size() / m_shentsize || strndx >= count)
        return std::nullopt;
    SectionHeader strtab;
    if (!section(strndx, strtab))
        return std::nullopt;
    for (std::uint64_t i = 1; i < count; ++i) {
        SectionHeader s;
        if (!section(i, s))
            return std::nullopt;
        if (s.type == kShtNote && nameIs(strtab, s.name, kVersionNoteSection))
            return scanNotes(s.region);
    }
    return std::nullopt;
}

std::optional<FileVersion> ElfImage::fromSegments() const
{
    // p_type at 0, then p_offset, p_filesz, p_align at their class-specific places.
    const std::size_t need = m_64 ? 56 : 32;
    if (m_phoff == 0 || m_phoff > m_src.size() || m_phentsize < need)
        return std::nullopt;
    // The count is a 16-bit field (0xFFFF only marks an overflow kept in section 0; reading up
    // to that many headers is still bounded by the file).
    for (std::uint64_t i = 0; i < m_phnum; ++i) {
        std::array<std::uint8_t, 56> h{};
        if (!m_src.read(m_phoff + i * m_phentsize, h.data(), need))
            return std::nullopt;
        if (u32(&h[0]) != kPtNote)
            continue;
        const Region r = m_64 ? Region{u64(&h[8]), u64(&h[32]), u64(&h[48])}
                              : Region{u32(&h[4]), u32(&h[16]), u32(&h[28])};
        if (auto v = scanNotes(r))
            return v;
    }
    return std::nullopt;
}

std::optional<FileVersion> ElfImage::scanNotes(const Region& region) const
{
    // Notes are padded to 4 bytes, or to 8 in regions aligned to 8 (as property notes are).
    const std::uint64_t pad = region.align == 8 ? 8 : 4;
    const auto padded = [pad](std::uint64_t n) { return (n + pad - 1) / pad * pad; };
    // The region may not reach past the file, so each step below reads real bytes and moves
    // forward by at least a note header: at most size / 12 steps.
    if (region.offset > m_src.size() || region.size > m_src.size() - region.offset)
        return std::nullopt;
    const std::uint64_t end = region.offset + region.size;
    const std::size_t ownerSize = std::strlen(kVersionNoteOwner) + 1;
    std::uint64_t pos = region.offset;
    while (end - pos >= kNoteHeaderSize) {
        std::array<std::uint8_t, kNoteHeaderSize> h{};
        if (!m_src.read(pos, h.data(), h.size()))
            return std::nullopt;
        const std::uint64_t namesz = u32(&h[0]);
        const std::uint64_t descsz = u32(&h[4]);
        const std::uint32_t type = u32(&h[8]);
        const std::uint64_t name = pos + kNoteHeaderSize;
        const std::uint64_t desc = name + padded(namesz);
        if (desc > end || descsz > end - desc)
            return std::nullopt;
        if (namesz == ownerSize && type == kVersionNoteType && descsz >= kFixedInfoSize) {
            std::array<char, 16> owner{};
            std::array<std::uint8_t, kFixedInfoSize> record{};
            if (ownerSize <= owner.size() && m_src.read(name, owner.data(), ownerSize) &&
                std::memcmp(owner.data(), kVersionNoteOwner, ownerSize) == 0) {
                if (!m_src.read(desc, record.data(), record.size()))
                    return std::nullopt;
                return versionFromFixedInfo(record.data(), record.size());
            }
        }
        const std::uint64_t next = desc + padded(descsz);
        if (next >= end)
            break;
        pos = next;
    }
    return std::nullopt;
}

} // namespace

std::optional<FileVersion> versionFromElf(const ByteSource& src)
{
    ElfImage image(src);
    if (!image.load())
        return std::nullopt;
    if (auto v = image.fromSections())
        return v;
    return image.fromSegments();
}

} // namespace rw::fileversion
