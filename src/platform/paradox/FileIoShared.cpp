// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the file layer that need nothing of the operating system beyond File.
#include "FileIo.h"

#include "Paradox.h"

namespace pdx::detail {

std::vector<std::uint8_t> readWholeFile(const std::string& path, std::uint64_t limit)
{
    File f(path, File::Mode::Read);
    std::uint64_t size = f.size();
    if (size > limit)
        throw Error(ErrorCode::Corrupt, "Die Datei \"" + path + "\" ist zu groß.", path);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (f.readAt(0, data.data(), data.size()) != data.size())
        throw Error(ErrorCode::Io, "Die Datei \"" + path + "\" kann nicht gelesen werden.", path);
    return data;
}

} // namespace pdx::detail
