/*
 * Turns the command-line options of the response analysis into an AnalysisOptions and checks the
 * outcome. While the command line is parsed, each option's accept function writes straight into
 * that struct and returns an empty string, or a message that refuses the value. Names and bounds
 * of the settings come from the field table, and the type of the member decides which parser an
 * option gets. Options can come in any order, so checks between settings wait for SettleAnalysis
 * or SettleUnitTable, to be called after parsing. The accept functions hold references, so the
 * struct must outlive the command line's use of them.
 */
#include "analysisoptions.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "jsontext.h"
#include "ranged.h"

namespace {

using numbers::Shortest;

namespace lim = analysis_limits;
using json = nlohmann::ordered_json;

// The whole text must be one number: "-5" passes, while "+5", " 5", "5x" and an empty text fail,
// as does a value beyond 32 bits. out may be written even on failure, since "5x" stores 5 before
// the rest is noticed, so callers parse into locals.
bool ParseSigned(std::string_view text, std::int32_t &out)
{
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// "V/M" with V and M decimal or 0x-hexadecimal.
bool ParseValueMask(std::string_view text, std::uint32_t &value, std::uint32_t &mask)
{
    // Splits at the first slash; a second one ends up in the mask's text. Both parts are required.
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    return toolcli::ParseUnsigned(std::string(text.substr(0, slash)), value, true)
        && toolcli::ParseUnsigned(std::string(text.substr(slash + 1)), mask, true);
}

// "A:B", two signed whole numbers.
bool ParseSpan(std::string_view text, std::int32_t &a, std::int32_t &b)
{
    // "-100:200" splits at position 4. Starting at 1 also means that ":5" has no colon to find and
    // is refused, and "1:2:3" fails because "2:3" is not a number.
    const auto colon = text.find(':', 1); // past a leading sign
    return colon != std::string_view::npos && ParseSigned(text.substr(0, colon), a)
        && ParseSigned(text.substr(colon + 1), b);
}

toolcli::CommandLine::Accept Filter(const std::string &opt, std::optional<AnalysisFilter> &target)
{
    return [opt, &target](const std::string &v) {
        const auto at = v.find('@');
        // Filled locally and stored only after every check, so a refused value leaves the setting
        // as it was. "7/0@-5:20" gives value 7, mask 0 and the span -5 to 20.
        AnalysisFilter f;
        if (at == std::string::npos || !ParseValueMask(std::string_view(v).substr(0, at), f.Value, f.Mask)
            || !ParseSpan(std::string_view(v).substr(at + 1), f.From, f.To))
            return opt + ": '" + v + "' is not V/M@A:B";
        // Three comparisons bound both ends, because A <= B keeps A below the maximum and B above
        // the minimum. Equal ends are allowed.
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
    // Only the form is checked here. Whether the span fits depends on pre and post, which may come
    // later on the command line.
    return [opt, form, &from, &to](const std::string &v) {
        std::int32_t a = 0, b = 0;
        if (!ParseSpan(v, a, b))
            return opt + ": '" + v + "' is not " + form;
        from = a;
        to = b;
        return std::string();
    };
}

// A finite number within [lo, hi].
toolcli::CommandLine::Accept Real(const std::string &opt, double lo, double hi, double &target)
{
    // from_chars also reads "inf" and "nan", hence the isfinite test. A NaN would otherwise pass
    // the range check, as both of its comparisons are false.
    return [opt, lo, hi, &target](const std::string &v) {
        double x = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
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
void AnalysisValue(toolcli::CommandLine &cl, const std::string &name, const char *valueName, const std::string &help,
    toolcli::CommandLine::Accept accept)
{
    cl.Value(name, valueName, help, std::move(accept)).Group(kAnalysisGroup);
}

// ", LO to HI (default DEF)" of a whole number.
std::string RangeHelp(auto lo, auto hi, auto def)
{
    // Meant for whole numbers: to_string would print a double with six decimals, so bounds held as
    // doubles are cast first or written with Shortest. For 0, 200 and 10 the result is ", 0 to 200
    // (default 10)".
    return ", " + std::to_string(lo) + " to " + std::to_string(hi) + " (default " + std::to_string(def) + ")";
}

// The condition of one --cond, appended to the settings.
toolcli::CommandLine::Accept Condition(const std::string &opt, AnalysisOptions &a)
{
    // Without a colon, substr takes the whole text as V/M. The first colon ends V/M, so "5/0:a:b"
    // has the name "a:b", and "5/0:" has an empty name just like "5/0".
    return [opt, &a](const std::string &v) {
        AnalysisCondition c;
        const auto colon = v.find(':');
        if (!ParseValueMask(std::string_view(v).substr(0, colon), c.Value, c.Mask))
            return opt + ": '" + v + "' is not V/M[:NAME]";
        // Has to come before the colour is picked: the number of conditions so far is the index
        // into kConditionColors, and this keeps it below kMaxConditions.
        if (a.Settings.Conditions.size() >= static_cast<std::size_t>(lim::kMaxConditions))
            return opt + ": at most " + std::to_string(lim::kMaxConditions) + " conditions";
        if (colon != std::string::npos)
            c.Name = v.substr(colon + 1);
        c.Color = kConditionColors[a.Settings.Conditions.size()];
        a.Settings.Conditions.push_back(std::move(c));
        // Tells SettleUnitTable that an analysis was asked for; no other option in this group sets
        // it.
        a.Given = true;
        return std::string();
    };
}

// A setting's option as the table names, bounds and places it; `form` is a span's value name.
toolcli::CommandLine::Accept Setting(const AnalysisFieldEntry &f, const std::string &form, AnalysisOptions &a)
{
    AnalysisSettings &s = a.Settings;
    const std::string opt = f.Option;
    // The type held by f.Member selects the parser at compile time, so a new setting of a known
    // type needs no new branch. A type not named below falls into the last one and is treated as a
    // whole number.
    return std::visit(
        [&](const auto &member) -> toolcli::CommandLine::Accept {
            using M = std::decay_t<decltype(member)>;
            if constexpr (std::is_same_v<M, std::vector<AnalysisCondition> AnalysisSettings::*>) {
                return Condition(opt, a);
            } else if constexpr (std::is_same_v<M, AnalysisSpan>) {
                return Span(opt, form, s.*member.From, s.*member.To);
            } else if constexpr (std::is_same_v<M, std::optional<AnalysisFilter> AnalysisSettings::*>) {
                return Filter(opt, s.*member);
            } else if constexpr (std::is_same_v<M, double AnalysisSettings::*>) {
                return Real(opt, f.Min, f.Max, s.*member);
            } else {
                const ValueRange range {static_cast<std::uint32_t>(f.Min), static_cast<std::uint32_t>(f.Max)};
                // s refers to the caller's settings, so capturing it by reference outlasts this
                // call. The member pointer is a local of the visit and is copied. The cast
                // converts to the member's own type.
                return Ranged(opt, range, false, [&s, member](std::uint32_t x) {
                    s.*member = static_cast<std::remove_reference_t<decltype(s.*member)>>(x);
                });
            }
        },
        f.Member);
}

// The value's name and the help of each setting's option, in the order of --help.
struct SettingHelp {
    AnalysisField Field;
    const char *ValueName;
    std::string Help;
};

// Both the option definitions and SettingOptions walk this list, so their order and value names
// agree. The limits in the help are built from the constants, and a changed limit shows up here by
// itself.
std::vector<SettingHelp> SettingHelps()
{
    using F = AnalysisField;
    const auto range = [](auto lo, auto hi, auto def) { return RangeHelp(lo, hi, def); };
    const std::string zSpan = Shortest(lim::kMinZThreshold) + " to " + Shortest(lim::kMaxZThreshold);
    return {
        {F::Conditions, "V/M[:NAME]",
            "a condition: trials start at strobes matching V with the bits of M ignored (decimal or 0x); "
            "repeat for up to "
                + std::to_string(lim::kMaxConditions) + " conditions"},
        {F::Bin, "MS", "bin width" + range(lim::kMinBin, lim::kMaxBin, lim::kDefaultBin)},
        {F::Pre, "MS",
            "before the trigger, a multiple of --bin-ms" + range(lim::kMinPre, lim::kMaxPre, lim::kDefaultPre)},
        {F::Post, "MS",
            "from the trigger on, a multiple of --bin-ms" + range(lim::kMinPost, lim::kMaxPost, lim::kDefaultPost)},
        {F::Smooth, "MS",
            "Gaussian sigma of the smoothed rate, 0 none"
                + range(lim::kMinSmooth, lim::kMaxSmooth, lim::kDefaultSmooth)},
        {F::Baseline, "B0:B1", "baseline span from the trigger, B0 < B1 within [-pre, post] (default -pre:0)"},
        {F::ZThreshold, "Z", "z of a response, " + zSpan + " (default " + Shortest(lim::kDefaultZThreshold) + ")"},
        {F::ZBins, "N",
            "bins in a row at or above the threshold" + range(lim::kMinZBins, lim::kMaxZBins, lim::kDefaultZBins)},
        {F::LastN, "N",
            "only the newest N trials of each condition, 0 every trial"
                + range(lim::kMinLastN, lim::kMaxLastN, lim::kDefaultLastN)},
        {F::Require, "V/M@A:B", "count a trial only with a strobe matching V/M within [A, B] ms of its trigger"},
        {F::Exclude, "V/M@A:B", "leave out a trial with a strobe matching V/M within [A, B] ms of its trigger"},
        {F::Response, "R0:R1",
            "the response test's span from the trigger, 0 <= R0 < R1 <= post, at most "
                + std::to_string(lim::kMaxResponseSpan) + " ms (default 0:min(post, "
                + std::to_string(lim::kDefaultResponseEnd) + "))"},
        {F::Alpha, "A",
            "the response test's false-positive rate, " + RangeText(AnalysisField::Alpha) + " (default "
                + Shortest(lim::kDefaultAlpha) + ")"},
    };
}

// Every setting but the channel and unit, which are the viewer's options.
void DefineSettingOptions(toolcli::CommandLine &cl, AnalysisOptions &a)
{
    for (const SettingHelp &h : SettingHelps())
        AnalysisValue(cl, LimitOf(h.Field).Option, h.ValueName, h.Help,
            [&a, option = LimitOf(h.Field).Option, accept = Setting(LimitOf(h.Field), h.ValueName, a)](
                const std::string &v) {
                // Noted before the value is checked, so Typed holds what the user wrote, even if
                // it is then refused. SettleAnalysis uses it to tell a typed pre or post from a
                // default one.
                a.Typed.insert(option);
                return accept(v);
            });
}

// The picture, and which records a live moment had.
void DefinePictureAndRecordOptions(toolcli::CommandLine &cl, AnalysisOptions &a)
{
    const auto value = [&cl](auto &&...args) { AnalysisValue(cl, args...); };
    const auto range = [](auto lo, auto hi, auto def) { return RangeHelp(lo, hi, def); };
    value("--raster-rows", "N",
        "picture: raster rows of the newest trials per condition"
            + range(0u, analysis_look_limits::kMaxRows, AnalysisLook {}.Rows),
        Ranged(
            "--raster-rows", {0, analysis_look_limits::kMaxRows}, false, [&a](std::uint32_t x) { a.Look.Rows = x; }));
    // Takes whole numbers only, although RateMax can hold a fraction. The limit is cast to int so
    // that the help shows no decimals.
    value("--rate-max", "IPS",
        "picture: imp/s at the top of the rate axis, 0 the largest value shown"
            + range(0, static_cast<int>(analysis_look_limits::kMaxRate), 0),
        Ranged("--rate-max", {0, static_cast<std::uint32_t>(analysis_look_limits::kMaxRate)}, false,
            [&a](std::uint32_t x) { a.Look.RateMax = x; }));
    value("--size", "WxH", "picture: width and height in units, 200 to 8000 each (default 800x600)",
        [&a](const std::string &v) {
            // Splits at the first x, so both sides have to be plain decimal: "0x320x600" would
            // leave "320x600" as the height and be refused.
            const auto x = v.find('x');
            std::uint32_t w = 0, h = 0;
            if (x == std::string::npos || !toolcli::ParseUnsigned(v.substr(0, x), w, false)
                || !toolcli::ParseUnsigned(v.substr(x + 1), h, false))
                return "--size: '" + v + "' is not WxH";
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
    value("--until-record", "N", "take only the first N stored records (a live moment again)",
        UntilRecord(a.UntilRecord));
}

} // namespace

// Covers the settings only; the picture and record options are not in the list.
std::vector<std::pair<std::string, std::string>> SettingOptions()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const SettingHelp &h : SettingHelps())
        out.emplace_back(LimitOf(h.Field).Option, h.ValueName);
    return out;
}

toolcli::CommandLine::Accept UntilRecord(std::uint32_t &target)
{
    // Starts at 1, so a typed 0 is refused, and target keeps its initial value when the option is
    // not given.
    return Ranged("--until-record", {1, ~std::uint32_t {0}}, false, [&target](std::uint32_t x) { target = x; });
}

void DefineAnalysisOptions(toolcli::CommandLine &cl, AnalysisOptions &a)
{
    DefineSettingOptions(cl, a);
    DefinePictureAndRecordOptions(cl, a);
}

toolcli::ParseResult SettleAnalysis(AnalysisOptions &a, int channel, int unit, AnalysisScope scope)
{
    // The channel and unit must be in place before the validation, which looks at the settings as
    // a whole.
    a.Settings.Channel = channel;
    a.Settings.Unit = unit;
    if (const std::optional<AnalysisProblem> p = ValidateAnalysis(a.Settings, scope)) {
        const std::string option = LimitOf(p->Field).Option;
        // A pre or post left at its default that the bin given does not divide: the bin is at fault.
        const std::string bin = LimitOf(AnalysisField::Bin).Option;
        // With --bin-ms 30 typed and pre left at 500, a problem reported for pre would name an
        // option the user never wrote. The message then starts with the bin and says which option
        // to give as a multiple of 30. If pre or post was typed, the message below names that
        // option itself.
        if ((p->Field == AnalysisField::Pre || p->Field == AnalysisField::Post) && !a.Typed.contains(option)
            && a.Typed.contains(bin)) {
            const std::uint32_t span = p->Field == AnalysisField::Pre ? a.Settings.Pre : a.Settings.Post;
            const std::string width = std::to_string(a.Settings.Bin);
            return toolcli::Refused(bin + ": " + width + " does not divide the default " + option + " "
                    + std::to_string(span) + "; give " + option + " as a multiple of " + width,
                bin, option);
        }
        return toolcli::Refused(option + ": " + p->What, option);
    }
    return {};
}

toolcli::ParseResult SettleUnitTable(AnalysisOptions &a)
{
    // Checked before Given, so --from-record is refused even when no condition was given.
    if (a.FromRecord != 0)
        return toolcli::Refused("--units counts every trial: it takes no --from-record");
    // Without a condition there is no analysis to settle, and the settings are left unvalidated.
    if (!a.Given)
        return {};
    return SettleAnalysis(a, lim::kDefaultChannel, lim::kDefaultUnit, AnalysisScope::AllUnits);
}
