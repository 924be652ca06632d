// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an executable file: the reader must end, stay inside the buffer and either
// find a version or not.
#include "FileVersion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)rw::fileVersionFromBytes({data, size});
    return 0;
}
