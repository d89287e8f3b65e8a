#include "records.h"

#include <algorithm>
#include <sys/stat.h>

TCacheView::Result TCacheView::Open(const TPlxData &store, std::uint32_t total)
{
    if (const TimeStampStruct *memory = store.GetCacheMemory()) {
        RecordCount = std::min(total, store.GetCacheRecords());
        Records = RecordCount != 0 ? memory : nullptr;
        return RecordCount != 0 ? Mapped : NoMapping;
    }
    const int fd = store.GetCacheHandle();
    struct stat st {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return NoMapping;
    const auto whole = static_cast<std::uint64_t>(st.st_size) / sizeof(TimeStampStruct);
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
        Whole = Cache.Open(Store, TotalCount) == TCacheView::Mapped && Cache.Count() >= BaseIndex;
    }
    return Whole && i < BaseIndex;
}
