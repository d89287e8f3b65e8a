/*
 * Turns one PLX recording, and its analysis if there is one, into an NWB file. The store's records
 * are first gathered by TRecordsTaken, which can be called again as the store grows; WriteNwb then
 * reads what was gathered and writes it to a temporary file that takes the target's name only when
 * complete. Inside, the units table comes before the analysis tables, because they refer to its
 * rows by number, and both sides number those rows by the sorted order of Units(). The functions
 * ending in Problem check metadata text and return an empty string when it is acceptable.
 */
#include "nwbexport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis.h"
#include "dataproc.h"
#include "h5writer.h"
#include "numbers.h"
#include "records.h"
#include "strobes.h"
#include "unitoverview.h"

namespace nwb {

const char *const kDandiNote
    = "DANDI needs the subject's id, species, sex and age (--subject-id, --species, --sex, --age)";

// The first lookahead refuses a bare "P", and the one after T refuses "P1DT". M is read by its
// place: "P1M" is a month, "PT1M" a minute. An empty age fails the match first, so back() is not
// reached on an empty string.
std::string AgeProblem(const std::string &age)
{
    // PnYnMnWnDTnHnMnS, at least one part, a fraction only in the last one given.
    static const std::regex duration(R"(P(?=\d|T\d)(\d+Y)?(\d+M)?(\d+W)?(\d+([.,]\d+)?D)?)"
                                     R"((T(?=\d)(\d+H)?(\d+M)?(\d+([.,]\d+)?S)?)?)");
    if (std::regex_match(age, duration) && age.back() != 'T')
        return {};
    return "'" + age + "' is not an ISO 8601 duration such as P90D";
}

// The comparison is case-sensitive, and an empty text counts as a problem too, so a caller for
// whom sex is optional must test for that first.
std::string SexProblem(const std::string &sex)
{
    if (sex == "M" || sex == "F" || sex == "U" || sex == "O")
        return {};
    return "'" + sex + "' is not M, F, U or O";
}

std::string SessionIdProblem(const std::string &id)
{
    if (id.find('/') == std::string::npos)
        return {};
    return "'" + id + "' has a '/'";
}

// Sets `minutes` only when the zone is accepted; on a problem the caller's value stays as it was.
std::string TimezoneProblem(const std::string &zone, std::optional<int> &minutes)
{
    static const std::regex offset(R"(([+-])(\d\d):(\d\d))");
    std::smatch m;
    if (std::regex_match(zone, m, offset)) {
        const int h = std::stoi(m[2]), min = std::stoi(m[3]);
        if (h <= 14 && min <= 59) {
            // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) = -330.
            minutes = (m[1] == "-" ? -1 : 1) * (h * 60 + min);
            return {};
        }
    }
    return "'" + zone + "' is not an offset from UTC such as +09:00 or -05:30";
}

namespace {

bool IsLeap(int y)
{
    // 2000 is a leap year, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool IsDate(const PL_FileHeader &h)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before the next step uses it as an index into `days`.
    if (h.Year < 1 || h.Year > 9999 || h.Month < 1 || h.Month > 12 || h.Day < 1)
        return false;
    const int last = days[h.Month - 1] + (h.Month == 2 && IsLeap(h.Year) ? 1 : 0);
    return h.Day <= last && h.Hour >= 0 && h.Hour <= 23 && h.Minute >= 0 && h.Minute <= 59 && h.Second >= 0
        && h.Second <= 59;
}

// The machine's offset from UTC, in minutes, at that local time.
int LocalOffset(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 makes mktime work out whether daylight saving held at that date; 0 would shift summer
    // times by an hour in zones that have it.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    std::tm local {};
    // A time the library cannot convert is treated as UTC.
    if (when == static_cast<std::time_t>(-1) || localtime_r(&when, &local) == nullptr)
        return 0;
    // tm_gmtoff is in seconds, positive east of UTC, and NWB's text has room for whole minutes
    // only.
    return static_cast<int>(local.tm_gmtoff / 60);
}

// The sign is printed apart from the digits, so -30 gives "-00:30"; a signed hour of 0 would lose
// it. -330 gives "-05:30".
std::string Offset(int minutes)
{
    char buf[8];
    const int a = std::abs(minutes);
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+', a / 60 % 100, a % 60);
    return buf;
}

std::string DateTime(int year, int month, int day, int hour, int minute, int second, int offsetMinutes)
{
    char buf[32];
    // The remainders leave valid parts unchanged and keep each field to its width, so the text
    // fits the buffer.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year % 10000, month % 100, day % 100, hour % 100,
        minute % 100, second % 100);
    return buf + Offset(offsetMinutes);
}

// Now, to the microsecond, in the machine's zone.
std::string Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&t, &local);
    // The fraction comes from the same clock reading as the seconds; a second reading could fall
    // in the next second and pair the wrong two.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", (local.tm_year + 1900) % 10000,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long long>(us));
    return buf + Offset(static_cast<int>(local.tm_gmtoff / 60));
}

} // namespace

// The offset only labels the header's clock time and does not shift it: 10:00:00 with -330 becomes
// 10:00:00-05:30. Without a given offset, the machine's own zone at that date is used. `invalid`
// is set on both paths, and an impossible date gives the start of 1970 instead of an error.
std::string SessionStart(const PL_FileHeader &h, std::optional<int> offsetMinutes, bool &invalid)
{
    invalid = !IsDate(h);
    if (invalid)
        return DateTime(1970, 1, 1, 0, 0, 0, offsetMinutes.value_or(LocalOffset(1970, 1, 1, 0, 0, 0)));
    const int offset = offsetMinutes.value_or(LocalOffset(h.Year, h.Month, h.Day, h.Hour, h.Minute, h.Second));
    return DateTime(h.Year, h.Month, h.Day, h.Hour, h.Minute, h.Second, offset);
}

// Gives nothing when the file cannot be opened or is shorter than a header: reading from a stream
// that failed to open fails as well, so one test covers both. The decoded fields are not checked
// here; SessionStart checks the date.
std::optional<PL_FileHeader> ReadHeader(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(kFileHeaderSize);
    if (!in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    return PL_FileHeader::Decode(bytes.data());
}

// Only a pointer to the store is kept, so the store must outlive this object.
TRecordsTaken::TRecordsTaken(const TPlxData &store) : Store(&store), Recording(store.Generation())
{ }

// Takes just the records added since the last call, so it can be repeated cheaply while a
// recording is being read. Spikes go to their unit in store order, and strobes to one list that
// keeps each one's record index.
void TRecordsTaken::Take()
{
    const TPlxData &data = *Store;
    // The store started over on another recording: nothing taken belongs to it.
    if (data.Generation() != Recording) {
        // Index holds positions in Found, so the two must be emptied together; a stale position
        // would put ticks under the wrong unit or past the end.
        Recording = data.Generation();
        Found.clear();
        Index.Clear();
        Events.clear();
        Counted = 0;
        First.reset();
        Last.reset();
    }
    const std::uint32_t total = std::min(data.GetTotalRead(), Limit);
    TStoreRecords rec(data);
    // Continues where the last call stopped. If that record can no longer be read, the walk starts
    // at the store's Base(), and records passed over add no spikes or strobes. Base() must not lie
    // below Counted here, or records would be taken twice.
    std::uint32_t i = Counted;
    if (i < total && !rec.CanRead(i))
        i = rec.Base();
    for (; i < total; ++i) {
        const TimeStampStruct r = rec(i);
        // Records of every type set the first and last tick, not only spikes, so the observed span
        // also covers stretches in which no unit fired. Both follow store order, not the smallest
        // and largest tick.
        if (!First)
            First = r.Tick;
        Last = r.Tick;
        if (r.Type == kSpikeRecord) {
            // A negative position means the channel and unit are new. Positions stay valid because
            // Found only grows until it is cleared.
            std::int32_t at = Index.Find(r.Channel, r.Unit);
            if (at < 0) {
                at = static_cast<std::int32_t>(Found.size());
                Index.Set({r.Channel, r.Unit}, at);
                Found.push_back({{r.Channel, r.Unit}, {}});
            }
            Found[static_cast<std::size_t>(at)].Ticks.push_back(r.Tick);
        } else if (IsStrobeRecord(r)) {
            // The event word is carried in the record's Unit field. Indices are appended in rising
            // order, which the binary search in WriteTrials depends on.
            Events.push_back({i, r.Tick, static_cast<std::int32_t>(r.Unit)});
        }
    }
    // Counted must not move back: if `total` came out smaller this time, a later call would take
    // the same records again.
    Counted = std::max(Counted, total);
}

// The pointers refer into Found, so the next Take() can invalidate them. Keys are unique, so the
// sorted order is the same on each call for the same records; WriteUnits and WriteAnalysis both
// rely on it for row numbers.
std::vector<const TRecordsTaken::Unit *> TRecordsTaken::Units() const
{
    std::vector<const Unit *> out;
    out.reserve(Found.size());
    for (const Unit &u : Found)
        out.push_back(&u);
    std::sort(out.begin(), out.end(), [](const Unit *a, const Unit *b) { return a->Key < b->Key; });
    return out;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string ConditionName(const AnalysisCondition &c)
{
    if (!c.Name.empty())
        return c.Name;
    // Value 5 with mask 0 is named "5/0".
    return std::to_string(c.Value) + "/" + std::to_string(c.Mask);
}

void WriteGeneral(const Group &root, const Metadata &meta)
{
    // The group is made even when there is no metadata; empty fields are left out instead of being
    // written as empty text.
    const Group general = root.Sub("general");
    if (!meta.SessionId.empty())
        general.Text("session_id", meta.SessionId);
    if (!meta.Experimenters.empty())
        general.Texts("experimenter", meta.Experimenters);
    if (!meta.Institution.empty())
        general.Text("institution", meta.Institution);
    if (!meta.Lab.empty())
        general.Text("lab", meta.Lab);
    if (meta.Who.Empty())
        return;
    const Group subject = general.Sub("subject");
    subject.SetType(kCore, "Subject");
    const std::pair<const char *, const std::string *> fields[] = {
        {"age", &meta.Who.Age}, {"sex", &meta.Who.Sex}, {"species", &meta.Who.Species}, {"subject_id", &meta.Who.Id}};
    for (const auto &[name, value] : fields)
        if (!value->empty())
            subject.Text(name, *value);
}

// Seconds from ticks, a block at a time: the spikes' ticks are kept, their times never all at once.
class Seconds
{
public:
    // The frequency must not be 0, since it divides every tick. It is held as a double so that the
    // division keeps its fraction: tick 60000 at 40000 Hz is 1.5 s.
    explicit Seconds(std::uint32_t adFrequency) : Freq(static_cast<double>(adFrequency)) { }
    double operator()(std::uint32_t tick) const { return static_cast<double>(tick) / Freq; }

private:
    double Freq;
};

Table WriteUnits(const Group &root, const TRecordsTaken &records, const Seconds &seconds, double resolution)
{
    // The row order of the whole table comes from this list, and all the columns below walk it in
    // the same order.
    const std::vector<const TRecordsTaken::Unit *> units = records.Units();
    Table t(root, "units", kCore, "Units",
        "One row per channel and unit with a spike among the records read, by channel, then unit");
    std::vector<std::int64_t> channels, unitNumbers;
    std::vector<std::uint64_t> ends;
    std::uint64_t spikes = 0;
    for (const TRecordsTaken::Unit *u : units) {
        channels.push_back(u->Key.Channel);
        unitNumbers.push_back(u->Key.Unit);
        spikes += u->Ticks.size();
        // Running totals: units with 3 and 2 spikes give ends 3 and 5, so the second unit's times
        // are rows 3 and 4 of spike_times. The last total is also the size the dataset is created
        // with.
        ends.push_back(spikes);
    }
    t.Column("channel", "The PLX channel", channels);
    t.Column("unit", "The sorted unit on that channel, 0 unsorted", unitNumbers);
    const Dataset times = t.Where().Doubles("spike_times", spikes);
    std::vector<double> block;
    std::uint64_t at = 0;
    for (const TRecordsTaken::Unit *u : units)
        for (std::size_t i = 0; i < u->Ticks.size();) {
            // At most 65536 times are converted at once: a unit with 70000 spikes is written as
            // 65536 and then 4464. `i` counts within the unit, while `at` runs on through the
            // dataset across units.
            const std::size_t n = std::min<std::size_t>(u->Ticks.size() - i, std::size_t {1} << 16);
            block.resize(n);
            for (std::size_t j = 0; j < n; ++j)
                block[j] = seconds(u->Ticks[i + j]);
            times.WriteDoubles(at, block);
            at += n;
            i += n;
        }
    times.SetDouble("resolution", resolution);
    t.Ragged("spike_times", "Spike times, tick / ADFrequency, in seconds, in store order", times, ends);
    // One interval a unit: the span of the records read.
    std::vector<double> intervals;
    std::vector<std::uint64_t> intervalEnds;
    // With no record read there is no tick to convert, and the span is 0 to 0.
    const double from = records.FirstTick() ? seconds(*records.FirstTick()) : 0.0;
    const double to = records.LastTick() ? seconds(*records.LastTick()) : 0.0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        intervals.push_back(from);
        intervals.push_back(to);
        // Each unit has exactly one interval, so the end for row i is i + 1.
        intervalEnds.push_back(i + 1);
    }
    // The pairs pushed above make a dataset of one row per unit, two values wide: start and stop.
    const Dataset obs = t.Where().WriteRows("obs_intervals", intervals, units.size(), 2);
    t.Ragged("obs_intervals", "From the first record read to the last, in seconds", obs, intervalEnds);
    t.Finish(units.size());
    // The table is finished, but its group is still needed as the target of the analysis tables'
    // references.
    return t;
}

void WriteStrobes(const Group &root, const TRecordsTaken &records, const Seconds &seconds)
{
    const Group acquisition = root.Sub("acquisition");
    const Group series = acquisition.Sub("strobed_events");
    series.SetType(kCore, "TimeSeries");
    series.SetText("description", "The strobed event words, sign-extended, at their times");
    // Filled in step, so that word i belongs to timestamp i.
    std::vector<std::int32_t> words;
    std::vector<double> times;
    for (const TRecordsTaken::Strobe &s : records.Strobes()) {
        words.push_back(s.Value);
        times.push_back(seconds(s.Tick));
    }
    const Dataset data = series.Write("data", words);
    data.SetText("unit", "n/a");
    data.SetFloat("conversion", 1.0f);
    // In NWB, -1 stands for an unknown resolution.
    data.SetFloat("resolution", -1.0f);
    const Dataset stamps = series.Write("timestamps", times);
    stamps.SetInt32("interval", 1);
    stamps.SetText("unit", "seconds");
}

// Writes one row for each trigger of each condition, so a strobe that triggers two conditions
// gives two rows. The engine numbers its conditions as `s.Conditions` does; a trial keeps that
// number to find its name, value and mask.
void WriteTrials(const Group &root, const TRecordsTaken &records, const TAnalysisEngine &engine,
    const AnalysisSettings &s, const Seconds &seconds)
{
    struct Trial {
        std::uint32_t Tick;
        std::size_t Condition;
    };
    const std::vector<TRecordsTaken::Strobe> &strobes = records.Strobes();
    std::vector<Trial> trials;
    for (std::size_t k = 0; k < engine.ConditionCount(); ++k)
        for (const std::uint32_t index : engine.TriggerRecords(k)) {
            // The engine names a trigger by its record index. The search finds the first strobe at
            // or after that index, so equality still has to be tested.
            const auto at = std::lower_bound(strobes.begin(), strobes.end(), index,
                [](const TRecordsTaken::Strobe &e, std::uint32_t i) { return e.Index < i; });
            // This happens when the engine has seen records that were not taken, or the two hold
            // different recordings; stopping is better than writing a trial with the wrong time.
            if (at == strobes.end() || at->Index != index)
                throw Error("a trial's trigger is not among the strobed events read");
            trials.push_back({at->Tick, k});
        }
    // Trials with the same tick stay in condition order, because they were gathered condition by
    // condition and the sort is stable.
    std::stable_sort(trials.begin(), trials.end(), [](const Trial &a, const Trial &b) { return a.Tick < b.Tick; });
    std::vector<double> start, stop, trigger;
    std::vector<std::string> names;
    std::vector<std::int64_t> values, masks;
    // Pre and Post are in milliseconds, the columns in seconds. With 500 and 1000, a trigger at
    // 2.0 s gives a trial from 1.5 to 3.0; one early in the recording can start below 0.
    const double pre = s.Pre / 1000.0, post = s.Post / 1000.0;
    for (const Trial &t : trials) {
        const AnalysisCondition &c = s.Conditions[t.Condition];
        const double at = seconds(t.Tick);
        start.push_back(at - pre);
        stop.push_back(at + post);
        trigger.push_back(at);
        names.push_back(ConditionName(c));
        values.push_back(c.Value);
        masks.push_back(c.Mask);
    }
    const Group intervals = root.Sub("intervals");
    Table t(intervals, "trials", kCore, "TimeIntervals",
        "The counted trials of each condition, by start time: the trigger - pre to the trigger + post");
    t.Column("start_time", "The trigger's time - pre, in seconds", start);
    t.Column("stop_time", "The trigger's time + post, in seconds", stop);
    t.Column("condition", "The condition's name, else VALUE/MASK", names);
    t.Column("condition_value", "The condition's strobe value", values);
    t.Column("condition_mask", "The condition's mask: set bits are ignored", masks);
    t.Column("trigger_time", "The trigger's time, in seconds", trigger);
    t.Finish(trials.size());
}

// A column of JSON values, typed by what they hold: integers, numbers with null as NaN, text
// with null as "", or booleans.
Values Typed(const std::vector<const nlohmann::ordered_json *> &cells)
{
    // `integers`, `booleans` and `numbers` must hold for every cell, `text` for at least one. An
    // integer cell counts as a number too, so 1 and 2 give integers, while 1 and null, or 1 and
    // 2.5, give doubles.
    bool integers = true, text = false, booleans = true, numbers = true;
    for (const nlohmann::ordered_json *v : cells) {
        integers = integers && v->is_number_integer();
        booleans = booleans && v->is_boolean();
        numbers = numbers && (v->is_number() || v->is_null());
        text = text || v->is_string();
    }
    // With no cells all three "every" flags are still true, so the empty column is settled here,
    // as doubles. A column of nulls alone also ends here, as NaN.
    if (cells.empty() || (numbers && !integers)) {
        std::vector<double> out;
        for (const nlohmann::ordered_json *v : cells)
            out.push_back(v->is_null() ? kNaN : v->get<double>());
        return out;
    }
    if (integers) {
        std::vector<std::int64_t> out;
        for (const nlohmann::ordered_json *v : cells)
            out.push_back(v->get<std::int64_t>());
        return out;
    }
    if (booleans) {
        std::vector<bool> out;
        for (const nlohmann::ordered_json *v : cells)
            out.push_back(v->get<bool>());
        return out;
    }
    // Reached by mixes without any string, such as booleans with null, and by arrays or objects.
    if (!text)
        throw Error("a column of the unit table is neither numbers, text nor booleans");
    std::vector<std::string> out;
    // Other cells beside text are written as their JSON: 3 becomes "3" and true becomes "true".
    for (const nlohmann::ordered_json *v : cells)
        out.push_back(v->is_string() ? v->get<std::string>() : v->is_null() ? std::string() : v->dump());
    return out;
}

// Builds two tables with the same rows, unit by unit and condition by condition within each:
// `responses` from the JSON of the unit table, `peths` from the engine's binned rates. The
// overview must have both an engine and settings, which WriteContent checks before calling.
void WriteAnalysis(
    const Group &root, const Node &unitsTable, const TRecordsTaken &records, const TUnitOverview &overview)
{
    const TAnalysisEngine &engine = *overview.AnalysisEngine();
    const AnalysisSettings &s = *overview.Analysis();
    // Repeats the order WriteUnits used, so these numbers are valid rows of /units.
    std::map<UnitKey, std::int64_t> rowOf;
    {
        const std::vector<const TRecordsTaken::Unit *> units = records.Units();
        for (std::size_t i = 0; i < units.size(); ++i)
            rowOf[units[i]->Key] = static_cast<std::int64_t>(i);
    }
    // `cells` below holds pointers into this value, so it must stay alive and unchanged until the
    // columns are written. Its entry r describes the same unit as rows[r].
    const nlohmann::ordered_json table = UnitsJsonValue(overview);
    const std::vector<UnitRow> &rows = overview.Rows();
    // Each cell of the responses by field, in plxpeth's order: the unit's fields, then the condition's.
    std::vector<std::string> fields;
    std::map<std::string, std::vector<const nlohmann::ordered_json *>> cells;
    // The map sorts its keys, so `fields` records the order in which they first appear. Each field
    // must come once per unit and condition, or its column would not match the length of the
    // others.
    const auto cell = [&](const std::string &key, const nlohmann::ordered_json &v) {
        auto [at, fresh] = cells.try_emplace(key);
        if (fresh)
            fields.push_back(key);
        at->second.push_back(&v);
    };
    std::vector<std::int64_t> regions;
    std::vector<std::string> conditions;
    std::vector<double> means, sems;
    std::vector<std::int64_t> bins, firstBins;
    const std::size_t nb = s.Bins();
    AnalysisResult result;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto row = rowOf.find(rows[r].Unit);
        if (row == rowOf.end())
            throw Error("the unit table and the spikes read differ");
        const nlohmann::ordered_json &unit = table[r];
        // A unit without a slot in the engine is passed the largest size_t in place of one.
        engine.Compute(result, engine.SlotOf(rows[r].Unit).value_or(std::numeric_limits<std::size_t>::max()));
        for (std::size_t k = 0; k < s.Conditions.size(); ++k) {
            regions.push_back(row->second);
            conditions.push_back(ConditionName(s.Conditions[k]));
            for (const auto &[key, v] : unit.items())
                if (key != "conditions")
                    cell(key, v);
            // Condition k is the same one in the JSON, the settings and the engine's result; the
            // rows are right only while all three keep that order.
            for (const auto &[key, v] : unit["conditions"][k].items())
                cell(key, v);
            const AnalysisConditionResult &c = result.Conditions[k];
            for (std::size_t j = 0; j < nb; ++j) {
                // Bins that are absent or have no value become NaN, so each row adds exactly nb
                // values and the flat list fits the 2-D shape of the rate columns.
                means.push_back(j < c.Mean.size() && c.Mean[j] ? *c.Mean[j] : kNaN);
                sems.push_back(j < c.Sem.size() && c.Sem[j] ? *c.Sem[j] : kNaN);
            }
            bins.push_back(s.Bin);
            // The cast comes before the minus, so the negation is done on a signed 64-bit number.
            // A Pre of 500 gives -500.
            firstBins.push_back(-static_cast<std::int64_t>(s.Pre));
        }
    }
    const Group processing = root.Sub("processing");
    const Group module = processing.Sub("rasterscope");
    module.SetType(kCore, "ProcessingModule");
    module.SetText("description", "rasterscope's response analysis of every unit to each condition");
    {
        Table t(module, "responses", kCommon, "DynamicTable",
            "One row per unit and condition: plxpeth --units' fields, null as NaN or \"\"");
        t.Region("units", "The unit's row in /units", regions, unitsTable);
        const auto column
            = [&](const std::string &key) { t.Column(key, "plxpeth --units' " + key, Typed(cells[key])); };
        // Channel and unit go first, then the condition, then the remaining fields as they were
        // met. The count is tested because `cells[key]` would create an empty column for a field
        // that is not there.
        for (const char *key : {"channel", "unit"})
            if (cells.count(key) != 0)
                column(key);
        t.Column("condition", "The condition's name, else VALUE/MASK", conditions);
        for (const std::string &key : fields)
            if (key != "channel" && key != "unit")
                column(key);
        t.Finish(regions.size());
    }
    Table t(module, "peths", kCommon, "DynamicTable",
        "One row per unit and condition: the mean rate and its SEM per bin over the counted trials");
    t.Region("units", "The unit's row in /units", regions, unitsTable);
    t.Column("condition", "The condition's name, else VALUE/MASK", conditions);
    t.Column("bin_ms", "The bin's width, in ms", bins);
    t.Column("first_bin_start_ms", "The first bin's start from the trigger, in ms", firstBins);
    // `means` and `sems` hold nb values per row in row order, so regions.size() * nb values in
    // all.
    t.Column("rate_hz", "The mean rate per bin, in spikes per second", means, regions.size(), nb);
    t.Column("sem_hz", "The standard error of the mean rate per bin", sems, regions.size(), nb);
    t.Finish(regions.size());
}

// Writes the whole file under the path given, here the temporary one. Any failure leaves by an
// exception, and WriteNwb does the cleaning up.
void WriteContent(const std::string &path, const Metadata &meta, const PL_FileHeader &header, std::uint32_t adFrequency,
    const TRecordsTaken &records, const TUnitOverview &overview, std::vector<std::string> &warnings)
{
    File file(path);
    file.SetType(kCore, "NWBFile");
    file.SetText("nwb_version", "2.6.0");
    bool invalid = false;
    // Used for the reference time as well, so all the times in seconds count from the session's
    // start.
    const std::string start = SessionStart(header, meta.OffsetMinutes, invalid);
    if (invalid)
        warnings.push_back("the header's date is not a date: the session starts at 1970-01-01T00:00:00");
    file.Texts("file_create_date", {meta.CreateDate.empty() ? Now() : meta.CreateDate});
    file.Text("identifier", meta.Identifier.empty() ? NewUuid() : meta.Identifier);
    file.Text("session_description",
        meta.SessionDescription.empty() ? std::string("A PLX recording and its analysis by rasterscope")
                                        : meta.SessionDescription);
    file.Text("session_start_time", start);
    file.Text("timestamps_reference_time", start);
    WriteGeneral(file, meta);
    const Seconds seconds(adFrequency);
    WriteStrobes(file, records, seconds);
    // NWB requires these groups even when they hold nothing, which is also why `processing` is
    // made below when there is no analysis.
    file.Sub("analysis");
    const Group stimulus = file.Sub("stimulus");
    stimulus.Sub("presentation");
    stimulus.Sub("templates");
    // Must come before the analysis, whose tables refer to this one's group.
    const Table units = WriteUnits(file, records, seconds, 1.0 / adFrequency);
    if (overview.AnalysisEngine() && overview.Analysis()) {
        WriteTrials(file, records, *overview.AnalysisEngine(), *overview.Analysis(), seconds);
        WriteAnalysis(file, units.Where(), records, overview);
    } else {
        file.Sub("processing");
    }
    // Closed explicitly so that a failed flush throws here and stops the rename.
    file.Close();
}

} // namespace

// The target is not touched until the new file is complete: a failure leaves an earlier file at
// `path` as it was. Warnings already added stay in the list even if the writing then fails.
void WriteNwb(const std::string &path, const Metadata &meta, const PL_FileHeader &header, std::uint32_t adFrequency,
    const TRecordsTaken &records, const TUnitOverview &overview, std::vector<std::string> &warnings)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    // The temporary file goes in the target's own folder, as rename cannot move a file between
    // file systems. A bare file name has no parent path, hence ".".
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temp = (folder / hidden).string();
    // mkstemp replaces the six X's in place, so `temp` holds the real name from here on: "a.nwb"
    // is written under ".a.nwb." and six other characters.
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        throw Error("cannot write in " + folder.string() + ": " + std::strerror(errno));
    // A new file's permissions, as any other program's, not mkstemp's owner-only ones.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
    // file 0644.
    umask(mask);
    const int mode = fchmod(fd, 0666 & ~mask);
    // The descriptor is not needed further: File opens the file again by name and truncates it.
    close(fd);
    try {
        // Tested inside the try so that the temporary file is removed in this case too.
        if (mode != 0)
            throw Error("cannot set the permissions of " + temp);
        WriteContent(temp, meta, header, adFrequency, records, overview, warnings);
        if (std::rename(temp.c_str(), path.c_str()) != 0)
            throw Error("cannot rename " + temp + " to " + path + ": " + std::strerror(errno));
    } catch (...) {
        // Unwinding has already destroyed the File object inside WriteContent, so the file is
        // closed before it is removed.
        std::remove(temp.c_str());
        throw;
    }
}

} // namespace nwb
