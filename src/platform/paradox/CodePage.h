// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Conversion between a table's code page and UTF-8. The single-byte code pages come from
// our own tables; the East Asian double-byte ones (932, 936, 949, 950) go through the
// platform's converter (CodePageConverter).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pdx::detail {

class CodePageConverter;

class CodePage {
public:
    // nullptr when the code page is not one the engine knows, or (double-byte pages) when
    // the platform cannot convert it.
    static const CodePage* forNumber(int number);
    static bool isSupported(int number) { return forNumber(number) != nullptr; }
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    int number() const { return m_number; }
    // Double-byte pages: a byte above 0x7F may begin a two-byte character, whose second
    // byte may look like a plain ASCII character.
    bool isMultiByte() const { return m_multi != nullptr; }

    std::string toUtf8(const std::uint8_t* bytes, std::size_t n) const
    {
        std::string out;
        appendUtf8(bytes, n, out);
        return out;
    }
    // Appends the UTF-8 form of bytes. Byte sequences a double-byte page does not define
    // read as U+FFFD, which no code page can store, so such text is never written back.
    void appendUtf8(const std::uint8_t* bytes, std::size_t n, std::string& out) const;
    // False when the text is not valid UTF-8 or holds a character that the code page
    // cannot store so that it reads back as the same character; out is then unspecified.
    bool fromUtf8(std::string_view text, std::string& out) const;
    // The characters of bytes (up to the first NUL), one code point each.
    std::u32string toUnicode(const std::uint8_t* bytes, std::size_t n) const;
    // One byte of a single-byte page; in a double-byte page bytes above 0x7F give U+FFFD,
    // as they are only half a character.
    char32_t toUnicode(std::uint8_t byte) const;

private:
    CodePage(int number, const char16_t* high);
    CodePage(int number, std::unique_ptr<CodePageConverter> converter);
    int m_number;
    char32_t m_high[128] = {};
    // UTF-8 of each upper-half byte: length, then up to three bytes.
    std::uint8_t m_highUtf8[128][4] = {};
    std::unordered_map<char32_t, std::uint8_t> m_reverse;
    std::unique_ptr<CodePageConverter> m_multi;
};

// How many bytes at the start of bytes are plain ASCII (below 0x80).
std::size_t asciiPrefix(const std::uint8_t* bytes, std::size_t n);
// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t cp);
// Decodes one code point at pos and advances pos; returns false on malformed input.
bool nextUtf8(std::string_view s, std::size_t& pos, char32_t& cp);

} // namespace pdx::detail
