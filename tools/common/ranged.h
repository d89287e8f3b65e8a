#pragma once

#include <string>

#include "commandline.h"
#include "displaystruct.h"

// A number within the range (decimal, or also 0x-hexadecimal), stored by `store`; else the
// message that refuses it.
template<class Store>
toolcli::CommandLine::Accept Ranged(const std::string &opt, ValueRange range, bool hex, Store store)
{
    return [=](const std::string &v) {
        std::uint32_t x = 0;
        if (!toolcli::ParseUnsigned(v, x, hex))
            return opt + ": '" + v + "' is not a number";
        if (!range.Contains(x))
            return opt + ": " + std::to_string(x) + " is outside " + std::to_string(range.Min) + " to "
                + std::to_string(range.Max);
        store(x);
        return std::string();
    };
}
