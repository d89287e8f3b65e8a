/*
 * Turns the command-line options of the response analysis into AnalysisOptions.
 * DefineAnalysisOptions registers them, each with an acceptor that reads the option's text and
 * returns an empty string, or the message for the user. The acceptors written out here store a
 * value only once their checks pass. They hold references into the AnalysisOptions, so that object
 * has to outlive the parse. Each judges its own option alone, since options come in any order;
 * SettleAnalysis runs after the parse and has the settings validated as a whole.
 */
#include "analysismode.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "jsontext.h"
#include "ranged.h"

namespace {

using numbers::Shortest;

namespace lim = analysis_limits;
using json = nlohmann::ordered_json;

// True only if the whole text is one decimal number that fits 32 bits: "-50" gives -50, while
// "50ms", "+50" and an empty text fail. A failed call may still have written out, as "50ms" does,
// so callers use it only after true.
bool ParseSigned(std::string_view text, std::int32_t &out)
{
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// "V/M" with V and M decimal or 0x-hexadecimal.
bool ParseValueMask(std::string_view text, std::uint32_t &value, std::uint32_t &mask)
{
    // Only the first slash splits the text, so "0x10/3" gives value 16 and mask 3.
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    return toolcli::ParseUnsigned(std::string(text.substr(0, slash)), value, true)
        && toolcli::ParseUnsigned(std::string(text.substr(slash + 1)), mask, true);
}

// "A:B", two signed whole numbers.
bool ParseSpan(std::string_view text, std::int32_t &a, std::int32_t &b)
{
    // "-50:200" splits at index 3 into -50 and 200. For an empty text the search starts past the
    // end and finds nothing, so neither substr is reached.
    const auto colon = text.find(':', 1); // past a leading sign
    return colon != std::string_view::npos && ParseSigned(text.substr(0, colon), a)
        && ParseSigned(text.substr(colon + 1), b);
}

// Accepts "V/M@A:B" for a strobe filter: "16/0@-50:200" gives value 16, mask 0 and the span from
// -50 to 200. The target is filled only when the whole text is good, and a repeated option
// replaces the earlier filter.
toolcli::CommandLine::Accept Filter(const std::string &opt, std::optional<AnalysisFilter> &target)
{
    return [opt, &target](const std::string &v) {
        const auto at = v.find('@');
        AnalysisFilter f;
        // The missing '@' has to be tested first: npos + 1 wraps to 0, and the span would then be
        // read from the start of the text.
        if (at == std::string::npos || !ParseValueMask(std::string_view(v).substr(0, at), f.Value, f.Mask)
            || !ParseSpan(std::string_view(v).substr(at + 1), f.From, f.To))
            return opt + ": '" + v + "' is not V/M@A:B";
        // With A <= B, a low limit on A and a high limit on B keep both ends in range. A span of a
        // single millisecond, A equal to B, passes.
        if (f.From < lim::kMinFilterSpan || f.To > lim::kMaxFilterSpan || f.From > f.To)
            return opt + ": the span " + std::to_string(f.From) + ":" + std::to_string(f.To) + " is not within "
                + std::to_string(lim::kMinFilterSpan) + ":" + std::to_string(lim::kMaxFilterSpan) + " with A <= B";
        target = f;
        return std::string();
    };
}

// "A:B" into two settings that stay unset until the option is given.
toolcli::CommandLine::Accept Span(
    const std::string &opt, const std::string &form, std::optional<std::int32_t> &from, std::optional<std::int32_t> &to)
{
    // Neither order nor range is checked here, as the limits depend on settings such as the window
    // before and after the trigger, which may be read later.
    return [opt, form, &from, &to](const std::string &v) {
        std::int32_t a = 0, b = 0;
        if (!ParseSpan(v, a, b))
            return opt + ": '" + v + "' is not " + form;
        // Both ends are set together, so one is never present without the other.
        from = a;
        to = b;
        return std::string();
    };
}

// A finite number within [lo, hi].
toolcli::CommandLine::Accept Real(const std::string &opt, double lo, double hi, double &target)
{
    return [opt, lo, hi, &target](const std::string &v) {
        double x = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
        // from_chars also reads "inf" and "nan". A NaN would slip through the range test below,
        // because both of its comparisons are false, so isfinite has to turn it away here. A
        // number too large for a double ends here too, through r.ec.
        if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(x))
            return opt + ": '" + v + "' is not a number";
        if (x < lo || x > hi)
            return opt + ": " + v + " is outside " + LimitText(lo) + " to " + LimitText(hi);
        target = x;
        return std::string();
    };
}

} // namespace

namespace {

const char kAnalysisGroup[] = "Response analysis (any --cond switches to it)";

// One option of the analysis's group.
void Value(toolcli::CommandLine &cl, const std::string &name, const char *valueName, const std::string &help,
    toolcli::CommandLine::Accept accept)
{
    cl.Value(name, valueName, help, std::move(accept)).Group(kAnalysisGroup);
}

template<class T>
std::string RangeHelp(T lo, T hi, T def)
{
    return ", " + std::to_string(lo) + " to " + std::to_string(hi) + " (default " + std::to_string(def) + ")";
}

// The conditions and the window of each trial.
void DefineTrialOptions(toolcli::CommandLine &cl, AnalysisOptions &a)
{
    // The acceptors capture the object behind s, not this local name, so they stay valid after the
    // function returns for as long as a exists.
    AnalysisSettings &s = a.Settings;
    const auto value = [&cl](auto &&...args) { Value(cl, args...); };
    // The type of the first argument decides how all three are printed. Calling RangeHelp directly
    // with limits of differing types would not compile, as T could not be deduced.
    const auto range = [](auto lo, auto hi, auto def) { return RangeHelp<decltype(lo)>(lo, hi, def); };
    value("--cond", "V/M[:NAME]",
        "a condition: trials start at strobes matching V with the bits of M ignored (decimal or 0x); "
        "repeat for up to "
            + std::to_string(lim::kMaxConditions) + " conditions",
        [&a](const std::string &v) {
            AnalysisCondition c;
            // Without a colon, substr(0, npos) takes the whole text and the name stays as
            // constructed. Only the first colon splits, so "4/0:a:b" is value 4, mask 0 and the
            // name "a:b".
            const auto colon = v.find(':');
            if (!ParseValueMask(std::string_view(v).substr(0, colon), c.Value, c.Mask))
                return "--cond: '" + v + "' is not V/M[:NAME]";
            // This has to come before the colour is picked: the number of conditions so far is the
            // index into kConditionColors, so the first condition takes entry 0.
            if (a.Settings.Conditions.size() >= static_cast<std::size_t>(lim::kMaxConditions))
                return "--cond: at most " + std::to_string(lim::kMaxConditions) + " conditions";
            if (colon != std::string::npos)
                c.Name = v.substr(colon + 1);
            c.Color = kConditionColors[a.Settings.Conditions.size()];
            a.Settings.Conditions.push_back(std::move(c));
            // Set only once a condition is stored; it is what makes the program analyse.
            a.Given = true;
            return std::string();
        });
    value("--bin-ms", "MS", "bin width" + range(lim::kMinBin, lim::kMaxBin, lim::kDefaultBin),
        Ranged("--bin-ms", {lim::kMinBin, lim::kMaxBin}, false, [&s](std::uint32_t x) { s.Bin = x; }));
    // The range alone is checked here. Whether the value is a multiple of the bin cannot be told
    // yet, as --bin-ms may still follow.
    value("--pre-ms", "MS",
        "before the trigger, a multiple of --bin-ms" + range(lim::kMinPre, lim::kMaxPre, lim::kDefaultPre),
        Ranged("--pre-ms", {lim::kMinPre, lim::kMaxPre}, false, [&s](std::uint32_t x) { s.Pre = x; }));
    value("--post-ms", "MS",
        "from the trigger on, a multiple of --bin-ms" + range(lim::kMinPost, lim::kMaxPost, lim::kDefaultPost),
        Ranged("--post-ms", {lim::kMinPost, lim::kMaxPost}, false, [&s](std::uint32_t x) { s.Post = x; }));
    value("--smooth-ms", "MS",
        "Gaussian sigma of the smoothed rate, 0 none" + range(lim::kMinSmooth, lim::kMaxSmooth, lim::kDefaultSmooth),
        Ranged("--smooth-ms", {lim::kMinSmooth, lim::kMaxSmooth}, false, [&s](std::uint32_t x) { s.Smooth = x; }));
    // Left unset when the option is absent, so that the default can follow whatever --pre-ms turns
    // out to be.
    value("--baseline-ms", "B0:B1", "baseline span from the trigger, B0 < B1 within [-pre, post] (default -pre:0)",
        Span("--baseline-ms", "B0:B1", s.BaselineFrom, s.BaselineTo));
}

// What makes a response: the z rule, the trials that count, the response test.
void DefineTestOptions(toolcli::CommandLine &cl, AnalysisOptions &a)
{
    AnalysisSettings &s = a.Settings;
    const auto value = [&cl](auto &&...args) { Value(cl, args...); };
    const auto range = [](auto lo, auto hi, auto def) { return RangeHelp<decltype(lo)>(lo, hi, def); };
    // Shortest instead of RangeHelp, since to_string pads a double to six decimals.
    const std::string zSpan = Shortest(lim::kMinZThreshold) + " to " + Shortest(lim::kMaxZThreshold);
    value("--z-threshold", "Z", "z of a response, " + zSpan + " (default " + Shortest(lim::kDefaultZThreshold) + ")",
        Real("--z-threshold", lim::kMinZThreshold, lim::kMaxZThreshold, s.ZThreshold));
    value("--z-bins", "N",
        "bins in a row at or above the threshold" + range(lim::kMinZBins, lim::kMaxZBins, lim::kDefaultZBins),
        Ranged("--z-bins", {lim::kMinZBins, lim::kMaxZBins}, false, [&s](std::uint32_t x) { s.ZBins = x; }));
    value("--last-n", "N",
        "only the newest N trials of each condition, 0 every trial"
            + range(lim::kMinLastN, lim::kMaxLastN, lim::kDefaultLastN),
        Ranged("--last-n", {lim::kMinLastN, lim::kMaxLastN}, false, [&s](std::uint32_t x) { s.LastN = x; }));
    value("--require", "V/M@A:B", "count a trial only with a strobe matching V/M within [A, B] ms of its trigger",
        Filter("--require", s.Require));
    value("--exclude", "V/M@A:B", "leave out a trial with a strobe matching V/M within [A, B] ms of its trigger",
        Filter("--exclude", s.Exclude));
    // The default end depends on --post-ms, so these two also stay unset until the option is
    // given.
    value("--response-ms", "R0:R1",
        "the response test's span from the trigger, 0 <= R0 < R1 <= post, at most "
            + std::to_string(lim::kMaxResponseSpan) + " ms (default 0:min(post, "
            + std::to_string(lim::kDefaultResponseEnd) + "))",
        Span("--response-ms", "R0:R1", s.ResponseFrom, s.ResponseTo));
    value("--alpha", "A",
        "the response test's false-positive rate, " + RangeText(AnalysisField::Alpha) + " (default "
            + Shortest(lim::kDefaultAlpha) + ")",
        Real("--alpha", lim::kMinAlpha, lim::kMaxAlpha, s.Alpha));
}

// The picture, and which records a live moment had.
void DefinePictureAndRecordOptions(toolcli::CommandLine &cl, AnalysisOptions &a)
{
    const auto value = [&cl](auto &&...args) { Value(cl, args...); };
    const auto range = [](auto lo, auto hi, auto def) { return RangeHelp<decltype(lo)>(lo, hi, def); };
    value("--raster-rows", "N",
        "picture: raster rows of the newest trials per condition"
            + range(0u, analysis_look_limits::kMaxRows, AnalysisLook {}.Rows),
        Ranged(
            "--raster-rows", {0, analysis_look_limits::kMaxRows}, false, [&a](std::uint32_t x) { a.Look.Rows = x; }));
    // The limit is cast to whole numbers because the option takes whole imp/s, and so that the
    // help prints it without decimals.
    value("--rate-max", "IPS",
        "picture: imp/s at the top of the rate axis, 0 the largest value shown"
            + range(0, static_cast<int>(analysis_look_limits::kMaxRate), 0),
        Ranged("--rate-max", {0, static_cast<std::uint32_t>(analysis_look_limits::kMaxRate)}, false,
            [&a](std::uint32_t x) { a.Look.RateMax = x; }));
    value("--size", "WxH", "picture: width and height in units, 200 to 8000 each (default 800x600)",
        [&a](const std::string &v) {
            // "800x600" splits at index 3 into 800 and 600.
            const auto x = v.find('x');
            std::uint32_t w = 0, h = 0;
            if (x == std::string::npos || !toolcli::ParseUnsigned(v.substr(0, x), w, false)
                || !toolcli::ParseUnsigned(v.substr(x + 1), h, false))
                return "--size: '" + v + "' is not WxH";
            // Checked before the casts, so both values fit an int, and neither is stored unless
            // both pass.
            if (w < 200 || w > 8000 || h < 200 || h > 8000)
                return "--size: " + v + " is outside 200x200 to 8000x8000";
            a.Width = static_cast<int>(w);
            a.Height = static_cast<int>(h);
            return std::string();
        });
    value("--from-record", "N",
        "trials from the trigger with this running number on, as an analysis window counts after a reset "
        "(default 0)",
        Ranged("--from-record", {0, ~std::uint32_t {0}}, false, [&a](std::uint32_t x) { a.FromRecord = x; }));
    // The range starts at 1 because a stored 0 means that all records are taken.
    value("--until-record", "N", "take only the first N stored records (a live moment again)",
        Ranged("--until-record", {1, ~std::uint32_t {0}}, false, [&a](std::uint32_t x) { a.UntilRecord = x; }));
}

} // namespace

void DefineAnalysisOptions(toolcli::CommandLine &cl, AnalysisOptions &a)
{
    DefineTrialOptions(cl, a);
    DefineTestOptions(cl, a);
    DefinePictureAndRecordOptions(cl, a);
}

// Call it once after the parse, before the settings reach an engine. Channel and unit are filled
// in for either scope, and validation comes last so that it sees the finished settings. Only one
// problem is returned, prefixed with the option its field belongs to; an empty string means the
// settings passed.
std::string SettleAnalysis(AnalysisOptions &a, int channel, int unit, AnalysisScope scope)
{
    a.Settings.Channel = channel;
    a.Settings.Unit = unit;
    if (const std::optional<AnalysisProblem> p = ValidateAnalysis(a.Settings, scope))
        return std::string(LimitOf(p->Field).Option) + ": " + p->What;
    return std::string();
}
