#include "cp932.h"

#include <cerrno>
#include <cstddef>
#include <iconv.h>

namespace workspace {
namespace {

// Length of the well-formed UTF-8 sequence at `p` (overlong forms and surrogates are not
// well-formed), or 0 when there is none.
std::size_t Utf8Length(const unsigned char *p, std::size_t left)
{
    const unsigned char c = p[0];
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

// How many input bytes one '?' replaces when the converter stops on them.
std::size_t SkipCp932(const unsigned char *, std::size_t)
{
    return 1;
}
std::size_t SkipUtf8(const unsigned char *p, std::size_t left)
{
    const std::size_t n = Utf8Length(p, left);
    return n == 0 ? 1 : n;
}

using SkipFn = std::size_t (*)(const unsigned char *, std::size_t);

// Without the converter module (a system without glibc's gconv files) only ASCII passes.
std::string AsciiOnly(std::string_view in, SkipFn skip)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
        const std::size_t n = p[0] < 0x80 ? 1 : skip(p, left);
        out.push_back(p[0] < 0x80 ? static_cast<char>(p[0]) : '?');
        p += n;
        left -= n;
    }
    return out;
}

std::string Convert(std::string_view in, const char *to, const char *from, SkipFn skip)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return AsciiOnly(in, skip);

    std::string out(in.size() * 2 + 16, '\0');
    std::size_t used = 0;
    char *src = const_cast<char *>(in.data()); // iconv's signature; the input is not written
    std::size_t left = in.size();
    // One call converts what it can; it stops on a full output, an unconvertible or invalid
    // sequence (EILSEQ) or a sequence cut short at the end (EINVAL).
    auto step = [&](bool flush) {
        char *dst = out.data() + used;
        std::size_t room = out.size() - used;
        const std::size_t r
            = flush ? ::iconv(cd, nullptr, nullptr, &dst, &room) : ::iconv(cd, &src, &left, &dst, &room);
        const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
        used = static_cast<std::size_t>(dst - out.data());
        if (err == E2BIG || out.size() - used < 4)
            out.resize(out.size() * 2);
        return err;
    };
    while (left > 0) {
        const int err = step(false);
        if (err == 0 || err == E2BIG)
            continue;
        const std::size_t n = err == EINVAL ? left : skip(reinterpret_cast<const unsigned char *>(src), left);
        out[used++] = '?';
        src += n;
        left -= n;
    }
    while (step(true) == E2BIG) { }
    ::iconv_close(cd);
    out.resize(used);
    return out;
}

} // namespace

std::string Cp932ToUtf8(std::string_view bytes)
{
    return Convert(bytes, "UTF-8", "CP932", SkipCp932);
}

std::string Utf8ToCp932(std::string_view text)
{
    return Convert(text, "CP932", "UTF-8", SkipUtf8);
}

} // namespace workspace
