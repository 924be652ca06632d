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

class WinConverter : public CodePageConverter {
public:
    explicit WinConverter(UINT codePage) : m_codePage(codePage) {}

    void toUtf8(const std::uint8_t* bytes, std::size_t n, std::string& out) const override
    {
        if (n == 0 || n > INT_MAX / 4)
            return;
        const auto* in = reinterpret_cast<const char*>(bytes);
        // Without MB_ERR_INVALID_CHARS undefined sequences become the replacement character.
        const int wn = MultiByteToWideChar(m_codePage, 0, in, static_cast<int>(n), nullptr, 0);
        if (wn <= 0) {
            out += "\xEF\xBF\xBD";
            return;
        }
        std::wstring wide(static_cast<std::size_t>(wn), L'\0');
        MultiByteToWideChar(m_codePage, 0, in, static_cast<int>(n), wide.data(), wn);
        const int un =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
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
        out.clear();
        if (text.empty())
            return true;
        if (text.size() > INT_MAX / 4)
            return false;
        const int len = static_cast<int>(text.size());
        const int wn =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), len, nullptr, 0);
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

std::unique_ptr<CodePageConverter> CodePageConverter::open(int codePage)
{
    if (!IsValidCodePage(static_cast<UINT>(codePage)))
        return nullptr;
    return std::make_unique<WinConverter>(static_cast<UINT>(codePage));
}

} // namespace pdx::detail
