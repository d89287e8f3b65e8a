// Feeds arbitrary bytes to the pass and the store. The input is the data region of a file
// behind a header built from its first bytes, or, when the first byte says so, the whole file.
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "dataproc.h"
#include "plxwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return 0;
    std::vector<unsigned char> file;
    if (data[0] & 1) {
        file.assign(data + 1, data + size);
    } else {
        std::int32_t adf = 0;
        std::memcpy(&adf, data + 1, 4);
        const PL_FileHeader h = plxwriter::MakeHeader(adf, static_cast<std::int8_t>(data[5]),
            static_cast<std::int8_t>(data[6]), static_cast<std::int8_t>(data[7]));
        plxwriter::AppendFileHeader(file, h);
        file.insert(file.end(), data + 8, data + size);
    }

    const int fd = ::memfd_create("plx", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    {
        longstream s(path.c_str(), longstream::kShareReadWrite);
        std::uint64_t blocks = 0;
        try {
            const PlxPassResult r = PlxPass(
                s, 0, FileLength(s), [&](const PL_DataBlockHeader &) { return ++blocks < 100000; },
                data[1] & 1 ? 0 : kEndMargin);
            if (r.Damaged && r.Pos >= FileLength(s))
                __builtin_trap(); // a damaged block lies inside the file
        } catch (const xmsg &) { }
    }
    {
        TPlxData store(path.c_str());
        try {
            for (int i = 0; i < 8 && store.Update() != 0; ++i) {
                for (std::uint32_t k = store.GetLast(); k < store.GetCurrent(); ++k)
                    if (store[k].Type != 1 && store[k].Type != 4)
                        __builtin_trap();
            }
        } catch (const xmsg &) { }
        if (store.GetCacheRecords() > store.GetTotalRead())
            __builtin_trap();
        // A damaged block stops the store where it lies, inside the file.
        if (store.DamagedAt() != TPlxData::kUnreadable
            && (store.GetLastFilePos() != store.DamagedAt() || store.UnreadBytes() == 0))
            __builtin_trap();
    }
    ::close(fd);
    return 0;
}
