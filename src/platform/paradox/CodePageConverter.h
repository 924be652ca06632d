// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The platform's converter for the double-byte code pages: iconv where there is one, the
// Windows conversion functions on Windows. Only CodePage uses it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pdx::detail {

class CodePageConverter {
public:
    // nullptr when the platform has no converter for the code page.
    static std::unique_ptr<CodePageConverter> open(int codePage);
    virtual ~CodePageConverter() = default;

    // Appends the UTF-8 form of bytes; a sequence the code page does not define becomes
    // U+FFFD and reading goes on after its first byte.
    virtual void toUtf8(const std::uint8_t* bytes, std::size_t n, std::string& out) const = 0;
    // The code page's bytes for UTF-8 text; false when the text is not valid UTF-8 or a
    // character has no bytes in the code page. A converter may map several characters to
    // the same bytes: the caller checks that the result reads back as the text.
    virtual bool fromUtf8(std::string_view text, std::string& out) const = 0;
};

} // namespace pdx::detail
