#pragma once

#include <cstddef>
#include <cstdint>

#include "dataproc.h"

// Read-only view of the records a store's cache file really holds: never more than the store
// has counted, than it says it wrote, or than the file is long. The store owns the mapping:
// a view must not outlive the store's next Update.
class TCacheView
{
public:
    enum Result { Mapped, NoMapping, NoView };
    // A reader of every record from the first, or of the part a window keeps.
    enum Reach { Whole, Kept };

    TCacheView() = default;
    TCacheView(const TCacheView &) = delete;
    TCacheView &operator=(const TCacheView &) = delete;

    // Maps at most `total` records. NoMapping: no cache, nothing in it, or for a Whole reader
    // a cache whose window has dropped its oldest records (a window miss); NoView: the system
    // refused the mapping.
    Result Open(const TPlxData &store, std::uint32_t total, Reach reach = Whole);

    // Record i, from First() to Count() - 1.
    const TimeStampStruct &operator()(std::uint32_t i) const { return Records[i - FirstIndex]; }
    std::uint32_t First() const { return FirstIndex; }
    std::uint32_t Count() const { return Records ? RecordCount : 0; }

private:
    const TimeStampStruct *Records = nullptr;
    std::uint32_t FirstIndex = 0;
    std::uint32_t RecordCount = 0;
};

// A store's records by their running number, 0 being the first record since the file was
// opened: from the recent buffer where it still holds them, older ones from the cache file,
// which is mapped only when they are asked for. A snapshot of the store as it stands when
// made; it must not outlive the store's next Update.
class TStoreRecords
{
public:
    explicit TStoreRecords(const TPlxData &store);

    // Records counted so far (the store's TotalRead).
    std::uint32_t Total() const { return TotalCount; }
    // Running number of the recent buffer's first record; older ones are only in the cache.
    std::uint32_t Base() const { return BaseIndex; }
    // Running number of the first record of the latest Update.
    std::uint32_t Latest() const { return TotalCount - Store.GetLatestCount(); }

    // Record i; one below Base() only once HasFrom has said it can be read.
    TimeStampStruct operator()(std::uint32_t i) const { return i >= BaseIndex ? Store[i - BaseIndex] : Cache(i); }
    // Whether records i to Base() - 1 can all be read (maps the cache file the first time). A
    // record a window has dropped is counted as a miss in the store.
    bool HasFrom(std::uint32_t i);
    // Whether record i can be read: the recent buffer holds it, or the cache does.
    bool CanRead(std::uint32_t i) { return i >= BaseIndex || HasFrom(i); }

private:
    const TPlxData &Store;
    std::uint32_t TotalCount;
    std::uint32_t BaseIndex;
    TCacheView Cache;
    bool Tried = false;
    bool Whole = false;
};
