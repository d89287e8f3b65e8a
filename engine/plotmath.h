#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

// Text and axis arithmetic of the engine's labelled pictures.
namespace plotmath {

// The engine cannot measure a font: a line's width is estimated from its characters, wide
// (CJK) ones a full em, others about six tenths.
inline int TextWidth(std::string_view s, int size)
{
    int tenths = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        tenths += len >= 3 ? 10 : 6;
        i += len;
    }
    return (tenths * size + 9) / 10;
}

// 1, 2 or 5 times a power of ten, giving about `ticks` steps over `range`.
inline double NiceStep(double range, int ticks)
{
    if (!(range > 0))
        return 1;
    const double raw = range / ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / mag;
    return (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * mag;
}

inline std::string Number(double v, int decimals)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s.starts_with('-') && s.find_first_not_of("0.", 1) == std::string::npos)
        s.erase(0, 1); // no "-0"
    return s;
}

inline int DecimalsFor(double step)
{
    return step >= 1 ? 0 : std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

} // namespace plotmath
