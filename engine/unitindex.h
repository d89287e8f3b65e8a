#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct UnitKey {
    std::int16_t Channel = 0;
    std::int16_t Unit = 0;

    auto operator<=>(const UnitKey &) const = default;
};

// A unit's place in a table (a slot, a row) by its channel and unit: an array for the channels
// and units a recording uses, a hash table for the rest (a damaged or foreign file may hold any
// number of them). Asked for every spike record, so the array answers without the table.
class TUnitIndex
{
public:
    TUnitIndex() : Dense(std::size_t {kChannels} * kUnits, -1) { }

    // The unit's place, or -1.
    std::int32_t Find(std::int16_t channel, std::int16_t unit) const
    {
        if (static_cast<std::uint16_t>(channel) < kChannels && static_cast<std::uint16_t>(unit) < kUnits)
            return Dense[static_cast<std::size_t>(channel) * kUnits + static_cast<std::size_t>(unit)];
        const auto it = Others.find(Packed(channel, unit));
        return it != Others.end() ? it->second : -1;
    }
    std::int32_t Find(UnitKey key) const { return Find(key.Channel, key.Unit); }

    void Set(UnitKey key, std::int32_t place)
    {
        if (static_cast<std::uint16_t>(key.Channel) < kChannels && static_cast<std::uint16_t>(key.Unit) < kUnits) {
            Dense[static_cast<std::size_t>(key.Channel) * kUnits + static_cast<std::size_t>(key.Unit)] = place;
            return;
        }
        Others[Packed(key.Channel, key.Unit)] = place;
    }

    void Clear()
    {
        std::fill(Dense.begin(), Dense.end(), -1);
        Others.clear();
    }

private:
    static constexpr int kChannels = 256, kUnits = 32;
    static std::uint32_t Packed(std::int16_t channel, std::int16_t unit)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(channel)) << 16 | static_cast<std::uint16_t>(unit);
    }
    std::vector<std::int32_t> Dense;
    std::unordered_map<std::uint32_t, std::int32_t> Others;
};
