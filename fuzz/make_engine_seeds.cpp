// Writes the engines fuzzer's seed inputs into a folder: recordings of trials in the fuzzer's
// layout (engineinput.h), each with the settings and the shape of one case the engines handle:
// trials in order, filters and the last few trials, times that go backwards or pass 2^32 ms,
// units outside the dense index, rebuilds between refreshes, settings out of range, a full buffer.
// Usage: make_engine_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engineinput.h"
#include "plxwriter.h"

namespace {

using namespace engineinput;

struct Ev {
    std::uint8_t Kind; // with its flags
    std::uint8_t Channel; // the byte Decode reads: a spike's channel less 1
    std::uint8_t Value; // a spike's unit, a strobe's value
    std::int64_t Ms;
};

// Trials as a rig records them: a start word of value 1 to 3 (in turn) or 0, spikes of three
// channels and two units before and after it, channel 1 unit 1 firing more after word 1, and a
// word of 5 or 6 just after some starts for the filters. A refresh every `perRead` trials.
std::vector<Ev> Trials(int trials, std::int64_t start, int perRead, std::uint8_t far = 0)
{
    std::vector<Ev> ev;
    std::uint32_t rng = 7;
    const auto next = [&rng] { return rng = rng * 1103515245u + 12345u, (rng >> 16) & 0x7fff; };
    std::int64_t t = start;
    for (int k = 0; k < trials; ++k) {
        const auto word = static_cast<std::uint8_t>(k % 4);
        for (int s = 0; s < 6; ++s)
            ev.push_back({static_cast<std::uint8_t>(kSpike | far), static_cast<std::uint8_t>(s % 3),
                static_cast<std::uint8_t>(s % 2), t + 40 * s + next() % 30});
        ev.push_back({kStrobe, 0, word, t + 300});
        if (k % 3 == 0)
            ev.push_back({kStrobe, 0, static_cast<std::uint8_t>(5 + k % 2), t + 330});
        for (int s = 0; s < (word == 1 ? 12 : 4); ++s)
            ev.push_back({static_cast<std::uint8_t>(kSpike | far), 0, 1, t + 340 + 25 * s + next() % 20});
        for (int s = 0; s < 5; ++s)
            ev.push_back({static_cast<std::uint8_t>(kSpike | far), static_cast<std::uint8_t>(1 + s % 2),
                static_cast<std::uint8_t>(s % 3), t + 320 + 90 * s});
        ev.push_back({kOtherEvent, 1, 1, t + 900});
        Ev &last = ev.back();
        if ((k + 1) % perRead == 0)
            last.Kind = static_cast<std::uint8_t>(last.Kind | kRefresh);
        t += 1200;
    }
    return ev;
}

DisplayStruct Viewer(std::uint32_t bin, std::int32_t width, std::int32_t rows, std::uint32_t event)
{
    return DisplayStruct {bin, bin * 2, 100, 60, event, 0, width, rows, 0xFF};
}

AnalysisSettings Analysis(std::uint32_t bin, std::uint32_t pre, std::uint32_t post)
{
    AnalysisSettings s;
    s.Bin = bin;
    s.Pre = pre;
    s.Post = post;
    s.Conditions = {{1, 0, "", 0}, {2, 0, "", 0}, {0, 7, "", 0}};
    return s;
}

bool Save(const std::string &folder, const char *name, const Encoded &e)
{
    const std::string path = folder + "/" + name;
    if (plxwriter::WriteFile(path, std::vector<unsigned char>(e.Bytes.begin(), e.Bytes.end()), true))
        return true;
    std::fprintf(stderr, "make_engine_seeds: cannot write %s\n", path.c_str());
    return false;
}

bool Save(const std::string &folder, const char *name, const DisplayStruct &p, const AnalysisSettings &s,
    const std::vector<Ev> &ev)
{
    Encoded e = EncodeSettings(p, 1, 1, s);
    std::int64_t ms = 0;
    for (const Ev &x : ev) {
        e.Add(x.Kind, x.Channel, x.Value, x.Ms - ms);
        ms = x.Ms;
    }
    return Save(folder, name, e);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("Usage: make_engine_seeds FOLDER\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    const DisplayStruct viewer = Viewer(5, 200, 10, 1);
    const AnalysisSettings analysis = Analysis(10, 200, 500);

    ok &= Save(dir, "trials", viewer, analysis, Trials(24, 1000, 3));

    AnalysisSettings filtered = Analysis(5, 100, 300);
    filtered.Smooth = 15;
    filtered.LastN = 3;
    filtered.Require = AnalysisFilter {5, 0, -10, 60};
    filtered.Exclude = AnalysisFilter {6, 0, -10, 60};
    ok &= Save(dir, "filters-last-three", Viewer(2, 400, 4, 2), filtered, Trials(30, 500, 4));

    // A read whose times start again earlier, and trials written newest first.
    std::vector<Ev> back = Trials(10, 50000, 2);
    const std::vector<Ev> again = Trials(8, 20000, 2);
    back.insert(back.end(), again.begin(), again.end());
    const std::vector<Ev> more = Trials(6, 80000, 6);
    back.insert(back.end(), more.rbegin(), more.rend());
    back.back().Kind |= kRefresh;
    ok &= Save(dir, "backwards", viewer, analysis, back);

    // Trials on both sides of 2^32 ms, where a 32-bit time in ms wraps to 0.
    ok &= Save(dir, "wrap", viewer, analysis, Trials(12, (std::int64_t {1} << 32) - 6000, 2));

    // Units past the dense index of 256 channels and 32 units.
    ok &= Save(dir, "far-units", viewer, analysis, Trials(16, 1000, 4, kFarUnit));

    // Rebuilds between refreshes, each followed by a comparison with new engines.
    std::vector<Ev> rebuilt = Trials(20, 1000, 2);
    for (std::size_t i = 0; i < rebuilt.size(); i += 37)
        rebuilt[i].Kind |= kRebuild | kRefresh;
    ok &= Save(dir, "rebuilds", Viewer(10, 100, 20, 0), Analysis(20, 300, 600), rebuilt);

    // Settings out of range (bin 0, no rows, post 0): the viewer draws nothing, the analysis
    // takes nothing.
    ok &= Save(dir, "out-of-range", Viewer(0, 0, 0, 1), Analysis(0, 200, 0), Trials(6, 1000, 2));

    // More items than the viewer's buffer holds: the newest trials are kept.
    Encoded full = EncodeSettings(Viewer(1, 500, 100, 1), 1, 1, Analysis(10, 0, 500));
    for (int k = 0; k < 40; ++k) {
        full.Add(kStrobe, 0, 1, k == 0 ? 1000 : 500 - 3 * 10 * kCopies);
        for (int s = 0; s < 10; ++s)
            full.Add(static_cast<std::uint8_t>(kSpike | kRepeat | (s == 9 && k % 8 == 7 ? kRefresh : 0)), 0, 1, 3);
    }
    ok &= Save(dir, "full-buffer", full);

    return ok ? 0 : 1;
}
