#pragma once

#include <bit>
#include <cstdint>

// Records the store keeps in memory, and at most one Update stores by default: the unit in
// which the store, its cache and the channel index count their parts.
inline constexpr std::uint32_t kRecentRecords = 10000;

static_assert(std::endian::native == std::endian::little,
    "the cache file holds records in the host's layout, which must be little-endian");

// One stored record; also the record layout of the cache file, byte for byte.
struct TimeStampStruct {
    std::uint32_t Type;
    std::uint32_t Tick;
    std::uint32_t Time; // milliseconds
    std::int16_t Channel;
    std::int16_t Unit;
};
static_assert(sizeof(TimeStampStruct) == 16);

// Milliseconds from ticks of the A/D clock. The quotient is rounded to extended precision
// first, then the product, then truncated to the low 32 bits: Tick 40 at 40 kHz gives 0.
// Made once per rate, as a pass converts millions of ticks at one rate.
class TMsFromTicks
{
public:
    explicit TMsFromTicks(std::uint32_t adFreq) : Freq(adFreq), Inverse(1.0 / adFreq) { }

    std::uint32_t operator()(std::uint32_t tick) const
    {
        // The whole quotient of tick * 1000 by the rate, by a multiply: the product of a value
        // below 2^42 and the rounded inverse is within 2^-10 of the exact quotient, so one
        // step on the remainder corrects it.
        // Signed conversions, as the unsigned ones take several instructions each.
        const std::int64_t scaled = std::int64_t {tick} * 1000;
        auto q = static_cast<std::int64_t>(static_cast<double>(scaled) * Inverse);
        std::int64_t r = scaled - q * Freq;
        if (r < 0) {
            --q;
            r += Freq;
        } else if (r >= Freq) {
            ++q;
            r -= Freq;
        }
        // Where the exact value is not a whole number, that quotient is the result: rounding
        // twice to a 64-bit significand moves it by under tick * 1000 / adFreq * 2^-63, less
        // than the 1 / adFreq that keeps its fraction from either whole number.
        if (r != 0)
            return static_cast<std::uint32_t>(q);
        return Rounded(tick, Freq);
    }

private:
    // A whole quotient, one tick in Freq / gcd(Freq, 1000): out of the loop that converts
    // every tick, as its switch of the x87 rounding mode stalls whatever follows it.
    [[gnu::noinline, gnu::cold]] static std::uint32_t Rounded(std::uint32_t tick, std::int64_t freq)
    {
        const long double e = static_cast<long double>(tick) / static_cast<long double>(freq);
        const long double ms = e * 1000.0L;
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
    }

    std::int64_t Freq;
    double Inverse;
};

inline std::uint32_t TicksToMs(std::uint32_t tick, std::uint32_t adFreq)
{
    return TMsFromTicks(adFreq)(tick);
}
