/*
 * Turns viewer reports, analysis results and unit overviews into JSON and CSV text. For each kind,
 * one function builds an ordered_json value, a thin wrapper prints it through numbers::JsonText
 * with a closing newline, and a snapshot function adds the recording's details around the same
 * value, so both outputs share their keys. ordered_json keeps insertion order, so the order of the
 * assignments is the order of the output. The CSV writers append straight to a string, and their
 * appends have to match the header line column by column. A missing number is null in JSON and an
 * empty field in CSV, distinct from a measured 0.
 */
#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "jsontext.h"
#include "settingsjson.h"

namespace {

using numbers::Shortest;

using json = nlohmann::ordered_json;

json Number(const std::optional<double> &v)
{
    return v ? json(*v) : json(nullptr);
}

// Absent values stay in the array as null, so entry j still belongs to bin j.
json Numbers(const std::vector<std::optional<double>> &values)
{
    json a = json::array();
    for (const auto &v : values)
        a.push_back(Number(v));
    return a;
}

// Writes the comma first and then the number, if there is one, so an absent value still takes up
// its column: 1.5 appends ",1.5" and nullopt appends ",". Callers must not put a separator before
// it themselves.
void Field(std::string &out, const std::optional<double> &v)
{
    out += ',';
    if (v)
        out += Shortest(*v);
}

// Null for a direction that is neither up nor down, so callers must test the pointer before using
// it as text.
const char *DirectionName(ResponseDirection d)
{
    return d == ResponseDirection::Up ? "up" : d == ResponseDirection::Down ? "down" : nullptr;
}

json Direction(ResponseDirection d)
{
    const char *name = DirectionName(d);
    return name ? json(name) : json(nullptr);
}

// Like Number, but keeps the value's own type, where Number would convert an integer to double
// first.
template<class T>
json Whole(const std::optional<T> &v)
{
    return v ? json(*v) : json(nullptr);
}

// Appends without a separator, unlike Field. The 32 characters hold any 64-bit integer (20 at
// most) and the shortest form of a double (24 at most), so to_chars cannot run out of room; a
// wider type would need a larger buffer.
template<class T>
void Num(std::string &out, T v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

} // namespace

// Keyed by the parameters' short names, the options' names too, in the record's order.
nlohmann::ordered_json ParamJson(const DisplayStruct &p)
{
    // The variable hides the alias of the same name from here on, so the type is written out in
    // full.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const ParamLimit &limit : kParamLimits) {
        const std::uint32_t v = ParamValue(p, limit.Id);
        // ParamValue returns the raw 32-bit word, so a Width of -1 arrives as 4294967295; the cast
        // makes it -1 again.
        if (limit.Id == ParamId::Width || limit.Id == ParamId::Row)
            json[limit.Name] = static_cast<std::int32_t>(v); // signed words in the record
        else
            json[limit.Name] = v;
    }
    return json;
}

// X0 and X1 both belong to the bar, hence the + 1. Six spikes in columns 10 to 11, with 10 ms bins
// and 10 trials, give 6 * 1000 / (20 * 10) = 30 imp/s.
double BarRate(const TRasterPicture::Bar &bar, std::uint32_t trials, std::uint32_t binMs)
{
    const double spanMs = static_cast<double>(bar.X1 - bar.X0 + 1) * binMs;
    // Without trials, or with a bin of 0, the rate is 0 rather than the result of a division by
    // zero.
    if (trials == 0 || spanMs <= 0)
        return 0.0;
    return static_cast<double>(bar.Spikes) * 1000.0 / (spanMs * trials);
}

// Reads Raster as one flat array with Width entries per trial, trial after trial. It must hold at
// least Trials * Width entries, and TriggerTime at least Trials.
nlohmann::ordered_json ReportJson(const PethReport &r)
{
    const TRasterPicture &pic = r.Picture;
    const DisplayStruct &p = r.Param;
    nlohmann::ordered_json json;
    json["ad_frequency"] = r.ADFrequency;
    json["total_read"] = r.TotalRead;
    json["channel"] = r.Channel;
    json["unit"] = r.Unit;
    json["param"] = ParamJson(p);
    json["trials_drawn"] = pic.Trials;
    nlohmann::ordered_json trials = nlohmann::ordered_json::array();
    // A negative width counts as 0, which gives each trial an empty raster instead of a range that
    // runs backwards. With a width of 500, the trial at index 2 covers entries 1000 to 1499.
    const auto width = static_cast<std::ptrdiff_t>(pic.Width > 0 ? pic.Width : 0);
    for (std::size_t t = 0; t < pic.Trials; ++t) {
        const auto row = pic.Raster.begin() + static_cast<std::ptrdiff_t>(t) * width;
        trials.push_back(
            {{"trigger_ms", pic.TriggerTime[t]}, {"raster", std::vector<std::uint32_t>(row, row + width)}});
    }
    json["trials"] = std::move(trials);
    json["columns"] = pic.Columns;
    nlohmann::ordered_json bars = nlohmann::ordered_json::array();
    nlohmann::ordered_json rates = nlohmann::ordered_json::array();
    // Bars and rates are filled in step, so entry i of both arrays is the same bar: its drawn
    // height in one, its rate from the spike count in the other.
    for (const TRasterPicture::Bar &bar : pic.Bars) {
        bars.push_back({bar.X0, bar.X1, bar.Height});
        rates.push_back(BarRate(bar, pic.Trials, p.Bin));
    }
    json["bars"] = std::move(bars);
    json["bar_rates"] = std::move(rates);
    return json;
}

std::string ReportToJson(const PethReport &r)
{
    return numbers::JsonText(ReportJson(r)) + '\n';
}

std::string ReportToCsv(const PethReport &r)
{
    const TRasterPicture &pic = r.Picture;
    // Signed 64-bit, so that columns left of the trigger give negative times instead of wrapping:
    // with a centre of 100 and 10 ms bins, column 98 starts at -20 ms.
    const auto bin = static_cast<std::int64_t>(r.Param.Bin);
    const auto center = static_cast<std::int64_t>(r.Param.CenterPos);
    std::string out = "x0,x1,start_ms,end_ms,spikes,rate_ips\n";
    for (const TRasterPicture::Bar &b : pic.Bars) {
        Num(out, b.X0);
        out += ',';
        Num(out, b.X1);
        out += ',';
        Num(out, (b.X0 - center) * bin);
        out += ',';
        // The end is where the column after X1 starts, so the times of adjacent bars meet: columns
        // 100 to 101 run from 0 to 20 ms with the same centre and bin.
        Num(out, (b.X1 + 1 - center) * bin);
        out += ',';
        Num(out, b.Spikes);
        out += ',';
        Num(out, BarRate(b, pic.Trials, r.Param.Bin));
        out += '\n';
    }
    return out;
}

nlohmann::ordered_json AnalysisJsonValue(const AnalysisSettings &s, const AnalysisResult &r)
{
    json out;
    out["channel"] = s.Channel;
    out["unit"] = s.Unit;
    out["settings"] = SettingsJson(s);
    out["total_read"] = r.TotalRead;
    out["newest_ms"] = r.NewestMs ? json(*r.NewestMs) : json(nullptr);
    out["bin_starts_ms"] = r.BinStartsMs;
    json conditions = json::array();
    // Result k is paired with condition k by position alone. Stopping at the shorter list keeps
    // both indexes in range when the counts differ.
    for (std::size_t k = 0; k < r.Conditions.size() && k < s.Conditions.size(); ++k) {
        const AnalysisCondition &c = s.Conditions[k];
        const AnalysisConditionResult &cr = r.Conditions[k];
        json j;
        j["name"] = c.Name;
        j["value"] = c.Value;
        j["mask"] = c.Mask;
        j["trials"] = cr.Trials;
        j["trigger_ms"] = cr.TriggerMs;
        j["mean"] = Numbers(cr.Mean);
        j["sem"] = Numbers(cr.Sem);
        j["smoothed"] = Numbers(cr.Smoothed);
        j["z"] = Numbers(cr.Z);
        j["baseline_rate"] = Number(cr.BaselineRate);
        j["baseline_sd"] = Number(cr.BaselineSd);
        j["latency_ms"] = Number(cr.LatencyMs);
        j["peak_ms"] = Number(cr.PeakMs);
        j["peak_rate"] = Number(cr.PeakRate);
        j["max_z"] = Number(cr.MaxZ);
        j["responsive"] = cr.Responsive;
        j["p_value"] = Number(cr.PValue);
        j["direction"] = Direction(cr.Direction);
        j["significant"] = cr.Significant;
        j["onset_ms"] = Whole(cr.OnsetMs);
        j["offset_ms"] = Whole(cr.OffsetMs);
        j["trials_needed"] = Whole(cr.TrialsNeeded);
        j["log_e_value"] = cr.Live.LogEValue;
        j["e_value"] = Number(cr.Live.EValue);
        j["p_live"] = cr.Live.PLive;
        j["significant_live"] = cr.Live.SignificantLive;
        j["direction_live"] = Direction(cr.Live.DirectionLive);
        j["trials_needed_live"] = Whole(cr.Live.TrialsNeededLive);
        conditions.push_back(std::move(j));
    }
    out["conditions"] = std::move(conditions);
    return out;
}

std::string AnalysisJson(const AnalysisSettings &s, const AnalysisResult &r)
{
    return numbers::JsonText(AnalysisJsonValue(s, r)) + '\n';
}

std::string AnalysisCsv(const AnalysisSettings &s, const AnalysisResult &r)
{
    // The first six columns are written per bin, the other twelve come from `test` below; a new
    // column must be added in both places. Conditions appear as numbers from 1, not by name, so no
    // field needs quoting.
    std::string out = "condition,bin_start_ms,mean,sem,smoothed,z,p_value,direction,significant,onset_ms,offset_ms,"
                      "trials_needed,log_e_value,e_value,p_live,significant_live,direction_live,trials_needed_live\n";
    for (std::size_t k = 0; k < r.Conditions.size() && k < s.Conditions.size(); ++k) {
        const AnalysisConditionResult &cr = r.Conditions[k];
        // The condition's test, the same on each of its lines.
        std::string test;
        // Field brings its own leading comma, while Num and the names need theirs added by hand.
        // With p 0.01, up, significant, onset 20, no offset, no trials needed and a log e-value of
        // 1.5, the text starts ",0.01,up,true,20,,,1.5".
        Field(test, cr.PValue);
        test += ',';
        if (const char *d = DirectionName(cr.Direction))
            test += d;
        test += cr.Significant ? ",true," : ",false,";
        if (cr.OnsetMs)
            Num(test, *cr.OnsetMs);
        test += ',';
        if (cr.OffsetMs)
            Num(test, *cr.OffsetMs);
        test += ',';
        if (cr.TrialsNeeded)
            Num(test, *cr.TrialsNeeded);
        Field(test, cr.Live.LogEValue);
        Field(test, cr.Live.EValue);
        Field(test, cr.Live.PLive);
        test += cr.Live.SignificantLive ? ",true," : ",false,";
        if (const char *d = DirectionName(cr.Live.DirectionLive))
            test += d;
        test += ',';
        if (cr.Live.TrialsNeededLive)
            Num(test, *cr.Live.TrialsNeededLive);
        // The bins drive the lines, so a condition gets none when there are no bins. A series
        // shorter than the bins leaves its remaining fields empty.
        for (std::size_t j = 0; j < r.BinStartsMs.size(); ++j) {
            out += std::to_string(k + 1) + ',' + std::to_string(r.BinStartsMs[j]);
            Field(out, j < cr.Mean.size() ? cr.Mean[j] : std::nullopt);
            Field(out, j < cr.Sem.size() ? cr.Sem[j] : std::nullopt);
            Field(out, j < cr.Smoothed.size() ? cr.Smoothed[j] : std::nullopt);
            Field(out, j < cr.Z.size() ? cr.Z[j] : std::nullopt);
            out += test;
            out += '\n';
        }
    }
    return out;
}

nlohmann::ordered_json UnitsJsonValue(const TUnitOverview &overview)
{
    json out = json::array();
    for (const UnitRow &row : overview.Rows()) {
        json u;
        u["channel"] = row.Unit.Channel;
        u["unit"] = row.Unit.Unit;
        u["spikes"] = row.Spikes;
        u["rate_hz"] = Number(overview.RateHz(row));
        // Without conditions the key is left out altogether rather than written as an empty list.
        if (overview.HasConditions()) {
            json conditions = json::array();
            for (const AnalysisSummary &c : row.Conditions)
                conditions.push_back({{"trials", c.Trials}, {"baseline_rate", Number(c.BaselineRate)},
                    {"peak_ms", Number(c.PeakMs)}, {"peak_rate", Number(c.PeakRate)},
                    {"latency_ms", Number(c.LatencyMs)}, {"max_z", Number(c.MaxZ)}, {"responsive", c.Responsive},
                    {"p_value", Number(c.PValue)}, {"direction", Direction(c.Direction)}, {"q_value", Number(c.QValue)},
                    {"significant", c.Significant}, {"log_e_value", c.Live.LogEValue}, {"p_live", c.Live.PLive},
                    {"q_live", Number(c.QLive)}, {"significant_live", c.Live.SignificantLive},
                    {"onset_ms", Whole(c.OnsetMs)}});
            u["conditions"] = std::move(conditions);
        }
        out.push_back(std::move(u));
    }
    return out;
}

std::string UnitsJson(const TUnitOverview &overview)
{
    return numbers::JsonText(UnitsJsonValue(overview)) + '\n';
}

std::string UnitsCsv(const TUnitOverview &overview)
{
    // Settles the table's shape once, so that the header and the rows below agree.
    const bool conditions = overview.HasConditions();
    std::string out = conditions
        ? "channel,unit,spikes,rate_hz,condition,trials,baseline_rate,peak_ms,peak_rate,latency_ms,max_z,responsive,"
          "p_value,direction,q_value,significant,log_e_value,p_live,q_live,significant_live,onset_ms\n"
        : "channel,unit,spikes,rate_hz\n";
    for (const UnitRow &row : overview.Rows()) {
        // The unit's own columns are built once and repeated on each of its condition lines.
        std::string unit;
        Num(unit, row.Unit.Channel);
        unit += ',';
        Num(unit, row.Unit.Unit);
        unit += ',';
        Num(unit, row.Spikes);
        Field(unit, overview.RateHz(row));
        if (!conditions) {
            out += unit + '\n';
            continue;
        }
        // The lines come from the row's conditions, so a row that holds none adds nothing to this
        // form of the table.
        for (std::size_t k = 0; k < row.Conditions.size(); ++k) {
            const AnalysisSummary &c = row.Conditions[k];
            out += unit + ',' + std::to_string(k + 1) + ',' + std::to_string(c.Trials);
            Field(out, c.BaselineRate);
            Field(out, c.PeakMs);
            Field(out, c.PeakRate);
            Field(out, c.LatencyMs);
            Field(out, c.MaxZ);
            out += c.Responsive ? ",true" : ",false";
            Field(out, c.PValue);
            out += ',';
            if (const char *d = DirectionName(c.Direction))
                out += d;
            Field(out, c.QValue);
            out += c.Significant ? ",true" : ",false";
            Field(out, c.Live.LogEValue);
            Field(out, c.Live.PLive);
            Field(out, c.QLive);
            // The closing comma opens the last column, onset_ms, which stays empty without an
            // onset.
            out += c.Live.SignificantLive ? ",true," : ",false,";
            if (c.OnsetMs)
                Num(out, *c.OnsetMs);
            out += '\n';
        }
    }
    return out;
}

// Works in a fixed order: replace, trim, shorten, fall back, then make unique. For "..a/b" with
// the extension "csv" (given without its dot) the first call returns "a_b.csv" and a second with
// the same `used` returns "a_b-2.csv".
std::string SafeFileName(
    const std::string &title, std::size_t index, const std::string &extension, std::vector<std::string> &used)
{
    std::string base;
    for (const char c : title) {
        // Where char is signed, the bytes of a UTF-8 sequence are negative and would count as
        // control characters below 0x20; the unsigned copy keeps them in the name.
        const auto u = static_cast<unsigned char>(c);
        base += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F || c == ':' || c == '*' || c == '?' || c == '"'
                    || c == '<' || c == '>' || c == '|')
            ? '_'
            : c;
    }
    while (!base.empty() && (base.front() == '.' || base.front() == ' '))
        base.erase(base.begin());
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    if (base.size() > 200)
        base.resize(200); // may cut a UTF-8 sequence: still a valid name on POSIX
    // Comes after the trimming because a title of only dots and spaces is empty by now: "..." with
    // index 3 becomes "window-3".
    if (base.empty())
        base = "window-" + std::to_string(index);
    std::string name = base + "." + extension;
    // The number goes before the extension and is added after the 200-byte cut, so the finished
    // name can be longer than 200 bytes. The loop ends because `used` is finite.
    for (int n = 2; std::find(used.begin(), used.end(), name) != used.end(); ++n)
        name = base + "-" + std::to_string(n) + "." + extension;
    used.push_back(name);
    return name;
}

std::string ViewerSnapshotJson(
    const PethReport &report, const std::string &file, const std::string &version, bool dropped)
{
    // Starts from the report's own value, so the added keys follow the report's in the output.
    nlohmann::ordered_json j = ReportJson(report);
    j["file"] = file;
    j["program_version"] = version;
    j["dropped"] = dropped;
    return numbers::JsonText(j) + '\n';
}

std::string AnalysisSnapshotJson(const AnalysisSettings &s, const AnalysisResult &r, const std::string &file,
    const std::string &version, std::uint32_t countFrom)
{
    nlohmann::ordered_json j = AnalysisJsonValue(s, r);
    j["file"] = file;
    j["program_version"] = version;
    j["count_from"] = countFrom;
    return numbers::JsonText(j) + '\n';
}

std::string UnitsSnapshotJson(const TUnitOverview &overview, const std::string &file, const std::string &version)
{
    // What plxpeth --units needs to give the same table again: the conditions and settings.
    json conditions = json::array();
    // Stays null without conditions, beside an empty conditions list. Analysis() is dereferenced
    // only once HasConditions() has said there are some.
    json settings = nullptr;
    if (overview.HasConditions()) {
        for (const AnalysisCondition &c : overview.Analysis()->Conditions)
            conditions.push_back({{"name", c.Name}, {"value", c.Value}, {"mask", c.Mask}});
        settings = SettingsJson(*overview.Analysis());
    }
    nlohmann::ordered_json j;
    j["conditions"] = std::move(conditions);
    j["settings"] = std::move(settings);
    j["total_read"] = overview.TotalRead();
    j["units"] = UnitsJsonValue(overview);
    j["file"] = file;
    j["program_version"] = version;
    return numbers::JsonText(j) + '\n';
}
