// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestFiles.h"

#include "Portable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fvtest {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    // Binary mode keeps bytes from being translated on the way in.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // The whole stream is read through istreambuf_iterator, and each char becomes one uint8_t of
    // the result.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // trunc drops any old contents. The single stream check after write() catches a failed open as
    // well as a failed write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

CommandResult run(const std::string& commandLine)
{
    // The rwtest result is copied into this header's CommandResult, which carries the same exit
    // code and output.
    const auto r = rwtest::runCommand(commandLine);
    return {r.exitCode, r.output};
}

std::string quoted(const std::filesystem::path& path)
{
    return rwtest::shellQuote(path);
}

std::filesystem::path peFixture(const std::string& name)
{
    return std::filesystem::path(FV_PE_DIR) / (name + ".exe");
}

std::size_t fixedInfoOffset(const std::vector<std::uint8_t>& bytes)
{
    const std::uint8_t signature[] = {0xBD, 0x04, 0xEF, 0xFE};
    // The match found is the first occurrence, and its index is the offset returned.
    const auto it =
        std::search(bytes.begin(), bytes.end(), std::begin(signature), std::end(signature));
    // std::string::npos serves as the "not found" value for callers comparing against it.
    return it == bytes.end() ? std::string::npos : std::size_t(it - bytes.begin());
}

rw::FileVersion projectVersion()
{
    // FV_PROJECT_VERSION must expand to comma-separated numbers. With fewer than four, the rest of
    // the array is zero-initialised.
    const std::uint16_t v[4] = {FV_PROJECT_VERSION};
    return {v[0], v[1], v[2], v[3]};
}

} // namespace fvtest

namespace rw {
// gtest finds this overload through argument-dependent lookup and prints a FileVersion as
// v1.v2.v3.v4 in failure messages.
void PrintTo(const FileVersion& v, std::ostream* os)
{
    *os << v.v1 << '.' << v.v2 << '.' << v.v3 << '.' << v.v4;
}
} // namespace rw
