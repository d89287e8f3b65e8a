// Writes the store fuzzer's seed inputs into a folder: small recordings made by the project's
// writer, each of a shape the block walker must handle. Most use the fuzzer's short form (a
// header built from the input's first bytes, then the data region), which keeps them small
// enough to mutate quickly; a few are whole files with channel headers.
// Usage: make_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plxwriter.h"
#include "simulation.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The short form: an even first byte, the rate (little-endian), three channel counts.
Bytes ShortForm(std::int32_t adFrequency, std::int8_t dsp = 0, std::int8_t events = 0, std::int8_t slow = 0)
{
    const auto u = static_cast<std::uint32_t>(adFrequency);
    return {0, static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u >> 16),
        static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(dsp), static_cast<unsigned char>(events),
        static_cast<unsigned char>(slow)};
}

// The whole-file form: an odd first byte, then the file as written.
Bytes WholeFile(const PL_FileHeader &header)
{
    Bytes out {1};
    plxwriter::AppendFileHeader(out, header);
    return out;
}

// 200 bytes that keep the blocks before them clear of the reader's end margin.
void AppendMargin(Bytes &out)
{
    plxwriter::AppendBlock(out, plxwriter::Slow(0, 0, 92));
}

// Trials as a recording has them: a strobed start word, spikes of a few channels and units,
// a condition word and an end word.
void AppendTrials(Bytes &out, int trials, std::int16_t waveWords)
{
    std::uint64_t tick = 400;
    for (int t = 0; t < trials; ++t) {
        plxwriter::AppendBlock(out, plxwriter::Event(tick, 257, 0));
        plxwriter::AppendBlock(out, plxwriter::Event(tick + 40, 257, static_cast<std::int16_t>(100 + t % 4)));
        for (int s = 0; s < 6; ++s) {
            const std::vector<std::int16_t> wave(
                static_cast<std::size_t>(waveWords), static_cast<std::int16_t>(-s * 50));
            plxwriter::AppendBlock(out,
                plxwriter::Spike(tick + 400 + 97 * static_cast<std::uint64_t>(s), static_cast<std::int16_t>(1 + s % 3),
                    static_cast<std::int16_t>(s % 3), waveWords),
                wave);
        }
        plxwriter::AppendBlock(out, plxwriter::Event(tick + 4000, 257, 255));
        tick += 8000;
    }
}

bool Save(const std::string &folder, const char *name, const Bytes &bytes)
{
    const std::string path = folder + "/" + name;
    if (plxwriter::WriteFile(path, bytes, true))
        return true;
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("Usage: make_seeds FOLDER\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    Bytes spikes = ShortForm(40000);
    AppendTrials(spikes, 4, 0);
    AppendMargin(spikes);
    ok &= Save(dir, "spikes", spikes);

    Bytes waves = ShortForm(40000, 3);
    AppendTrials(waves, 3, 8);
    AppendMargin(waves);
    ok &= Save(dir, "spikes-waveforms", waves);

    // Strobes and the other event channels, with 40-bit time stamps past 2^32 ticks.
    Bytes strobes = ShortForm(1000, 0, 2);
    for (std::uint64_t i = 0; i < 12; ++i) {
        const std::uint64_t tick = 0xFFFFFF00ull + 100 * i;
        plxwriter::AppendBlock(strobes, plxwriter::Event(tick, static_cast<std::int16_t>(i % 3 ? 257 : 1), 0x7fff));
    }
    AppendMargin(strobes);
    ok &= Save(dir, "strobes", strobes);

    // Continuous blocks between spikes; the walker skips their samples.
    Bytes slow = ShortForm(40000, 1, 0, 2);
    for (std::uint64_t i = 0; i < 6; ++i) {
        plxwriter::AppendBlock(slow, plxwriter::Slow(40 * i, static_cast<std::int16_t>(i % 2), 20));
        plxwriter::AppendBlock(slow, plxwriter::Spike(40 * i + 1, 1, 1, 4));
    }
    AppendMargin(slow);
    ok &= Save(dir, "continuous", slow);

    // Blocks at the end margin: one ending exactly where it starts, one across it, one inside.
    for (int shift : {0, 8, 24}) {
        Bytes margin = ShortForm(40000);
        AppendTrials(margin, 1, 0);
        const Bytes tail(static_cast<std::size_t>(200 - shift), 0);
        plxwriter::AppendBlock(margin, plxwriter::Spike(99999, 2, 1));
        // Zero bytes read as blocks of type 0: only a pass that reaches them sees them.
        margin.insert(margin.end(), tail.begin(), tail.end());
        const std::string name = "margin-" + std::to_string(shift);
        ok &= Save(dir, name.c_str(), margin);
    }

    // A recording cut inside a waveform, as a writer leaves it mid-block.
    Bytes cut = ShortForm(40000, 2);
    AppendTrials(cut, 2, 16);
    cut.resize(cut.size() - 21);
    ok &= Save(dir, "cut", cut);

    // A block of a type no recording has, between good ones.
    Bytes unknown = ShortForm(40000);
    AppendTrials(unknown, 1, 0);
    PL_DataBlockHeader bad = plxwriter::Spike(50000, 1, 1);
    bad.Type = 2;
    plxwriter::AppendBlock(unknown, bad);
    AppendTrials(unknown, 1, 0);
    AppendMargin(unknown);
    ok &= Save(dir, "unknown-type", unknown);

    // No rate yet: the store waits for a header it can use.
    Bytes noRate = ShortForm(0);
    AppendTrials(noRate, 1, 0);
    ok &= Save(dir, "no-rate", noRate);

    // Whole files with channel headers before the data: the writer's own header, and a
    // second of the simulator's recording.
    Bytes whole = WholeFile(plxwriter::MakeHeader(40000, 2, 1, 1));
    AppendTrials(whole, 2, 4);
    AppendMargin(whole);
    ok &= Save(dir, "whole-file", whole);

    Simulation sim(SimConfig {.Channels = 2, .Units = 1, .TrialMs = 300, .ItiMs = 100, .WaveformWords = 4});
    Bytes simulated {1};
    const Bytes header = sim.HeaderBytes();
    simulated.insert(simulated.end(), header.begin(), header.end());
    sim.Generate(sim.MsToTicks(800), simulated);
    AppendMargin(simulated);
    ok &= Save(dir, "simulated", simulated);

    // Files too short for anything: shorter than the fuzzer's smallest input, shorter than the
    // end margin, and a header cut before its end.
    ok &= Save(dir, "tiny", Bytes {1, 'P', 'L'});
    Bytes small = WholeFile(plxwriter::MakeHeader(40000, 1, 0, 0));
    small.resize(150);
    ok &= Save(dir, "under-margin", small);
    Bytes cutHeader = WholeFile(plxwriter::MakeHeader(40000, 1, 0, 0));
    cutHeader.resize(3000);
    ok &= Save(dir, "cut-header", cutHeader);
    // A whole header with fewer bytes after it than the margin: the pass starts past its limit.
    Bytes little = WholeFile(plxwriter::MakeHeader(40000, 1, 0, 0));
    const std::size_t dataStart = little.size();
    AppendTrials(little, 1, 0);
    little.resize(dataStart + 100);
    ok &= Save(dir, "under-margin-data", little);

    // Blocks with no file header: the walk from the file's first byte meets them at once.
    Bytes bare {1};
    AppendTrials(bare, 3, 2);
    AppendMargin(bare);
    ok &= Save(dir, "no-header", bare);

    return ok ? 0 : 1;
}
