/*
 * Reads records that have left a store's recent buffer, from its cache memory if it has one, else
 * from its mapped cache file. TStoreRecords fixes its counters when made and tries the cache once,
 * on the first HasFrom call.
 */
#include "records.h"

#include <algorithm>
#include <sys/stat.h>

TCacheView::Result TCacheView::Open(const TPlxData &store, std::uint32_t total, Reach reach)
{
    if (const TimeStampStruct *memory = store.GetCacheMemory()) {
        if (store.GetCacheFirst() != 0 && reach == Whole) {
            store.NoteWindowMiss();
            return NoMapping;
        }
        FirstIndex = store.GetCacheFirst();
        // An end index, not a size: first 100 and end 150 make records 100 to 149 readable.
        RecordCount = std::min(total, store.GetCacheRecords());
        const bool any = RecordCount > FirstIndex;
        Records = any ? memory : nullptr;
        return any ? Mapped : NoMapping;
    }
    const int fd = store.GetCacheHandle();
    struct stat st {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return NoMapping;
    const auto whole = static_cast<std::uint64_t>(st.st_size) / sizeof(TimeStampStruct);
    // The file length counts too, in whole records, because touching mapped pages past the file's
    // end would crash.
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>({total, store.GetCacheRecords(), whole}));
    if (count == 0)
        return NoMapping; // as mapping an empty file fails
    Records = store.MapCacheFile(count);
    if (!Records)
        return NoView;
    RecordCount = count;
    return Mapped;
}

TStoreRecords::TStoreRecords(const TPlxData &store)
    : Store(store), TotalCount(store.GetTotalRead()), BaseIndex(store.GetTotalRead() - store.GetCurrent())
{ }

bool TStoreRecords::HasFrom(std::uint32_t i)
{
    if (!Tried) {
        Tried = true;
        // The cache must reach the recent buffer without a gap: with BaseIndex 800 and a count of
        // 790, records 790 to 799 would be in neither.
        Whole = Cache.Open(Store, TotalCount, TCacheView::Kept) == TCacheView::Mapped && Cache.Count() >= BaseIndex;
    }
    if (!Whole || i >= BaseIndex)
        return false;
    if (i < Cache.First()) {
        Store.NoteWindowMiss();
        return false;
    }
    return true;
}
