// SPDX-License-Identifier: GPL-3.0-or-later
// The double-byte code pages through the Windows conversion functions, by way of UTF-16.

#include "CodePageConverter.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

namespace pdx::detail {

namespace {

// Converter for one Windows code page that goes through UTF-16 in both directions, using
// MultiByteToWideChar and WideCharToMultiByte.
class WinConverter : public CodePageConverter {
public:
    explicit WinConverter(UINT codePage) : m_codePage(codePage) {}

    void toUtf8(const std::uint8_t* bytes, std::size_t n, std::string& out) const override
    {
        // Empty input appends nothing, and so does input above INT_MAX / 4 bytes; this keeps
        // lengths within the int that the Windows functions take.
        if (n == 0 || n > INT_MAX / 4)
            return;
        const auto* in = reinterpret_cast<const char*>(bytes);
        // Undefined sequences would become the code page's default character (U+30FB in 932):
        // each one is read as U+FFFD instead, one byte at a time, as the other platforms do.
        std::wstring wide;
        std::size_t i = 0;
        while (i < n) {
            const bool lead = IsDBCSLeadByteEx(m_codePage, bytes[i]) != 0;
            // A lead byte in the last position has no trail byte, so len stays 1 and got is forced
            // to 0, giving U+FFFD.
            const int len = lead && i + 1 < n ? 2 : 1;
            wchar_t w[2] = {};
            // Each character is converted on its own with MB_ERR_INVALID_CHARS. An undefined pair
            // fails here, and then only its first byte is consumed: with an invalid trail byte,
            // you get U+FFFD, and the trail byte is tried again as a character start.
            const int got = lead && len == 1 ? 0
                                             : MultiByteToWideChar(m_codePage, MB_ERR_INVALID_CHARS,
                                                                   in + i, len, w, 2);
            if (got <= 0) {
                wide += L'\xFFFD';
                ++i;
                continue;
            }
            wide.append(w, static_cast<std::size_t>(got));
            i += static_cast<std::size_t>(len);
        }
        // The first call measures the UTF-8 length, and the second fills space added after
        // whatever out already held, so toUtf8 appends rather than replaces.
        const int wn = static_cast<int>(wide.size());
        const int un =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
        // If measuring fails, one U+FFFD is appended for the whole input.
        if (un <= 0) {
            out += "\xEF\xBF\xBD";
            return;
        }
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(un));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wn, out.data() + start, un, nullptr, nullptr);
    }

    bool fromUtf8(std::string_view text, std::string& out) const override
    {
        // Unlike toUtf8, out is replaced. Empty text succeeds with an empty result.
        out.clear();
        if (text.empty())
            return true;
        if (text.size() > INT_MAX / 4)
            return false;
        const int len = static_cast<int>(text.size());
        const int wn =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), len, nullptr, 0);
        // Invalid UTF-8 fails the measurement, so fromUtf8 returns false.
        if (wn <= 0)
            return false;
        std::wstring wide(static_cast<std::size_t>(wn), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), len, wide.data(), wn);
        // No best-fit replacements, and a character the code page lacks is a failure.
        BOOL usedDefault = FALSE;
        const int bn = WideCharToMultiByte(m_codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wn,
                                           nullptr, 0, nullptr, &usedDefault);
        if (bn <= 0 || usedDefault)
            return false;
        out.resize(static_cast<std::size_t>(bn));
        WideCharToMultiByte(m_codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wn, out.data(), bn,
                            nullptr, &usedDefault);
        return !usedDefault;
    }

private:
    UINT m_codePage;
};

} // namespace

// Returns nullptr for a code page that IsValidCodePage rejects on this system.
std::unique_ptr<CodePageConverter> CodePageConverter::open(int codePage)
{
    if (!IsValidCodePage(static_cast<UINT>(codePage)))
        return nullptr;
    return std::make_unique<WinConverter>(static_cast<UINT>(codePage));
}

} // namespace pdx::detail
