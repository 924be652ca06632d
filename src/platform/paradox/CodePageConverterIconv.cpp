// SPDX-License-Identifier: GPL-3.0-or-later
// The double-byte code pages through iconv (glibc's converters on Linux).

#include "CodePageConverter.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace pdx::detail {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// One iconv descriptor, opened once and used under a lock: a descriptor keeps shift state
// and must not serve two threads at once.
class Descriptor {
public:
    Descriptor(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Descriptor()
    {
        if (m_cd != kNoConverter)
            iconv_close(m_cd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    bool ok() const { return m_cd != kNoConverter; }
    iconv_t get() const { return m_cd; }
    std::mutex& lock() const { return m_lock; }

private:
    iconv_t m_cd;
    mutable std::mutex m_lock;
};

class IconvConverter : public CodePageConverter {
public:
    explicit IconvConverter(const std::string& name)
        : m_decode("UTF-8", name.c_str()), m_encode(name.c_str(), "UTF-8")
    {
    }
    bool ok() const { return m_decode.ok() && m_encode.ok(); }

    void toUtf8(const std::uint8_t* bytes, std::size_t n, std::string& out) const override
    {
        std::lock_guard<std::mutex> guard(m_decode.lock());
        iconv(m_decode.get(), nullptr, nullptr, nullptr, nullptr);
        // A stored byte gives at most three UTF-8 bytes in these code pages; the loop grows
        // the room where a converter thinks otherwise.
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        std::size_t inLeft = n;
        while (inLeft > 0) {
            const std::size_t start = out.size();
            out.resize(start + inLeft * 3 + 8);
            char* dst = out.data() + start;
            std::size_t dstLeft = out.size() - start;
            const std::size_t rc = iconv(m_decode.get(), &in, &inLeft, &dst, &dstLeft);
            const int err = rc == static_cast<std::size_t>(-1) ? errno : 0;
            out.resize(out.size() - dstLeft);
            if (err == EILSEQ || err == EINVAL) {
                // Undefined or cut-off sequence: one replacement character for its first
                // byte, then on with the next byte.
                out += "\xEF\xBF\xBD";
                ++in;
                --inLeft;
                iconv(m_decode.get(), nullptr, nullptr, nullptr, nullptr);
            } else if (err != 0 && err != E2BIG) {
                out += "\xEF\xBF\xBD";
                return;
            }
        }
    }

    bool fromUtf8(std::string_view text, std::string& out) const override
    {
        std::lock_guard<std::mutex> guard(m_encode.lock());
        iconv(m_encode.get(), nullptr, nullptr, nullptr, nullptr);
        out.clear();
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        while (inLeft > 0) {
            const std::size_t start = out.size();
            out.resize(start + inLeft * 2 + 8);
            char* dst = out.data() + start;
            std::size_t dstLeft = out.size() - start;
            const std::size_t rc = iconv(m_encode.get(), &in, &inLeft, &dst, &dstLeft);
            const int err = rc == static_cast<std::size_t>(-1) ? errno : 0;
            out.resize(out.size() - dstLeft);
            if (err != 0 && err != E2BIG)
                return false; // not UTF-8, or a character the code page lacks
        }
        // Flush a shift sequence, should the converter keep one.
        char tail[16];
        char* dst = tail;
        std::size_t dstLeft = sizeof tail;
        if (iconv(m_encode.get(), nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1))
            return false;
        out.append(tail, sizeof tail - dstLeft);
        return true;
    }

private:
    Descriptor m_decode;
    Descriptor m_encode;
};

} // namespace

std::unique_ptr<CodePageConverter> CodePageConverter::open(int codePage)
{
    auto c = std::make_unique<IconvConverter>("CP" + std::to_string(codePage));
    if (!c->ok())
        return nullptr;
    return c;
}

} // namespace pdx::detail
