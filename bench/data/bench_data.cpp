// bench_data FILE pass|store: the seconds one pass (read ahead, as batch tools read), or the
// store's catch-up by successive Update calls (cache appends included, the cache file's deletion
// when the store closes not), takes over FILE.
// bench_data FILE memread: the seconds one thread takes to read as many bytes from memory
// (touched before, so that no page fault is timed): what any read of the file costs at least.
// Prints "<seconds> <detail>".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "dataproc.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_data FILE pass|store|memread\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    double secs = 0;
    unsigned long long detail = 0;
    if (std::strcmp(argv[2], "memread") == 0) {
        struct stat st {
        };
        if (::stat(argv[1], &st) != 0)
            return 2;
        const std::size_t words = static_cast<std::size_t>(st.st_size) / 8;
        const auto memory = std::make_unique<std::uint64_t[]>(words); // zeroed: every page touched
        for (std::size_t i = 0; i < words; i += 512)
            memory[i] = i;
        t0 = std::chrono::steady_clock::now();
        std::uint64_t sum[4] = {};
        for (std::size_t i = 0; i + 4 <= words; i += 4)
            for (std::size_t k = 0; k < 4; ++k)
                sum[k] += memory[i + k];
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        detail = sum[0] + sum[1] + sum[2] + sum[3];
    } else if (std::strcmp(argv[2], "pass") == 0) {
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
        std::fprintf(stderr, "read ahead %s\n", s.reading() == longstream::Ahead::Mapped ? "mapped" : "copied");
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
