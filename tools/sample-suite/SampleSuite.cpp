// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleSuite.h"

#include "PeWriter.h"
#include "SampleTables.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace rw::samplesuite {

// Marks a directory as written by this tool, so that writing it again may replace files.
constexpr const char* kSampleMarker = ".rechtewart-sample";

namespace {

constexpr SampleProduct kProducts[] = {
    {"TORVEX.EXE", "Zelvo kurat", {3, 4, 1, 12}},
    {"AMBORIX.EXE", "Zelvo ambor", {3, 2, 0, 5}},
    {"FENNIX.EXE", "Zelvo fennik", {2, 1, 9, 0}},
    {"LORAMIX.EXE", "Zelvo loram", {2, 0, 0, 0}},
};

constexpr const char* kAddOns[] = {"ZqnTool.DLL", "QI_SHOW.EXE", "XvbTool.DLL"};

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("Datei kann nicht geschrieben werden: " + path.string());
}

} // namespace

std::span<const SampleProduct> sampleProducts()
{
    return kProducts;
}

std::span<const char* const> sampleAddOnFiles()
{
    return kAddOns;
}

void writeSampleInstallation(const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir))
        throw std::runtime_error("Verzeichnis kann nicht angelegt werden: " + dir.string());

    // Only a directory that is empty or holds an earlier sample may be written: the sample
    // replaces product tables and executables, which in a real installation are the
    // products' own data.
    const std::filesystem::path marker = dir / kSampleMarker;
    if (!std::filesystem::exists(marker) && !std::filesystem::is_empty(dir))
        throw std::runtime_error("Das Verzeichnis " + dir.string() +
                                 " ist nicht leer und enthält keine Beispielinstallation; "
                                 "es wird nichts überschrieben.");
    writeFile(marker, std::vector<std::uint8_t>{'R', 'W', '\n'});

    for (const SampleProduct& p : kProducts) {
        VersionSpec spec;
        spec.fileVersion = p.version;
        spec.productVersion = p.version;
        spec.companyName = "Zelvo";
        spec.fileDescription = p.productName;
        spec.productName = p.productName;
        spec.originalFilename = p.fileName;
        writeFile(dir / p.fileName, buildPe32(spec));
    }
    // Add-on files count by their presence only.
    for (const char* name : kAddOns) {
        const std::string text = std::string("Beispiel-Zusatzmodul ") + name + "\n";
        writeFile(dir / name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    writeSampleTables(dir);
}

} // namespace rw::samplesuite
