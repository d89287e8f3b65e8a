// plxsim: writes a simulated PLX recording, either growing in real time as an acquisition
// program does, or all at once.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commandline.h"
#include "dataproc.h"
#include "jsontext.h"
#include "plxwriter.h"
#include "simulation.h"

namespace {

// Set by the signal handler and polled by the loop in WriteInRealTime, which then finishes in the
// normal way.
std::atomic<bool> gStop {false};
// The handler only sets a flag, because very little else, file output included, may be done inside
// a signal handler.
extern "C" void OnStop(int)
{
    gStop.store(true);
}

// What the command line asks for.
struct Settings {
    // The options write straight into this, so a field whose option is not given keeps its
    // default.
    SimConfig Config;
    std::string Out;
    bool Now = false;
    double Duration = 0; // s; 0: until stopped
    std::uint64_t Records = 0; // 0: no limit
    std::uint64_t Size = 0; // bytes; 0: no limit
    double Speed = 1.0;
    // Appends during a real-time run are multiples of this; only the last one may be of another
    // size.
    std::uint64_t Chunk = 16384;
    std::string Truth; // where the planted responses go, if anywhere
    std::string FlushLog; // where each append's time and newest record go, if anywhere
    std::vector<toolcli::Option> PlanOnly; // options that only planted responses take
};

// The text after an optional minus sign and 0x, which it says.
std::string_view Digits(const std::string &text, bool &negative, bool &hexadecimal)
{
    std::string_view d(text);
    negative = d.starts_with('-');
    d.remove_prefix(negative ? 1 : 0);
    hexadecimal = d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X');
    d.remove_prefix(hexadecimal ? 2 : 0);
    return d;
}

// A finite number filling the whole text, decimal or 0x-hexadecimal.
std::optional<double> ReadNumber(const std::string &text)
{
    bool negative = false, hexadecimal = false;
    const std::string_view d = Digits(text, negative, hexadecimal);
    double x = 0;
    const auto r = std::from_chars(
        d.data(), d.data() + d.size(), x, hexadecimal ? std::chars_format::hex : std::chars_format::general);
    if (d.empty() || d.front() == '-' || r.ec != std::errc() || r.ptr != d.data() + d.size() || !std::isfinite(x))
        return std::nullopt;
    return negative ? -x : x;
}

// A whole number filling the whole text, decimal or 0x-hexadecimal, from lo to hi.
std::optional<long> ReadInteger(const std::string &text, long lo, long hi)
{
    bool negative = false, hexadecimal = false;
    const std::string_view d = Digits(text, negative, hexadecimal);
    long x = 0;
    const auto r = std::from_chars(d.data(), d.data() + d.size(), x, hexadecimal ? 16 : 10);
    if (d.empty() || d.front() == '-' || r.ec != std::errc() || r.ptr != d.data() + d.size())
        return std::nullopt;
    x = negative ? -x : x;
    if (x < lo || x > hi)
        return std::nullopt;
    return x;
}

// The largest --size: beyond it a file is no test recording but a full disk.
constexpr double kLargestSize = 1024.0 * 1024.0 * 1024.0 * 1024.0;

// Bytes, with an optional suffix K, M or G (powers of 1024), at most 1T.
std::optional<std::uint64_t> ReadSize(const std::string &text)
{
    const std::size_t digits = text.find_last_not_of("KkMmGg") + 1;
    const std::optional<double> v = ReadNumber(text.substr(0, digits));
    if (!v || *v < 0 || text.size() - digits > 1)
        return std::nullopt;
    double mult = 1;
    if (digits < text.size()) {
        const int suffix = text[digits] | 0x20;
        mult = suffix == 'k' ? 1024.0 : suffix == 'm' ? 1024.0 * 1024.0 : 1024.0 * 1024.0 * 1024.0;
    }
    if (*v * mult > kLargestSize)
        return std::nullopt;
    return static_cast<std::uint64_t>(*v * mult);
}

// Whole milliseconds MS or a range MS:MS2, each 0 to 10000.
std::optional<std::pair<int, int>> ReadLatency(const std::string &text)
{
    // Without a colon `find` gives npos, so the first substring is the whole text and the upper
    // end copies the lower: "50" gives 50 to 50. "50:120" gives 50 to 120, "120:50" is refused for
    // its order and "50:" for its empty second half.
    const std::size_t colon = text.find(':');
    const std::optional<long> lo = ReadInteger(text.substr(0, colon), 0, 10000);
    const std::optional<long> hi = colon == std::string::npos ? lo : ReadInteger(text.substr(colon + 1), 0, 10000);
    if (!lo || !hi || *hi < *lo)
        return std::nullopt;
    return std::pair<int, int>(static_cast<int>(*lo), static_cast<int>(*hi));
}

// Option callbacks return an empty string to accept a value and a message to refuse it; this is
// the common message.
std::string BadValue(const std::string &value, const std::string &option)
{
    return "bad value '" + value + "' for " + option;
}

// An option whose value `read` converts (nullopt: refused) into `target`.
template<class T, class Read>
toolcli::Option Converted(toolcli::CommandLine &cl, const std::string &name, const std::string &valueName,
    const std::string &help, T &target, Read read)
{
    // The callback runs during Parse, after this function has returned. It therefore copies the
    // name and reader but refers to `target`, which has to outlive the parsing.
    return cl.Value(name, valueName, help, [name, &target, read](const std::string &value) {
        const auto x = read(value);
        if (!x)
            return BadValue(value, name);
        // The cast to T is unchecked here, so the reader must already have kept the value within
        // what T can hold.
        target = static_cast<T>(*x);
        return std::string();
    });
}

// The bounds are inclusive and must fit T, since Converted narrows the accepted long to it.
template<class T>
toolcli::Option Integer(toolcli::CommandLine &cl, const std::string &name, const std::string &valueName, long lo,
    long hi, T &target, const std::string &help)
{
    return Converted(
        cl, name, valueName, help, target, [lo, hi](const std::string &v) { return ReadInteger(v, lo, hi); });
}

// A number at most `hi`; one below the range is left to Problem, which says what must be positive.
toolcli::Option Real(toolcli::CommandLine &cl, const std::string &name, const std::string &valueName, double hi,
    double &target, const std::string &help)
{
    return Converted(cl, name, valueName, help, target, [hi](const std::string &v) {
        const std::optional<double> d = ReadNumber(v);
        return d && *d <= hi ? d : std::nullopt;
    });
}

// Both ends are allowed. A NaN fails both comparisons and so is refused as well.
toolcli::Option RealIn(toolcli::CommandLine &cl, const std::string &name, const std::string &valueName, double lo,
    double hi, double &target, const std::string &help)
{
    return Converted(cl, name, valueName, help, target, [lo, hi](const std::string &v) {
        const std::optional<double> d = ReadNumber(v);
        return d && *d >= lo && *d <= hi ? d : std::nullopt;
    });
}

// Options that shape planted responses, which --latency-ms switches on.
void DefinePlanOptions(toolcli::CommandLine &cl, Settings &s)
{
    SimConfig &c = s.Config;
    const std::string group = "Planted responses";
    cl.Value("--latency-ms", "MS[:MS2]",
          "plant responses in place of --peak's: a responsive unit fires at --response-gain times its\n"
          "baseline from MS after its condition's strobe, for --response-ms; each responsive unit\n"
          "and condition draws a whole latency in MS..MS2, 0 to 10000",
          [&c](const std::string &v) {
              // The settings change only once the whole text has been accepted, and the switch and
              // both ends of the range are set together.
              const auto range = ReadLatency(v);
              if (!range)
                  return BadValue(v, "--latency-ms");
              c.Planted = true;
              c.LatencyMinMs = range->first;
              c.LatencyMaxMs = range->second;
              return std::string();
          })
        .Group(group);
    // Each option passed through here is also remembered in PlanOnly, so that Problem can refuse
    // it when --latency-ms is absent. An option that matters only to planted responses has to be
    // added this way, or it would be silently accepted without them.
    const auto needsPlan = [&s, &group](toolcli::Option o) { s.PlanOnly.push_back(o.Group(group)); };
    needsPlan(RealIn(cl, "--responsive-share", "F", 0.0, 1.0, c.ResponsiveShare,
        "share of the (sorted unit, condition) pairs that respond, 0 to 1 (default 0.5)"));
    needsPlan(RealIn(cl, "--response-gain", "G", 1.0, 100.0, c.ResponseGain,
        "response rate as a multiple of the unit's baseline, 1 to 100 (default 3)"));
    needsPlan(Integer(cl, "--response-ms", "MS", 1, 10000, c.ResponseMs, "length of a response (default 300)"));
    needsPlan(cl.Value("--truth", "FILE",
        "write the planted responses as JSON before recording: per channel, unit and condition\n"
        "the strobe value, responsive or not, latency_ms, baseline_rate and response_rate",
        [&s](const std::string &v) {
            s.Truth = v;
            return std::string();
        }));
}

void DefineOptions(toolcli::CommandLine &cl, Settings &s)
{
    cl.Value("--out", "FILE", "the recording to write (required)", [&s](const std::string &v) {
        s.Out = v;
        return std::string();
    });
    cl.Flag("--now", s.Now, "write the whole recording at once; needs --duration, --records or --size").Group("Modes");

    Real(cl, "--duration", "SEC", 1e6, s.Duration, "recording length in seconds, at most 1000000").Group("Length");
    Integer(cl, "--records", "N", 1, 1L << 40, s.Records, "stop once N spike and strobed-event records are written")
        .Group("Length");
    Converted(
        cl, "--size", "BYTES", "stop once the file reaches BYTES (suffix K, M or G), at most 1T", s.Size, ReadSize)
        .Group("Length");

    SimConfig &c = s.Config;
    const std::string recording = "Recording";
    Integer(cl, "--seed", "N", 0, 1L << 53, c.Seed, "random seed (default 1); the same seed gives the same file")
        .Group(recording);
    Integer(cl, "--ad-frequency", "HZ", 1, 1L << 30, c.ADFrequency, "A/D clock of the time stamps (default 40000)")
        .Group(recording);
    Integer(cl, "--channels", "N", 1, 128, c.Channels, "spike channels 1..N, 1 to 128 (default 4)").Group(recording);
    Integer(
        cl, "--units", "N", 1, 4, c.Units, "sorted units 1..N per channel, 1 to 4, plus unsorted unit 0 (default 2)")
        .Group(recording);
    Real(cl, "--rate", "HZ", 1000.0, c.BaseRate, "baseline firing rate, 0 to 1000 (default 8)").Group(recording);
    Real(cl, "--peak", "HZ", 1000.0, c.PeakRate, "response added at the preferred condition, 0 to 1000 (default 60)")
        .Group(recording);
    Integer(cl, "--conditions", "N", 1, 1000, c.Conditions, "trial conditions (default 4)").Group(recording);
    Real(cl, "--trial-ms", "MS", 600000.0, c.TrialMs, "trial start to trial end, at most 600000 (default 2000)")
        .Group(recording);
    Real(cl, "--iti-ms", "MS", 600000.0, c.ItiMs, "mean inter-trial interval, at most 600000 (default 1000)")
        .Group(recording);
    Integer(cl, "--start-word", "V", -32768, 32767, c.StartWord, "strobe value of a trial start (default 0)")
        .Group(recording);
    Integer(
        cl, "--condition-base", "V", -32768, 32767, c.ConditionBase, "condition c is strobed as V + c (default 100)")
        .Group(recording);
    Integer(cl, "--end-word", "V", -32768, 32767, c.EndWord, "strobe value of a trial end (default 255)")
        .Group(recording);
    Integer(cl, "--waveform-words", "N", 0, 256, c.WaveformWords, "waveform words per spike, 0 for none (default 32)")
        .Group(recording);
    Integer(cl, "--slow-channels", "N", 0, 64, c.SlowChannels, "continuous channels (default 1)").Group(recording);
    Integer(cl, "--event-channels", "N", 0, 16, c.EventChannels, "TTL event channels (default 1)").Group(recording);

    DefinePlanOptions(cl, s);

    Real(cl, "--speed", "F", 1000.0, s.Speed, "run F times faster than real time, at most 1000 (default 1)")
        .Group("Real time");
    Integer(cl, "--chunk", "BYTES", 1, 1L << 30, s.Chunk, "bytes per append (default 16384)").Group("Real time");
    cl.Value("--flush-log", "FILE",
          "one line per append: the wall clock (ms since the epoch) after it, and the time (ms) of\n"
          "the newest spike or strobed event whose block it completed (the previous one's if none)",
          [&s](const std::string &v) {
              s.FlushLog = v;
              return std::string();
          })
        .Group("Real time");
}

// The first thing wrong with settings that each option took, or nothing.
std::optional<std::string> Problem(const Settings &s)
{
    if (s.Out.empty())
        return "--out FILE is required (see --help)";
    // Without a limit, Recorder::Done would stay false and WriteAtOnce, which does not look at the
    // stop flag, would write without end. A real-time run can do without one because a signal ends
    // it.
    if (s.Now && s.Duration <= 0 && s.Records == 0 && s.Size == 0)
        return "--now needs --duration, --records or --size";
    const SimConfig &c = s.Config;
    if (c.BaseRate < 0 || c.PeakRate < 0 || c.TrialMs <= 0 || c.ItiMs <= 0 || s.Speed <= 0)
        return "rates must not be negative; trial, interval and speed must be positive";
    // The remaining rules concern planted responses. Without them it is enough that no option that
    // depends on them was given.
    if (!c.Planted) {
        for (const toolcli::Option &o : s.PlanOnly)
            if (o.Given())
                return o.Name() + " needs --latency-ms";
        return std::nullopt;
    }
    // The trial's baseline before its strobes is then free of the previous trial's response.
    if (Simulation::kConditionDelayMs + c.LatencyMaxMs + c.ResponseMs > c.TrialMs)
        return "a planted response must end within its trial: 5 + --latency-ms + --response-ms must not exceed "
               "--trial-ms";
    // With the defaults the words are 100 to 103, clear of 0 and 255. With 156 conditions the last
    // would be 100 + 155 = 255, the end word, and the settings are refused.
    for (int k = 0; k < c.Conditions; ++k) {
        // Narrowed to 16 bits before comparing, so that wrapped values are caught too: base 32767
        // with k = 1 gives -32768.
        const auto word = static_cast<std::int16_t>(c.ConditionBase + k);
        if (word == c.StartWord || word == c.EndWord)
            return "with --latency-ms, the condition words (--condition-base + 0 to --conditions - 1) must differ "
                   "from --start-word and --end-word";
    }
    return std::nullopt;
}

// Returns the failure status so that a caller can report and leave in one statement.
int Fail(const std::string &message)
{
    std::fprintf(stderr, "plxsim: %s\n", message.c_str());
    return 2;
}

// The exit status of a command line that does not run: 0 for --help or --version, else 2 with the reason.
int Refuse(const toolcli::ParseResult &r, const toolcli::CommandLine &cl)
{
    toolcli::Wording w;
    w.Program = "plxsim";
    w.MissingValue = "option ";
    w.HelpAfterRefusal = false;
    return toolcli::Report(toolcli::Refuse(r, cl, w));
}

// The recording being written: the simulation, the bytes it made that are not yet in the
// file, and when the recording is long enough.
class Recorder
{
public:
    // Members are initialised in the order they are declared, and this relies on it: the header
    // bytes and EndTick need Sim, and BlockAt needs the size of Bytes. The file header starts out
    // as pending bytes, so the first append writes it. Settings are kept by reference and must
    // outlive the recorder.
    explicit Recorder(const Settings &s)
        : S(s), Sim(s.Config), Bytes(Sim.HeaderBytes()),
          EndTick(s.Duration > 0 ? Sim.MsToTicks(s.Duration * 1000.0) : ~std::uint64_t {0}), BlockAt(Bytes.size()),
          ToMs(static_cast<std::uint32_t>(s.Config.ADFrequency))
    { }

    // Creates the file, or empties it.
    bool Create() const { return plxwriter::WriteFile(S.Out, {}, true); }
    bool Done() const
    {
        // Each limit counts only if it is set, and the first one reached ends the recording. The
        // size includes bytes still pending. Callers ask between steps, so the record and size
        // limits can be overshot by what one step makes.
        return Sim.Now() >= EndTick || (S.Records && Sim.StoredRecords() >= S.Records)
            || (S.Size && Written + Bytes.size() >= S.Size);
    }
    // Makes the blocks up to `tick`, never beyond the end of the recording.
    void GenerateTo(std::uint64_t tick)
    {
        Sim.Generate(std::min(EndTick, tick), Bytes);
        // Only the flush log uses these marks, so without one the new blocks are not decoded
        // again.
        if (!S.FlushLog.empty())
            MarkStored();
    }
    // Appends the first `n` bytes made and not yet written.
    bool Append(std::size_t n)
    {
        // `n` must not exceed Pending(). After a failed write the counters and the pending bytes
        // stay as they were.
        if (!plxwriter::WriteFile(S.Out, {Bytes.data(), n}, false))
            return false;
        // Written is also the file offset of the first pending byte, so it must grow by exactly
        // what is erased from Bytes; MarkStored finds its blocks by that difference.
        Written += n;
        Bytes.erase(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(n));
        // A block counts once its last byte is in the file. With blocks ending at 1000 and 1040
        // and 1024 bytes written, only the first is taken, and the second waits for a later
        // append. If none is complete, the previous time stays.
        while (!Stored.empty() && Stored.front().first <= Written) {
            NewestWrittenMs = Stored.front().second;
            Stored.pop_front();
        }
        return true;
    }
    // The time of the newest spike or strobed event wholly written, as the store reads it.
    std::uint32_t NewestWrittenMs = 0;
    // Includes the file header until the first append has taken it.
    std::size_t Pending() const { return Bytes.size(); }
    const Simulation &Model() const { return Sim; }
    std::uint64_t BytesWritten() const { return Written; }

private:
    const Settings &S;
    Simulation Sim;
    std::vector<unsigned char> Bytes;
    // Where each new block that the store keeps ends in the file, with its time: blocks are
    // made whole, so the bytes not yet written hold every one from BlockAt on.
    void MarkStored()
    {
        // BlockAt is a file offset, so subtracting Written gives the place in Bytes: 9000 with
        // 8192 bytes written is index 808. The difference cannot go below zero, because GenerateTo
        // marks all new blocks before an append can remove them. The loop ends when no further
        // block header is pending.
        while (BlockAt - Written + kBlockHeaderSize <= Bytes.size()) {
            const PL_DataBlockHeader h = PL_DataBlockHeader::Decode(Bytes.data() + (BlockAt - Written));
            // Moves past the block before the type is tested, so blocks that are not kept are
            // skipped too and the offset stored below is the block's end, not its start.
            BlockAt += kBlockHeaderSize + h.WaveformBytes();
            if (h.Type == PL_SingleWFType || (h.Type == PL_ExtEventType && h.Channel == kStrobedChannel))
                Stored.emplace_back(BlockAt, ToMs(static_cast<std::uint32_t>(h.TimeStamp)));
        }
    }

    // All ones when no duration was given, so that the smaller of it and a requested tick is the
    // requested one.
    const std::uint64_t EndTick;
    std::uint64_t Written = 0;
    std::uint64_t BlockAt; // where the next block not yet looked at starts in the file
    TMsFromTicks ToMs;
    // End offset and time in ms of each kept block, in file order; Append can therefore stop at
    // the first one not yet complete.
    std::deque<std::pair<std::uint64_t, std::uint32_t>> Stored;
};

int WriteAtOnce(const Settings &s)
{
    Recorder rec(s);
    if (!rec.Create())
        return Fail("cannot create " + s.Out);
    // At least a tick: a clock under 5 Hz rounds 100 ms to none.
    const std::uint64_t step = std::max<std::uint64_t>(rec.Model().MsToTicks(100.0), 1);
    while (!rec.Done()) {
        rec.GenerateTo(rec.Model().Now() + step);
        if ((rec.Pending() >= (8u << 20) || rec.Done()) && !rec.Append(rec.Pending()))
            return Fail("cannot write " + s.Out);
    }
    const Simulation &sim = rec.Model();
    std::printf("%s: %llu blocks, %llu stored records, %llu trials, %llu bytes\n", s.Out.c_str(),
        static_cast<unsigned long long>(sim.Blocks()), static_cast<unsigned long long>(sim.StoredRecords()),
        static_cast<unsigned long long>(sim.Trials()), static_cast<unsigned long long>(rec.BytesWritten()));
    return 0;
}

// Follows the clock: each turn sleeps, generates up to the present moment and appends the whole
// chunks. A limit or a signal ends the loop, after which the remainder is written.
int WriteInRealTime(const Settings &s)
{
    Recorder rec(s);
    if (!rec.Create())
        return Fail("cannot create " + s.Out);
    // From here on an interrupt no longer kills the process but lets the loop end, so the pending
    // bytes still reach the file.
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    std::fprintf(stderr, "plxsim: recording into %s (Ctrl+C stops)\n", s.Out.c_str());
    // The "e" in the mode asks the C library to close the log in any program this process might
    // execute.
    std::FILE *log = s.FlushLog.empty() ? nullptr : std::fopen(s.FlushLog.c_str(), "we");
    if (!s.FlushLog.empty() && !log)
        return Fail("cannot create " + s.FlushLog);
    // Logged after the bytes are in the file, flushed so that a reader sees every line.
    const auto logAppend = [&rec, log] {
        if (!log)
            return;
        // The log uses the system clock because its times count from the epoch; the pacing below
        // uses the steady clock, which does not jump when the system time is set.
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::fprintf(log, "%lld %u\n", static_cast<long long>(wall.count()), rec.NewestWrittenMs);
        std::fflush(log);
    };
    // An acquisition program writes what it has every 100 ms of recording, so a recording run
    // faster than real time is appended to as much more often (at least every 100 ms of wall
    // time, at most every millisecond).
    const auto every = std::chrono::duration<double, std::milli>(std::clamp(100.0 / s.Speed, 1.0, 100.0));
    const auto t0 = std::chrono::steady_clock::now();
    while (!gStop.load() && !rec.Done()) {
        // At speed 10 this sleeps 10 ms. At speed 1000 it is held at 1 ms, so each turn then
        // covers about 1000 ms of recording.
        std::this_thread::sleep_for(every);
        // Measured from the start instead of adding up the sleeps, so a late wake-up is made good
        // in the next turn. After 250 ms at speed 4 the recording should stand at 1000 ms.
        const double elapsedMs
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() * s.Speed;
        // The larger of the two keeps the request from going back behind what the simulation has
        // already made.
        rec.GenerateTo(std::max(rec.Model().Now(), rec.Model().MsToTicks(elapsedMs)));
        // Append whole chunks only, so the file often ends in the middle of a block.
        const std::size_t n = rec.Pending() - rec.Pending() % s.Chunk;
        // With 40000 bytes pending and chunks of 16384, 32768 are written and 7232 wait. Less than
        // one chunk writes nothing and logs nothing.
        if (n > 0 && !rec.Append(n))
            return Fail("cannot write " + s.Out);
        if (n > 0)
            logAppend();
    }
    // Writes the part of a chunk held back by the loop. Blocks are made whole, so the finished
    // file does not end inside one.
    if (!rec.Append(rec.Pending()))
        return Fail("cannot write " + s.Out);
    // This line is logged even if nothing was pending, so the log ends with the final state.
    logAppend();
    if (log)
        std::fclose(log);
    return 0;
}

// The planted responses as a script reads them; values as triggers match them (the strobe word
// sign-extended to 32 bits, mask 0).
std::string TruthJson(const Settings &s)
{
    using J = nlohmann::ordered_json;
    // A second simulation with the same settings and seed, used only for its plan: nothing is
    // generated from it, and the recording later starts from a fresh one.
    const Simulation sim(s.Config);
    // Widening to a signed 32-bit value first repeats the sign bit: -1 becomes 4294967295, while
    // 100 stays 100.
    const auto value = [](std::int16_t word) { return static_cast<std::uint32_t>(std::int32_t {word}); };
    J conditions = J::array(), responses = J::array();
    for (int k = 0; k < s.Config.Conditions; ++k)
        conditions.push_back({{"condition", k}, {"value", value(sim.ConditionWord(k))}, {"mask", 0}});
    // A pair that does not respond gets null for its latency, so that a script cannot take a
    // leftover number for a real one.
    for (const PlantedResponse &r : sim.Planted())
        responses.push_back(
            {{"channel", r.Channel}, {"unit", r.Unit}, {"condition", r.Condition}, {"value", value(r.Word)},
                {"responsive", r.Responsive}, {"latency_ms", r.Responsive ? J(r.LatencyMs) : J(nullptr)},
                {"baseline_rate", r.BaseRate}, {"response_rate", r.ResponseRate}});
    const SimConfig &c = s.Config;
    // The latency range is written as two numbers even if one was given: 50 becomes [50, 50]. Both
    // arrays are moved from here and must not be used afterwards.
    const J truth = {{"seed", c.Seed}, {"ad_frequency", c.ADFrequency},
        {"latency_ms", {c.LatencyMinMs, c.LatencyMaxMs}}, {"response_ms", c.ResponseMs},
        {"response_gain", c.ResponseGain}, {"responsive_share", c.ResponsiveShare}, {"start_word", value(c.StartWord)},
        {"end_word", value(c.EndWord)}, {"conditions", std::move(conditions)}, {"responses", std::move(responses)}};
    return numbers::JsonText(truth) + '\n';
}

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    toolcli::CommandLine cl("plxsim",
        "Writes a simulated PLX recording: sorted units whose firing rises after each trial start\n"
        "and depends on the trial's condition, strobed trial words on channel 257, TTL events on\n"
        "other channels and continuous channels. Without --now, FILE grows in real time until\n"
        "stopped (Ctrl+C, SIGTERM) or until --duration; every 100 ms of recording, the whole chunks\n"
        "made so far are appended, splitting blocks as an acquisition program's flushes do.");
    DefineOptions(cl, settings);
    const toolcli::ParseResult parsed = cl.Parse(argc, argv);
    if (parsed.What != toolcli::ParseResult::Kind::Run)
        return Refuse(parsed, cl);
    if (const std::optional<std::string> problem = Problem(settings))
        return Refuse(toolcli::Refused(*problem), cl);
    if (!settings.Truth.empty()) {
        const std::string json = TruthJson(settings);
        if (!plxwriter::WriteFile(
                settings.Truth, {reinterpret_cast<const unsigned char *>(json.data()), json.size()}, true))
            return Fail("cannot write " + settings.Truth);
    }
    return settings.Now ? WriteAtOnce(settings) : WriteInRealTime(settings);
}
