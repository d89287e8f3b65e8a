/*
 * Turns each read of a store into one or more parts in a ring, with tables that give a channel's
 * spikes and the strobed events by running number. Follow compares the store's generation and end
 * with what is held and calls Add, which cuts the read into pieces for AddPart. Parts join without
 * a gap, so a read that starts anywhere but at EndPos empties the ring first.
 */
#include "channelindex.h"

#include "dataproc.h"
#include "plexon.h"

TChannelIndex::TChannelIndex() : Ring(kParts)
{
    for (Part &part : Ring) {
        part.Times.reserve(kPart);
        part.Start.reserve(kChannels + 1);
        part.Spikes.reserve(kPart);
        part.Strobes.reserve(kPart);
    }
    Counts.reserve(kChannels);
}

void TChannelIndex::Clear()
{
    // The parts keep their arrays for reuse; Size 0 alone puts them out of reach.
    Head = Size = 0;
    EndPos = Sorted = 0;
}

void TChannelIndex::Follow(
    std::span<const TimeStampStruct> latest, std::uint32_t end, std::uint64_t generation, bool indexing)
{
    if (Generation != generation || EndPos > end) {
        Clear();
        Generation = generation;
    }
    // With end 500 and 20 latest records the read starts at 480; had a read been missed, EndPos
    // would lie below 480 and Add would start afresh.
    if (EndPos != end && indexing)
        Add(latest, end - static_cast<std::uint32_t>(latest.size()));
}

void TChannelIndex::Follow(const TPlxData &store)
{
    Follow(store.LatestRecords(), store.GetTotalRead(), store.Generation(), true);
}

const TChannelIndex &TChannelIndex::Shared(TChannelIndex *shared, const TPlxData &store)
{
    if (!shared) {
        static const TChannelIndex none; // made at the first engine given none
        return none;
    }
    shared->Follow(store);
    return *shared;
}

void TChannelIndex::Add(std::span<const TimeStampStruct> records, std::uint32_t first)
{
    if (records.empty())
        return;
    // Only the newest parts are kept: a longer read (a batch tool's whole file) is indexed from
    // where they begin.
    constexpr std::size_t kMost = std::size_t {kParts} * kPart;
    if (records.size() > kMost) {
        const std::size_t skip = records.size() - kMost;
        records = records.subspan(skip);
        first += static_cast<std::uint32_t>(skip);
    }
    if (first != EndPos || Size == 0) {
        Clear();
        EndPos = Sorted = first;
    }
    // A read never fills up an earlier part, so even short reads take a part each and 64 of them
    // fill the ring.
    for (std::size_t done = 0; done < records.size(); done += kPart)
        AddPart(records.subspan(done, std::min<std::size_t>(kPart, records.size() - done)),
            first + static_cast<std::uint32_t>(done));
}

void TChannelIndex::AddPart(std::span<const TimeStampStruct> records, std::uint32_t first)
{
    // The last covered time carries the order check across parts; with nothing covered, 0 cannot
    // make the first record look like a step back.
    std::uint32_t previous = Size == 0 ? 0 : Time(EndPos - 1);
    if (Size == kParts) { // the oldest goes
        Head = (Head + 1) % kParts;
        --Size;
    }
    Part &part = Ring[(Head + Size) % kParts];
    const auto count = static_cast<std::uint32_t>(records.size());
    part.First = first;
    part.Count = count;

    // One pass for the times, the strobes and each channel's count, a second to place the spikes.
    part.Times.resize(count);
    part.Strobes.clear();
    Counts.assign(1, 0);
    std::uint32_t spikes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TimeStampStruct &rec = records[i];
        part.Times[i] = rec.Time;
        // Times 5, 9, 7 from position 100 on set Sorted to 102, the last place where time went
        // down.
        if (rec.Time < previous)
            Sorted = first + i;
        previous = rec.Time;
        if (rec.Type == PL_SingleWFType) {
            if (IsIndexed(rec.Channel)) {
                const auto ch = static_cast<std::size_t>(rec.Channel);
                if (ch >= Counts.size())
                    Counts.resize(ch + 1, 0);
                ++Counts[ch];
                ++spikes;
            }
        } else if (rec.Type == PL_ExtEventType && rec.Channel == kStrobedChannel) {
            part.Strobes.push_back(first + i);
        }
    }
    // Counts {0, 2, 1} give Start {0, 0, 2, 3}. Start ends at the highest channel seen in this
    // part, so readers must check its size first.
    part.Start.resize(Counts.size() + 1);
    std::uint32_t at = 0;
    for (std::size_t c = 0; c < Counts.size(); ++c) {
        part.Start[c] = at;
        at += Counts[c];
        Counts[c] = part.Start[c]; // where the next spike of c goes
    }
    part.Start[Counts.size()] = at;
    part.Spikes.resize(spikes);
    // Going through the records in order leaves each channel's positions ascending, as the
    // readers' bisection needs.
    for (std::uint32_t i = 0; i < count; ++i) {
        const TimeStampStruct &rec = records[i];
        if (rec.Type == PL_SingleWFType && IsIndexed(rec.Channel))
            part.Spikes[Counts[static_cast<std::size_t>(rec.Channel)]++] = first + i;
    }
    ++Size;
    EndPos = first + count;
    // Dropping the oldest part can move First() past the last step back, and Sorted must not point
    // before the covered run.
    Sorted = std::max(Sorted, First());
}
