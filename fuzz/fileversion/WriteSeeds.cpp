// SPDX-License-Identifier: GPL-3.0-or-later
// fileversion_seeds DIR: writes seed files for the reader's fuzzer: NE images and PE images
// of our own writer, with and without damage the reader must refuse.
#include "NeImage.h"
#include "PeWriter.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Creates or truncates the file and writes all the bytes. It returns the stream's state after the
// write, so it is false if the open or the write failed.
bool write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fileversion_seeds DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Succeeds when the directory already exists, and throws std::filesystem::filesystem_error
    // when it cannot be made.
    std::filesystem::create_directories(dir);
    using fvtest::NeResource;
    const NeResource version{fvtest::kNeRtVersion, fvtest::kNeVersionName,
                             fvtest::versionInfo16({3, 4, 1, 12}, {9, 9, 9, 9})};
    const NeResource icon{fvtest::kNeRtIcon, 0x8001, std::vector<std::uint8_t>(40, 0x11)};
    // The && chain stops at the first failed write. The three NE seeds differ only in the
    // arguments passed to buildNe and in whether the icon and version resources are included.
    bool ok = write(dir / "ne-version.exe", fvtest::buildNe({4, true, {icon, version}})) &&
              write(dir / "ne-bytes-length.exe", fvtest::buildNe({9, false, {version}})) &&
              write(dir / "ne-no-version.exe", fvtest::buildNe({4, true, {icon}}));

    rw::samplesuite::VersionSpec spec;
    spec.fileVersion = {3, 4, 1, 12};
    spec.productVersion = {9, 9, 9, 9};
    spec.fileDescription = "Beispiel";
    ok = ok && write(dir / "pe32-version.exe", rw::samplesuite::buildPe32(spec));
    // spec is reused, so the second PE32 seed differs from the first only in language being 0.
    spec.language = 0;
    ok = ok && write(dir / "pe32-neutral.exe", rw::samplesuite::buildPe32(spec));
    if (!ok) {
        std::cerr << "fileversion_seeds: cannot write into " << dir.string() << '\n';
        return 1;
    }
    return 0;
}
