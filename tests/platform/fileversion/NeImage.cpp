// SPDX-License-Identifier: GPL-3.0-or-later
#include "NeImage.h"

#include <cstring>

namespace fvtest {

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

void push16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    put16(b, b.size(), v);
}

} // namespace

std::vector<std::uint8_t> versionInfo16(std::array<std::uint16_t, 4> f,
                                        std::array<std::uint16_t, 4> p)
{
    std::vector<std::uint8_t> b;
    push16(b, 72); // wLength: header 20 + fixed information 52
    push16(b, 52); // wValueLength
    const char key[16] = "VS_VERSION_INFO";
    b.insert(b.end(), key, key + 16);
    const std::uint32_t words[13] = {0xFEEF04BD,
                                     0x00010000,
                                     (std::uint32_t(f[0]) << 16) | f[1],
                                     (std::uint32_t(f[2]) << 16) | f[3],
                                     (std::uint32_t(p[0]) << 16) | p[1],
                                     (std::uint32_t(p[2]) << 16) | p[3],
                                     0x3F,
                                     0,
                                     0x00010001, // 16-bit Windows on DOS
                                     1,
                                     0,
                                     0,
                                     0};
    for (std::uint32_t w : words)
        put32(b, b.size(), w);
    return b;
}

std::vector<std::uint8_t> buildNe(const NeSpec& spec)
{
    constexpr std::size_t ne = 0x40;         // NE header right behind the DOS header
    constexpr std::size_t rsrcTab = ne + 64; // resource table right behind the NE header
    std::vector<std::uint8_t> b(rsrcTab, 0);

    // DOS header: signature, one page of 0x40 bytes, 4 header paragraphs, e_lfanew.
    b[0] = 'M';
    b[1] = 'Z';
    put16(b, 0x02, 0x40);
    put16(b, 0x04, 1);
    put16(b, 0x08, 4);
    put16(b, 0x18, 0x40);
    put32(b, 0x3C, ne);

    // Resource table: shift, then per type its ID, count, reserved dword and 12-byte entries.
    push16(b, spec.alignShift);
    std::vector<std::size_t> entryAt;
    for (const NeResource& r : spec.resources) {
        push16(b, r.typeId);
        push16(b, 1);
        put32(b, b.size(), 0);
        entryAt.push_back(b.size());
        for (int i = 0; i < 6; ++i)
            push16(b, 0);
        put16(b, entryAt.back() + 4, 0x0030); // moveable, shareable
        put16(b, entryAt.back() + 6, r.nameId);
    }
    push16(b, 0);   // end of types
    b.push_back(0); // no type or resource names
    const std::size_t restab = b.size();
    b.push_back(6); // resident names: the module name with ordinal 0, then the end
    b.insert(b.end(), {'S', 'A', 'M', 'P', 'L', 'E'});
    push16(b, 0);
    b.push_back(0);
    const std::size_t modtab = b.size();
    b.push_back(0); // empty entry table

    // NE header.
    b[ne] = 'N';
    b[ne + 1] = 'E';
    b[ne + 2] = 5; // linker version
    b[ne + 3] = 10;
    put16(b, ne + 0x04, static_cast<std::uint16_t>(modtab - ne)); // entry table
    put16(b, ne + 0x06, 1);
    put16(b, ne + 0x0C, 0x0302); // multiple data, protected-mode only
    put16(b, ne + 0x22, static_cast<std::uint16_t>(rsrcTab - ne)); // no segments
    put16(b, ne + 0x24, static_cast<std::uint16_t>(rsrcTab - ne));
    put16(b, ne + 0x26, static_cast<std::uint16_t>(restab - ne));
    put16(b, ne + 0x28, static_cast<std::uint16_t>(modtab - ne));
    put16(b, ne + 0x2A, static_cast<std::uint16_t>(modtab - ne));
    put16(b, ne + 0x32, 9); // segment alignment shift
    put16(b, ne + 0x34, static_cast<std::uint16_t>(spec.resources.size()));
    b[ne + 0x36] = 2;            // Windows
    put16(b, ne + 0x3E, 0x030A); // expects Windows 3.10

    // Resource data, each piece on an alignment unit; offsets and lengths in units.
    const std::size_t unit = std::size_t(1) << spec.alignShift;
    for (std::size_t i = 0; i < spec.resources.size(); ++i) {
        b.resize((b.size() + unit - 1) / unit * unit, 0);
        const std::vector<std::uint8_t>& data = spec.resources[i].data;
        const std::size_t units = (data.size() + unit - 1) / unit;
        put16(b, entryAt[i], static_cast<std::uint16_t>(b.size() >> spec.alignShift));
        put16(b, entryAt[i] + 2,
              static_cast<std::uint16_t>(spec.lengthInUnits ? units : data.size()));
        b.insert(b.end(), data.begin(), data.end());
    }
    b.resize((b.size() + unit - 1) / unit * unit, 0);
    return b;
}

} // namespace fvtest
