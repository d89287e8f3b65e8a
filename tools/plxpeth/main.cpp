// plxpeth: what a rasterscope window knows about a recording, from the command line.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "dataproc.h"

namespace {

const char kUsage[] = "Usage: plxpeth FILE.plx --records\n"
                      "Reads FILE.plx as rasterscope's store does (blocks in the last 200 bytes wait for\n"
                      "a later read) and prints every stored record as CSV:\n"
                      "  type,tick,time_ms,channel,unit\n"
                      "type is 1 for a spike and 4 for a strobed event (channel 257, unit = strobe word).\n"
                      "\n"
                      "Exit status: 0 on success, 1 when the file holds a block of unknown type,\n"
                      "2 when the file cannot be read or the arguments are wrong.\n";

class CsvOut
{
public:
    ~CsvOut() { Flush(); }
    void Put(const char *s) { Put(s, std::strlen(s)); }
    void Put(const char *s, std::size_t n)
    {
        if (Len + n > sizeof Buf)
            Flush();
        std::memcpy(Buf + Len, s, n);
        Len += n;
    }
    template<class T>
    void Num(T v)
    {
        if (Len + 24 > sizeof Buf)
            Flush();
        Len = static_cast<std::size_t>(std::to_chars(Buf + Len, Buf + sizeof Buf, v).ptr - Buf);
    }
    void Flush()
    {
        std::fwrite(Buf, 1, Len, stdout);
        Len = 0;
    }

private:
    char Buf[1 << 16];
    std::size_t Len = 0;
};

int PrintRecords(const std::string &file)
{
    Data.ReadDataFile(file.c_str());
    if (Data.GetLastFilePos() == TPlxData::kUnreadable) {
        std::fprintf(stderr, "plxpeth: cannot read %s: no such file, or no complete PLX header\n", file.c_str());
        return 2;
    }
    CsvOut out;
    out.Put("type,tick,time_ms,channel,unit\n");
    try {
        while (Data.Update() != 0) {
            for (std::uint32_t i = Data.GetLast(); i < Data.GetCurrent(); ++i) {
                const TimeStampStruct r = Data[i];
                out.Num(r.Type);
                out.Put(",", 1);
                out.Num(r.Tick);
                out.Put(",", 1);
                out.Num(r.Time);
                out.Put(",", 1);
                out.Num(r.Channel);
                out.Put(",", 1);
                out.Num(r.Unit);
                out.Put("\n", 1);
            }
        }
    } catch (const xmsg &e) {
        out.Flush();
        std::fprintf(stderr, "plxpeth: %s: %s\n", file.c_str(), e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    InstallCacheCleanupOnSignals();
    std::string file;
    bool records = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--records")
            records = true;
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "plxpeth: unknown option %s (see --help)\n", a.c_str());
            return 2;
        } else if (file.empty())
            file = a;
        else {
            std::fprintf(stderr, "plxpeth: more than one data file given (see --help)\n");
            return 2;
        }
    }
    if (file.empty() || !records) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return PrintRecords(file);
}
