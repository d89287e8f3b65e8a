#pragma once

#include <cstddef>
#include <cstdint>

// Takes bytes from the front of a fuzzer's input; zeros once it is used up.
struct Input {
    const std::uint8_t *p;
    std::size_t n;
    std::uint32_t Take(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes && n > 0; ++i, ++p, --n)
            v |= static_cast<std::uint32_t>(*p) << (8 * i);
        return v;
    }
};
