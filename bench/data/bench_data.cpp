// bench_data FILE pass|store: the seconds one pass (read ahead, as batch tools read), or the
// store's catch-up by successive Update calls (cache appends included, the cache file's deletion
// when the store closes not), takes over FILE.
// Prints "<seconds> <detail>".
#include <chrono>
#include <cstdio>
#include <cstring>

#include "dataproc.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_data FILE pass|store\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    double secs = 0;
    unsigned long long detail = 0;
    if (std::strcmp(argv[2], "pass") == 0) {
        longstream s(argv[1], longstream::kShareReadWrite);
        s.readahead(true); // as a batch tool's long pass reads
        PL_FileHeader h;
        if (!ReadFileHeader(s, h))
            return 2;
        std::uint64_t blocks = 0;
        std::int64_t sum = 0;
        PlxPass(s, h.DataStart(), FileLength(s), [&](const PL_DataBlockHeader &b) {
            ++blocks;
            sum += b.Channel;
            return true;
        });
        detail = blocks + (sum == -1 ? 1 : 0);
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } else {
        TPlxData store(argv[1]);
        std::uint32_t updates = 0;
        while (store.Update() != 0)
            ++updates;
        // Caught up: deleting the cache file, which closing the recording does, is not timed.
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        detail = store.GetTotalRead();
        std::fprintf(stderr, "%u updates\n", updates);
    }
    std::printf("%.3f %llu\n", secs, detail);
    return 0;
}
