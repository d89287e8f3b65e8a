// bench_data FILE pass|store: the seconds one pass (read ahead, as batch tools read), or the
// store's catch-up by successive Update calls (cache appends included), takes over FILE.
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
    } else {
        TPlxData store(argv[1]);
        std::uint32_t updates = 0;
        while (store.Update() != 0)
            ++updates;
        detail = store.GetTotalRead();
        std::fprintf(stderr, "%u updates\n", updates);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f %llu\n", secs, detail);
    return 0;
}
