// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeWriter.h"

#include <string_view>

namespace rw::samplesuite {

namespace {

class Bytes {
public:
    std::vector<std::uint8_t>& data() { return m_data; }
    std::size_t size() const { return m_data.size(); }
    void u8(std::uint8_t v) { m_data.push_back(v); }
    void u16(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void raw(std::string_view s) { m_data.insert(m_data.end(), s.begin(), s.end()); }
    void align(std::size_t a)
    {
        while (m_data.size() % a != 0)
            u8(0);
    }
    void padTo(std::size_t n)
    {
        if (m_data.size() < n)
            m_data.resize(n, 0);
    }
    void put16(std::size_t at, std::uint16_t v)
    {
        m_data[at] = static_cast<std::uint8_t>(v);
        m_data[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void put32(std::size_t at, std::uint32_t v)
    {
        put16(at, static_cast<std::uint16_t>(v));
        put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }

private:
    std::vector<std::uint8_t> m_data;
};

// UTF-8 to UTF-16 for the texts of the resource; characters outside the basic plane do not
// occur in file descriptions and become '?'.
std::u16string utf16(std::string_view s)
{
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            out.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) |
                                                (s[i + 2] & 0x3F)));
            i += 3;
        } else {
            out.push_back(u'?');
            i += 1;
        }
    }
    return out;
}

// One block of the version resource: key, optional value, children. Text values count their
// length in characters (with the terminator), binary values in bytes.
struct Block {
    std::u16string key;
    std::vector<std::uint8_t> binary;
    std::u16string text;
    bool isText = false;
    std::vector<Block> children;
};

void writeBlock(Bytes& out, const Block& b)
{
    out.align(4);
    const std::size_t start = out.size();
    out.u16(0); // wLength, patched below
    const bool hasText = b.isText && !b.text.empty();
    out.u16(static_cast<std::uint16_t>(hasText ? b.text.size() + 1 : b.binary.size()));
    out.u16(b.isText ? 1 : 0);
    for (char16_t c : b.key)
        out.u16(c);
    out.u16(0);
    out.align(4);
    if (hasText) {
        for (char16_t c : b.text)
            out.u16(c);
        out.u16(0);
    } else {
        out.data().insert(out.data().end(), b.binary.begin(), b.binary.end());
    }
    for (const Block& child : b.children)
        writeBlock(out, child);
    out.put16(start, static_cast<std::uint16_t>(out.size() - start));
}

std::uint32_t ms(const std::array<std::uint16_t, 4>& v)
{
    return (std::uint32_t(v[0]) << 16) | v[1];
}
std::uint32_t ls(const std::array<std::uint16_t, 4>& v)
{
    return (std::uint32_t(v[2]) << 16) | v[3];
}

std::string dotted(const std::array<std::uint16_t, 4>& v)
{
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

Block text(std::string_view key, const std::string& value)
{
    return Block{utf16(key), {}, utf16(value), true, {}};
}

} // namespace

std::vector<std::uint8_t> buildVersionInfo(const VersionSpec& spec)
{
    Bytes fixed;
    fixed.u32(0xFEEF04BD); // signature
    fixed.u32(0x00010000); // structure version 1.0
    fixed.u32(ms(spec.fileVersion));
    fixed.u32(ls(spec.fileVersion));
    fixed.u32(ms(spec.productVersion));
    fixed.u32(ls(spec.productVersion));
    fixed.u32(0x3F);    // flags mask
    fixed.u32(0);       // flags
    fixed.u32(0x40004); // Windows NT, 32-bit
    fixed.u32(1);       // application
    fixed.u32(0);       // subtype
    fixed.u32(0);       // date, high
    fixed.u32(0);       // date, low

    const std::uint16_t codePage = 1200; // Unicode
    char tableKey[9];
    static const char hex[] = "0123456789ABCDEF";
    const std::uint32_t id = (std::uint32_t(spec.language) << 16) | codePage;
    for (int i = 0; i < 8; ++i)
        tableKey[i] = hex[(id >> (28 - 4 * i)) & 0xF];
    tableKey[8] = '\0';

    Block strings{utf16(tableKey), {}, {}, true, {}};
    strings.children = {text("CompanyName", spec.companyName),
                        text("FileDescription", spec.fileDescription),
                        text("FileVersion", dotted(spec.fileVersion)),
                        text("OriginalFilename", spec.originalFilename),
                        text("ProductName", spec.productName),
                        text("ProductVersion", dotted(spec.productVersion))};
    Bytes translation;
    translation.u16(spec.language);
    translation.u16(codePage);

    Block root{u"VS_VERSION_INFO", fixed.data(), {}, false, {}};
    root.children = {Block{u"StringFileInfo", {}, {}, true, {strings}},
                     Block{u"VarFileInfo",
                           {},
                           {},
                           true,
                           {Block{u"Translation", translation.data(), {}, false, {}}}}};
    Bytes out;
    writeBlock(out, root);
    return out.data();
}

namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kImageBase = 0x400000;
constexpr std::uint32_t kPeHeader = 0x80;
constexpr std::uint32_t kTextRva = 0x1000;
constexpr std::uint32_t kRsrcRva = 0x2000;
constexpr std::uint32_t kTextFile = 0x200;
constexpr std::uint32_t kRsrcFile = 0x400;

std::uint32_t alignUp(std::uint32_t v, std::uint32_t a)
{
    return (v + a - 1) / a * a;
}

void dosHeader(Bytes& out)
{
    out.raw("MZ");
    out.u16(kPeHeader); // bytes on the last page: the header and the stub
    out.u16(1);         // pages
    out.u16(0);         // relocations
    out.u16(4);         // header paragraphs
    out.u16(0);         // minimum extra paragraphs
    out.u16(0xFFFF);    // maximum extra paragraphs
    out.u16(0);         // SS
    out.u16(0xB8);      // SP
    out.u16(0);         // checksum
    out.u16(0);         // IP
    out.u16(0);         // CS
    out.u16(0x40);      // relocation table
    out.padTo(0x3C);
    out.u32(kPeHeader);
    // Stub run under DOS: print the message through int 21h/09h and exit with code 1.
    const std::uint8_t code[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    out.data().insert(out.data().end(), std::begin(code), std::end(code));
    out.raw("Dieses Programm erfordert Windows.\r\n$");
    out.padTo(kPeHeader);
}

// The resource section: root, name and language directories with one entry each, the data
// entry and the version block. Offsets inside directories are relative to the section start.
std::vector<std::uint8_t> resourceSection(const VersionSpec& spec, PeLayout& layout)
{
    const std::vector<std::uint8_t> info = buildVersionInfo(spec);
    Bytes r;
    auto directory = [&r](std::uint32_t id, std::uint32_t target) {
        r.u32(0); // characteristics
        r.u32(0); // time stamp
        r.u16(0); // version
        r.u16(0);
        r.u16(0); // named entries
        r.u16(1); // ID entries
        r.u32(id);
        r.u32(target);
    };
    const std::uint32_t subdirectory = 0x80000000u;
    layout.resourceDirectory = r.size();
    directory(16, subdirectory | 24); // RT_VERSION
    layout.nameDirectory = r.size();
    directory(1, subdirectory | 48); // VS_VERSION_INFO
    layout.languageDirectory = r.size();
    directory(spec.language, 72);
    layout.dataEntry = r.size();
    r.u32(kRsrcRva + 88); // data RVA
    r.u32(static_cast<std::uint32_t>(info.size()));
    r.u32(0); // code page
    r.u32(0);
    layout.versionInfo = r.size();
    layout.versionInfoSize = info.size();
    r.data().insert(r.data().end(), info.begin(), info.end());
    return r.data();
}

// The image checksum: 16-bit one's-complement-style sum of the file with the checksum field
// taken as zero, folded to 16 bits, plus the file length.
std::uint32_t imageChecksum(const std::vector<std::uint8_t>& image, std::size_t checksumAt)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) {
        if (i >= checksumAt && i < checksumAt + 4)
            continue;
        std::uint32_t word = image[i];
        if (i + 1 < image.size())
            word |= std::uint32_t(image[i + 1]) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + image.size());
}

} // namespace

std::vector<std::uint8_t> buildPe32(const VersionSpec& spec, PeLayout* layoutOut)
{
    PeLayout layout;
    const std::vector<std::uint8_t> rsrc = resourceSection(spec, layout);
    const auto rsrcSize = static_cast<std::uint32_t>(rsrc.size());
    const std::uint32_t rsrcRaw = alignUp(rsrcSize, kFileAlignment);
    const std::uint32_t imageSize = kRsrcRva + alignUp(rsrcSize, kSectionAlignment);
    const std::uint8_t entry[] = {0x31, 0xC0, 0xC3}; // xor eax, eax; ret

    Bytes out;
    dosHeader(out);
    out.raw(std::string_view("PE\0\0", 4));
    // COFF header: i386, two sections, no symbols, relocations stripped, executable, 32-bit.
    out.u16(0x014C);
    out.u16(2);
    out.u32(0);
    out.u32(0);
    out.u32(0);
    out.u16(224);
    out.u16(0x0103);
    // Optional header (PE32).
    out.u16(0x010B);
    out.u8(14); // linker version
    out.u8(0);
    out.u32(kFileAlignment); // size of code
    out.u32(rsrcRaw);        // size of initialised data
    out.u32(0);
    out.u32(kTextRva); // entry point
    out.u32(kTextRva); // base of code
    out.u32(kRsrcRva); // base of data
    out.u32(kImageBase);
    out.u32(kSectionAlignment);
    out.u32(kFileAlignment);
    out.u16(6); // operating system version 6.0
    out.u16(0);
    out.u16(spec.fileVersion[0]); // image version
    out.u16(spec.fileVersion[1]);
    out.u16(6); // subsystem version 6.0
    out.u16(0);
    out.u32(0);
    out.u32(imageSize);
    out.u32(kTextFile); // size of headers
    const std::size_t checksumAt = out.size();
    out.u32(0);
    out.u16(2);      // Windows GUI: the stand-in starts no console
    out.u16(0x8500); // NX compatible, no SEH, terminal-server aware
    out.u32(0x100000);
    out.u32(0x1000);
    out.u32(0x100000);
    out.u32(0x1000);
    out.u32(0);  // loader flags
    out.u32(16); // data directories
    for (int i = 0; i < 16; ++i) {
        out.u32(i == 2 ? kRsrcRva : 0);
        out.u32(i == 2 ? rsrcSize : 0);
    }
    auto sectionHeader = [&out](std::string_view name, std::uint32_t vsize, std::uint32_t rva,
                                std::uint32_t raw, std::uint32_t file, std::uint32_t flags) {
        const std::size_t at = out.size();
        out.raw(name);
        out.padTo(at + 8);
        out.u32(vsize);
        out.u32(rva);
        out.u32(raw);
        out.u32(file);
        out.u32(0);
        out.u32(0);
        out.u16(0);
        out.u16(0);
        out.u32(flags);
    };
    sectionHeader(".text", sizeof entry, kTextRva, kFileAlignment, kTextFile, 0x60000020);
    sectionHeader(".rsrc", rsrcSize, kRsrcRva, rsrcRaw, kRsrcFile, 0x40000040);
    out.padTo(kTextFile);
    out.data().insert(out.data().end(), std::begin(entry), std::end(entry));
    out.padTo(kRsrcFile);
    out.data().insert(out.data().end(), rsrc.begin(), rsrc.end());
    out.padTo(kRsrcFile + rsrcRaw);
    out.put32(checksumAt, imageChecksum(out.data(), checksumAt));

    if (layoutOut) {
        *layoutOut = layout;
        layoutOut->resourceDirectory += kRsrcFile;
        layoutOut->nameDirectory += kRsrcFile;
        layoutOut->languageDirectory += kRsrcFile;
        layoutOut->dataEntry += kRsrcFile;
        layoutOut->versionInfo += kRsrcFile;
    }
    return out.data();
}

} // namespace rw::samplesuite
