// plxsim: writes a simulated PLX recording, either growing in real time as an acquisition
// program does, or all at once.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plxwriter.h"
#include "simulation.h"

namespace {

std::atomic<bool> gStop {false};
extern "C" void OnStop(int)
{
    gStop.store(true);
}

const char kUsage[] = "Usage: plxsim --out FILE [options]\n"
                      "Writes a simulated PLX recording: sorted units whose firing rises after each trial\n"
                      "start and depends on the trial's condition, strobed trial words on channel 257,\n"
                      "TTL events on other channels and continuous channels.\n"
                      "\n"
                      "Modes:\n"
                      "  (default)            grow FILE in real time until stopped (Ctrl+C, SIGTERM) or\n"
                      "                       until --duration; bytes are appended in chunks that split\n"
                      "                       blocks, as an acquisition program flushes them\n"
                      "  --now                write the whole recording at once; needs --duration,\n"
                      "                       --records or --size\n"
                      "\n"
                      "Length:\n"
                      "  --duration SEC       recording length in seconds\n"
                      "  --records N          stop once N spike and strobed-event records are written\n"
                      "  --size BYTES         stop once the file reaches BYTES (suffix K, M or G)\n"
                      "\n"
                      "Recording:\n"
                      "  --seed N             random seed (default 1); the same seed gives the same file\n"
                      "  --ad-frequency HZ    A/D clock of the time stamps (default 40000)\n"
                      "  --channels N         spike channels 1..N, 1 to 128 (default 4)\n"
                      "  --units N            sorted units 1..N per channel, 1 to 4, plus unsorted unit 0\n"
                      "                       (default 2)\n"
                      "  --rate HZ            baseline firing rate (default 8)\n"
                      "  --peak HZ            response added at the preferred condition (default 60)\n"
                      "  --conditions N       trial conditions (default 4)\n"
                      "  --trial-ms MS        trial start to trial end (default 2000)\n"
                      "  --iti-ms MS          mean inter-trial interval (default 1000)\n"
                      "  --start-word V       strobe value of a trial start (default 0)\n"
                      "  --condition-base V   condition c is strobed as V + c (default 100)\n"
                      "  --end-word V         strobe value of a trial end (default 255)\n"
                      "  --waveform-words N   waveform words per spike, 0 for none (default 32)\n"
                      "  --slow-channels N    continuous channels (default 1)\n"
                      "  --event-channels N   TTL event channels (default 1)\n"
                      "\n"
                      "Real time:\n"
                      "  --speed F            run F times faster than real time (default 1)\n"
                      "  --chunk BYTES        bytes per append (default 16384)\n"
                      "  --help               this text\n";

bool ParseSize(const char *text, std::uint64_t &out)
{
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || v < 0)
        return false;
    double mult = 1;
    if (*end == 'K' || *end == 'k')
        mult = 1024.0, ++end;
    else if (*end == 'M' || *end == 'm')
        mult = 1024.0 * 1024.0, ++end;
    else if (*end == 'G' || *end == 'g')
        mult = 1024.0 * 1024.0 * 1024.0, ++end;
    if (*end != '\0')
        return false;
    out = static_cast<std::uint64_t>(v * mult);
    return true;
}

int Fail(const std::string &message)
{
    std::fprintf(stderr, "plxsim: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    SimConfig config;
    std::string out;
    bool now = false;
    double duration = 0;
    std::uint64_t records = 0;
    std::uint64_t size = 0;
    double speed = 1.0;
    std::uint64_t chunk = 16384;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--now") {
            now = true;
            continue;
        }
        if (i + 1 >= argc)
            return Fail("option " + a + " needs a value (see --help)");
        const char *v = argv[++i];
        char *end = nullptr;
        const auto num = [&]() {
            const double d = std::strtod(v, &end);
            if (end == v || *end != '\0')
                throw a;
            return d;
        };
        const auto integer = [&](long lo, long hi) {
            const double d = num();
            if (d < static_cast<double>(lo) || d > static_cast<double>(hi)
                || d != static_cast<double>(static_cast<long>(d)))
                throw a;
            return static_cast<long>(d);
        };
        try {
            if (a == "--out")
                out = v;
            else if (a == "--duration")
                duration = num();
            else if (a == "--records")
                records = static_cast<std::uint64_t>(integer(1, 1L << 40));
            else if (a == "--size") {
                if (!ParseSize(v, size))
                    throw a;
            } else if (a == "--seed")
                config.Seed = static_cast<std::uint64_t>(integer(0, 1L << 53));
            else if (a == "--ad-frequency")
                config.ADFrequency = static_cast<std::int32_t>(integer(1, 1L << 30));
            else if (a == "--channels")
                config.Channels = static_cast<int>(integer(1, 128));
            else if (a == "--units")
                config.Units = static_cast<int>(integer(1, 4));
            else if (a == "--rate")
                config.BaseRate = num();
            else if (a == "--peak")
                config.PeakRate = num();
            else if (a == "--conditions")
                config.Conditions = static_cast<int>(integer(1, 1000));
            else if (a == "--trial-ms")
                config.TrialMs = num();
            else if (a == "--iti-ms")
                config.ItiMs = num();
            else if (a == "--start-word")
                config.StartWord = static_cast<std::int16_t>(integer(-32768, 32767));
            else if (a == "--condition-base")
                config.ConditionBase = static_cast<std::int16_t>(integer(-32768, 32767));
            else if (a == "--end-word")
                config.EndWord = static_cast<std::int16_t>(integer(-32768, 32767));
            else if (a == "--waveform-words")
                config.WaveformWords = static_cast<int>(integer(0, 256));
            else if (a == "--slow-channels")
                config.SlowChannels = static_cast<int>(integer(0, 64));
            else if (a == "--event-channels")
                config.EventChannels = static_cast<int>(integer(0, 16));
            else if (a == "--speed")
                speed = num();
            else if (a == "--chunk")
                chunk = static_cast<std::uint64_t>(integer(1, 1L << 30));
            else
                return Fail("unknown option " + a + " (see --help)");
        } catch (const std::string &bad) {
            return Fail("bad value '" + std::string(v) + "' for " + bad);
        }
    }
    if (out.empty())
        return Fail("--out FILE is required (see --help)");
    if (now && duration <= 0 && records == 0 && size == 0)
        return Fail("--now needs --duration, --records or --size");
    if (config.BaseRate < 0 || config.PeakRate < 0 || config.TrialMs <= 0 || config.ItiMs <= 0 || speed <= 0)
        return Fail("rates must not be negative; trial, interval and speed must be positive");

    Simulation sim(config);
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    if (!plxwriter::WriteFile(out, {}, true))
        return Fail("cannot create " + out);
    std::uint64_t written = 0;
    const std::uint64_t endTick = duration > 0 ? sim.MsToTicks(duration * 1000.0) : ~std::uint64_t {0};
    const std::uint64_t step = sim.MsToTicks(100.0);
    const auto done = [&]() {
        return sim.Now() >= endTick || (records && sim.StoredRecords() >= records)
            || (size && written + bytes.size() >= size);
    };

    if (now) {
        while (!done()) {
            sim.Generate(std::min(endTick, sim.Now() + step), bytes);
            if (bytes.size() >= (8u << 20) || done()) {
                if (!plxwriter::WriteFile(out, bytes, false))
                    return Fail("cannot write " + out);
                written += bytes.size();
                bytes.clear();
            }
        }
        std::printf("%s: %llu blocks, %llu stored records, %llu trials, %llu bytes\n", out.c_str(),
            static_cast<unsigned long long>(sim.Blocks()), static_cast<unsigned long long>(sim.StoredRecords()),
            static_cast<unsigned long long>(sim.Trials()), static_cast<unsigned long long>(written));
        return 0;
    }

    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    std::fprintf(stderr, "plxsim: recording into %s (Ctrl+C stops)\n", out.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    while (!gStop.load() && !done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double elapsedMs
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() * speed;
        sim.Generate(std::min(endTick, std::max(sim.Now(), sim.MsToTicks(elapsedMs))), bytes);
        // Append whole chunks only, so the file often ends in the middle of a block.
        const std::size_t n = bytes.size() - bytes.size() % chunk;
        if (n > 0) {
            if (!plxwriter::WriteFile(out, {bytes.data(), n}, false))
                return Fail("cannot write " + out);
            written += n;
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    if (!plxwriter::WriteFile(out, bytes, false))
        return Fail("cannot write " + out);
    return 0;
}
