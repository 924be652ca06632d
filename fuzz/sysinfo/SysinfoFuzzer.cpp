// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an os-release file and as /proc/cpuinfo: the readers must end, stay inside the
// text and give a name that fits its row.
#include "SystemFacts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto values = rw::sysfacts::parseOsRelease(text);
    for (const auto& [key, value] : values) {
        for (char c : value) {
            if (static_cast<unsigned char>(c) < 0x20)
                std::abort(); // a control character would break the one-line row
        }
    }
    (void)rw::sysfacts::osReleaseSystemName(values);
    if (rw::sysfacts::manufacturerFromCpuinfo(text).size() > 10)
        std::abort();
    return 0;
}
