// The native part of the Python module: a recording's store, its records as numpy arrays, and
// the analysis engine, the unit table and the viewer engine giving plxpeth's JSON as Python
// values. Options are read by plxpeth's own option definitions, so that a bad setting is refused
// with plxpeth's message (naming a keyword's setting by its keyword); the numbers are the numbers
// library's JSON values, converted.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "analysis.h"
#include "analysisoptions.h"
#include "commandline.h"
#include "dataproc.h"
#include "h5writer.h"
#include "jsontext.h"
#include "numbers.h"
#include "nwbexport.h"
#include "plexon.h"
#include "responsetest.h"
#include "strobes.h"
#include "unitoverview.h"
#include "viewer.h"
#include "windowoptions.h"
#include "xmsg.h"

namespace py = pybind11;
using json = nlohmann::ordered_json;

namespace {

// Lets other Python threads run until destroyed, then takes the GIL back. CPython ends a thread
// that asks for the GIL while the interpreter finalizes by pthread_exit, a forced unwind that
// must not leave this noexcept destructor: such a thread waits here until the process ends.
class GilReleased
{
public:
    GilReleased() : State(PyEval_SaveThread()) { }
    ~GilReleased()
    {
        try {
            PyEval_RestoreThread(State);
        } catch (abi::__forced_unwind &) {
            for (;;)
                ::pause();
        }
    }
    GilReleased(const GilReleased &) = delete;
    GilReleased &operator=(const GilReleased &) = delete;

private:
    PyThreadState *State;
};

// Text the system gave as bytes (a path, a message naming one), as Python decodes file names.
py::str SystemText(const std::string &bytes)
{
    PyObject *text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<py::ssize_t>(bytes.size()));
    if (!text)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// A file that cannot be read as a recording (plxpeth's exit status 2).
struct UnreadableRecording : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A block the store does not know (plxpeth's exit status 1).
struct UnknownBlock : UnreadableRecording {
    using UnreadableRecording::UnreadableRecording;
};
// A damaged block stopped the read: numbers of the whole recording would be of a part of it
// (plxpeth's exit status 1).
struct DamagedRecording : UnreadableRecording {
    using UnreadableRecording::UnreadableRecording;
};
// A setting plxpeth would refuse; the message names plxpeth's option, or the keyword's setting.
struct BadSetting : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The keywords of the analysis and the unit table, by the settings' table: every setting but
// the conditions, channel and unit (arguments of their own), and which records count.
std::vector<std::string> AnalysisKeywordOptions()
{
    std::vector<std::string> options;
    for (const AnalysisFieldEntry &f : kAnalysisFields)
        if (f.Field >= AnalysisField::Bin)
            options.emplace_back(f.Option);
    options.insert(options.end(), {"--until-record", "--from-record"});
    return options;
}

// The keywords of a viewer window's numbers beside its channel and unit: the display
// parameters, by their table, and which records count.
std::vector<std::string> WindowKeywordOptions()
{
    std::vector<std::string> options;
    for (const ParamLimit &limit : kParamLimits)
        options.push_back(std::string("--") + limit.Name);
    options.emplace_back("--until-record");
    return options;
}

// How the module refuses: as plxpeth, but with `byKeyword` an option given as a keyword is
// named by it.
toolcli::Wording Wording(bool byKeyword)
{
    toolcli::Wording w;
    w.Program = "plxpeth";
    w.Stray = [](const std::string &value) { return "unexpected value " + value; };
    w.NoHelp = "--help and --version are not settings";
    if (byKeyword)
        w.Name = [](const std::string &option) {
            std::vector<std::string> keyed = AnalysisKeywordOptions();
            const std::vector<std::string> window = WindowKeywordOptions();
            keyed.insert(keyed.end(), window.begin(), window.end());
            keyed.insert(keyed.end(), {LimitOf(AnalysisField::Channel).Option, LimitOf(AnalysisField::Unit).Option});
            return std::find(keyed.begin(), keyed.end(), option) != keyed.end() ? KeywordOf(option) : option;
        };
    return w;
}

// Throws the refusal of a command line that does not come to Run.
void Check(const toolcli::ParseResult &r, const toolcli::CommandLine &cl, bool byKeyword)
{
    if (r.What != toolcli::ParseResult::Kind::Run)
        throw BadSetting(toolcli::Refuse(r, cl, Wording(byKeyword)).Problem);
}

// Parses `args` as plxpeth's command line after its program name; throws plxpeth's message.
void Parse(toolcli::CommandLine &cl, const std::vector<std::string> &args, bool byKeyword)
{
    std::vector<const char *> argv {"plxpeth"};
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    Check(cl.Parse(static_cast<int>(argv.size()), argv.data()), cl, byKeyword);
}

// A viewer window's options, as plxpeth defines them, and which records count.
struct PethOptions : WindowOptions {
    std::uint32_t UntilRecord = 0;
};

PethOptions ReadWindowOptions(const std::vector<std::string> &args, bool byKeyword)
{
    PethOptions o;
    toolcli::CommandLine cl("plxpeth", "");
    DefineChannelUnitOptions(cl, o);
    DefineParamOptions(cl, o);
    cl.Value("--until-record", "N", "", UntilRecord(o.UntilRecord));
    Parse(cl, args, byKeyword);
    SettleWindow(o);
    return o;
}

// The response analysis' options as plxpeth reads them; `unitTable` for --units.
AnalysisOptions ReadAnalysisOptions(const std::vector<std::string> &args, bool unitTable, bool byKeyword)
{
    AnalysisOptions a;
    WindowOptions unit;
    toolcli::CommandLine cl("plxpeth", "");
    DefineAnalysisOptions(cl, a);
    if (!unitTable)
        DefineChannelUnitOptions(cl, unit);
    Parse(cl, args, byKeyword);
    Check(unitTable ? SettleUnitTable(a) : SettleAnalysis(a, unit.Channel, unit.Unit), cl, byKeyword);
    return a;
}

// Arrays of numbers under these keys become numpy arrays; everything else stays as JSON has it.
enum class ArrayKind { None, Whole, Real, WholeRows };
// The key alone decides, at whatever depth it occurs, because ToPython asks for each array it
// finds in an object. A key whose arrays can hold null must be listed as Real: WholeOf would throw
// on a null.
ArrayKind ArrayKindOf(std::string_view key)
{
    if (key == "bin_starts_ms" || key == "trigger_ms" || key == "raster" || key == "columns")
        return ArrayKind::Whole;
    if (key == "mean" || key == "sem" || key == "smoothed" || key == "z" || key == "bar_rates")
        return ArrayKind::Real;
    if (key == "bars")
        return ArrayKind::WholeRows;
    return ArrayKind::None;
}

// The JSON library keeps signed and unsigned integers as separate types, so the stored type is
// asked for first. The cast keeps a value as it is up to 2^63 - 1.
std::int64_t WholeOf(const json &v)
{
    return v.is_number_unsigned() ? static_cast<std::int64_t>(v.get<std::uint64_t>()) : v.get<std::int64_t>();
}

// The default argument stands in this declaration alone; C++ does not let the definition below
// repeat it.
py::object ToPython(const json &v, ArrayKind kind = ArrayKind::None);

// Sizes the array from the JSON value and fills it through a raw pointer, one element written for
// each one read. It creates Python objects, so the caller must hold the GIL.
py::object ToArray(const json &v, ArrayKind kind)
{
    const auto n = static_cast<py::ssize_t>(v.size());
    switch (kind) {
    case ArrayKind::Whole: {
        py::array_t<std::int64_t> out(n);
        auto *p = out.mutable_data();
        for (const json &x : v)
            *p++ = WholeOf(x);
        return out;
    }
    case ArrayKind::Real: {
        py::array_t<double> out(n);
        auto *p = out.mutable_data();
        // JSON has no NaN, so a missing number is null there and NaN here: [1.5, null] becomes
        // [1.5, nan] and the array stays one of doubles.
        for (const json &x : v)
            *p++ = x.is_null() ? std::numeric_limits<double>::quiet_NaN() : x.get<double>();
        return out;
    }
    case ArrayKind::WholeRows: {
        // The first row gives the width. With no rows the shape is (0, 3), so that taking a column
        // of an empty result still works in numpy.
        const py::ssize_t width = v.empty() ? 3 : static_cast<py::ssize_t>(v.front().size());
        py::array_t<std::int64_t> out({n, width});
        auto *p = out.mutable_data();
        for (const json &row : v) {
            // This must come before the row is written: the buffer holds n * width numbers, so a
            // longer row would run past its end and a shorter one would shift all that follow.
            if (static_cast<py::ssize_t>(row.size()) != width)
                throw std::logic_error("rows of unequal length");
            for (const json &x : row)
                *p++ = WholeOf(x);
        }
        return out;
    }
    // ToPython does not come here with None, as it builds a list in that case.
    case ArrayKind::None:
        break;
    }
    return py::none();
}

// Walks the value recursively and keeps the order of the keys. Each branch makes a Python object,
// so the GIL must be held; the callers compute their JSON without it and convert afterwards.
py::object ToPython(const json &v, ArrayKind kind)
{
    switch (v.type()) {
    case json::value_t::null:
        return py::none();
    case json::value_t::boolean:
        return py::bool_(v.get<bool>());
    case json::value_t::number_integer:
        return py::int_(v.get<std::int64_t>());
    case json::value_t::number_unsigned:
        return py::int_(v.get<std::uint64_t>());
    case json::value_t::number_float:
        return py::float_(v.get<double>());
    case json::value_t::string:
        return py::str(v.get_ref<const std::string &>());
    case json::value_t::array: {
        // A plain list passes no kind on to its elements. An object in the list chooses again by
        // its own keys, so the arrays inside a list of objects still become numpy arrays.
        if (kind != ArrayKind::None)
            return ToArray(v, kind);
        py::list out;
        for (const json &x : v)
            out.append(ToPython(x));
        return out;
    }
    case json::value_t::object: {
        py::dict out;
        // The key is looked up for arrays only: a null or a single number under a key such as
        // "mean" keeps its own type.
        for (const auto &[key, x] : v.items())
            out[py::str(key)] = ToPython(x, x.is_array() ? ArrayKindOf(key) : ArrayKind::None);
        return out;
    }
    // What is left are the library's binary and discarded types, which fall through to the throw.
    default:
        break;
    }
    throw std::logic_error("a JSON value of no known type");
}

// The records' layout: the store's own, byte for byte, so that a copy is one memcpy.
py::dtype RecordDtype()
{
    py::list names, formats, offsets;
    const auto field = [&](const char *name, const char *format, std::size_t offset) {
        names.append(name);
        formats.append(format);
        offsets.append(offset);
    };
    // Offsets come from the struct, but the widths and the little-endian order are written out
    // here. A field of TimeStampStruct that changes its type needs its format changed too, or the
    // copied bytes are read wrongly.
    field("type", "<u4", offsetof(TimeStampStruct, Type));
    field("channel", "<i2", offsetof(TimeStampStruct, Channel));
    field("unit", "<i2", offsetof(TimeStampStruct, Unit));
    field("time_ms", "<u4", offsetof(TimeStampStruct, Time));
    field("tick", "<u4", offsetof(TimeStampStruct, Tick));
    py::dict d;
    d["names"] = names;
    d["formats"] = formats;
    d["offsets"] = offsets;
    // The whole struct's size is the step from one record to the next, any padding at its end
    // included.
    d["itemsize"] = sizeof(TimeStampStruct);
    return py::dtype::from_args(d);
}

struct StrobeRow {
    std::int64_t TimeMs;
    std::uint32_t Value;
};
struct StrobeTicks {
    std::int64_t Tick;
    std::uint32_t Value;
};
struct StrobeSeconds {
    double TimeS;
    std::uint32_t Value;
};
// One row of the unit table as numpy sees it; a field added here must be added to its registration
// in the module's setup as well.
struct UnitCountRow {
    std::int16_t Channel;
    std::int16_t Unit;
    std::uint64_t Spikes;
};

// NWB's metadata by keyword, each checked as plxnwb checks its option: ValueError naming the
// keyword, TypeError for a keyword plxnwb has no option for. experimenter is a list.
nwb::Metadata NwbMetadata(const py::dict &meta)
{
    nwb::Metadata m;
    const std::pair<const char *, std::string *> texts[] = {{"subject_id", &m.Who.Id}, {"species", &m.Who.Species},
        {"sex", &m.Who.Sex}, {"age", &m.Who.Age}, {"session_id", &m.SessionId},
        {"session_description", &m.SessionDescription}, {"institution", &m.Institution}, {"lab", &m.Lab}};
    for (const auto &[k, v] : meta) {
        const std::string key = py::cast<std::string>(k);
        if (v.is_none())
            continue;
        if (key == "experimenter") {
            m.Experimenters = py::cast<std::vector<std::string>>(v);
            continue;
        }
        const std::string value = py::cast<std::string>(v);
        std::string problem;
        if (key == "timezone") {
            problem = nwb::TimezoneProblem(value, m.OffsetMinutes);
        } else {
            const auto at
                = std::find_if(std::begin(texts), std::end(texts), [&key](const auto &t) { return key == t.first; });
            if (at == std::end(texts))
                throw py::type_error("unknown metadata " + key);
            problem = key == "age"    ? nwb::AgeProblem(value)
                : key == "sex"        ? nwb::SexProblem(value)
                : key == "session_id" ? nwb::SessionIdProblem(value)
                                      : std::string();
            *at->second = value;
        }
        if (!problem.empty())
            throw BadSetting(key + ": " + problem);
    }
    return m;
}

// One recording in a store of its own, its cache in memory, read as plxpeth reads it. Calls
// from several Python threads take turns; the heavy ones let other Python threads run.
class Recording
{
public:
    Recording(std::string path, bool toEnd) : Path(std::move(path)), Store(std::make_unique<TPlxData>())
    {
        GilReleased released;
        Store->SetEndMargin(toEnd ? 0 : kEndMargin);
        Store->SetCacheInMemory(true);
        Store->SetUpdateLimit(std::numeric_limits<std::uint32_t>::max()); // one pass over what is there
        Store->ReadDataFile(Path.c_str());
        if (Store->GetLastFilePos() == TPlxData::kUnreadable)
            throw UnreadableRecording(Path + ": " + HeaderProblemText(Store->HeaderCheck()));
        ReadOn();
    }

    py::str File() const { return SystemText(Path); }

    // Reads what has been appended: the number of new records, those of the new recording when
    // the store started over.
    std::uint64_t Update()
    {
        return Locked([&] { return ReadOn().Added; });
    }

    // Reads what has been appended: the records the store holds now that it did not hold
    // before, a copy, and whether it started over on a new recording first.
    py::tuple ReadBatch()
    {
        const Growth g = Locked([&] { return ReadOn(); });
        return py::make_tuple(
            CopyRecords(g.From, g.From + static_cast<std::int64_t>(g.Added), g.Generation), g.Restarted, g.Generation);
    }

    std::uint32_t ADFrequency()
    {
        return Locked([&] { return Store->GetADFreq(); });
    }
    std::uint32_t TotalRead()
    {
        return Locked([&] { return Store->GetTotalRead(); });
    }
    std::uint64_t Generation()
    {
        return Locked([&] { return Store->Generation(); });
    }
    std::optional<std::uint64_t> DamagedAt()
    {
        return Locked([&] {
            const std::uint64_t at = Store->DamagedAt();
            return at != TPlxData::kUnreadable ? std::optional(at) : std::nullopt;
        });
    }
    std::uint64_t UnreadBytes()
    {
        return Locked([&] { return Store->UnreadBytes(); });
    }
    // Raises plxpeth's report of a damaged block, if one stopped the read.
    void CheckWhole()
    {
        Locked([&] { CheckWholeHeld(); });
    }
    std::optional<std::uint32_t> NewestMs()
    {
        return Locked([&] {
            const std::uint32_t n = Count();
            return n != 0 ? std::optional(Store->GetCacheMemory()[n - 1].Time) : std::nullopt;
        });
    }
    std::optional<std::uint32_t> OldestMs()
    {
        return Locked([&] { return Count() != 0 ? std::optional(Store->GetCacheMemory()[0].Time) : std::nullopt; });
    }

    // Records [start, stop) in store order, copied.
    py::array Records(std::int64_t start, std::optional<std::int64_t> stop)
    {
        return CopyRecords(start, stop, std::nullopt);
    }

    // Times as the store keeps them: its whole ms ("ms"), or the A/D clock's ticks ("tick");
    // or seconds ("s"), each tick over the rate, which keeps the clock's precision.
    enum class TimeUnit { Seconds, Ms, Ticks };
    static TimeUnit TimeUnitOf(const std::string &name)
    {
        if (name == "s")
            return TimeUnit::Seconds;
        if (name == "ms")
            return TimeUnit::Ms;
        if (name == "tick")
            return TimeUnit::Ticks;
        throw BadSetting("time: '" + name + "' is not s, ms or tick");
    }

    py::array SpikeTimes(int channel, int unit, const std::string &time)
    {
        const TimeUnit as = TimeUnitOf(time);
        double freq = 1;
        const std::vector<TimeStampStruct> found
            = Collect(freq, [channel, unit](const TimeStampStruct &r) { return IsSpikeOf(r, channel, unit); });
        const auto n = static_cast<py::ssize_t>(found.size());
        if (as == TimeUnit::Seconds) {
            py::array_t<double> out(n);
            std::transform(found.begin(), found.end(), out.mutable_data(),
                [freq](const TimeStampStruct &r) { return r.Tick / freq; });
            return out;
        }
        py::array_t<std::int64_t> out(n);
        std::transform(found.begin(), found.end(), out.mutable_data(),
            [as](const TimeStampStruct &r) { return std::int64_t {as == TimeUnit::Ms ? r.Time : r.Tick}; });
        return out;
    }

    py::array Strobes(const std::string &time)
    {
        const TimeUnit as = TimeUnitOf(time);
        double freq = 1;
        const std::vector<TimeStampStruct> found
            = Collect(freq, [](const TimeStampStruct &r) { return IsStrobeRecord(r); });
        switch (as) {
        case TimeUnit::Seconds:
            return StrobeArray<StrobeSeconds>(found, [freq](const TimeStampStruct &r) { return r.Tick / freq; });
        case TimeUnit::Ms:
            return StrobeArray<StrobeRow>(found, [](const TimeStampStruct &r) { return std::int64_t {r.Time}; });
        case TimeUnit::Ticks:
            break;
        }
        return StrobeArray<StrobeTicks>(found, [](const TimeStampStruct &r) { return std::int64_t {r.Tick}; });
    }

    py::array Units()
    {
        std::vector<UnitCountRow> rows;
        {
            GilReleased released;
            std::lock_guard hold(Lock);
            CheckWholeHeld();
            TUnitOverview overview(*Store);
            overview.Update();
            for (const UnitRow &row : overview.Rows())
                rows.push_back({row.Unit.Channel, row.Unit.Unit, row.Spikes});
        }
        py::array_t<UnitCountRow> out(static_cast<py::ssize_t>(rows.size()));
        std::copy(rows.begin(), rows.end(), out.mutable_data());
        return out;
    }

    // plxpeth FILE --cond ...: the analysis of one channel and unit.
    py::object Analysis(const std::vector<std::string> &args, bool byKeyword)
    {
        return ToPython(AnalysisValue(args, byKeyword));
    }
    // Its text, as plxpeth writes it.
    std::string AnalysisText(const std::vector<std::string> &args)
    {
        const json value = AnalysisValue(args, false);
        GilReleased released;
        return numbers::JsonText(value) + '\n';
    }

    // plxpeth FILE --units [--cond ...]: every unit.
    py::object UnitTable(const std::vector<std::string> &args, bool byKeyword)
    {
        return ToPython(UnitTableValue(args, byKeyword));
    }
    std::string UnitTableText(const std::vector<std::string> &args)
    {
        const json value = UnitTableValue(args, false);
        GilReleased released;
        return numbers::JsonText(value) + '\n';
    }

    // plxpeth FILE [--channel N --unit N ...]: a viewer window's numbers.
    py::object Peth(const std::vector<std::string> &args, bool byKeyword)
    {
        const PethOptions o = ReadWindowOptions(args, byKeyword);
        json value;
        {
            GilReleased released;
            std::lock_guard hold(Lock);
            CheckWholeHeld();
            TRasterViewer viewer(*Store);
            if (o.UntilRecord != 0)
                viewer.SetRecordLimit(o.UntilRecord);
            try {
                viewer.Set(o.Param, o.Channel, o.Unit);
            } catch (const xmsg &e) {
                throw UnreadableRecording(std::string("cannot rebuild the trials: ") + e.what());
            }
            PethReport report;
            report.ADFrequency = Store->GetADFreq();
            report.TotalRead
                = o.UntilRecord != 0 ? std::min(Store->GetTotalRead(), o.UntilRecord) : Store->GetTotalRead();
            report.Channel = o.Channel;
            report.Unit = o.Unit;
            viewer.GetParam(report.Param);
            viewer.ComputePicture(report.Picture);
            value = ReportJson(report);
        }
        return ToPython(value);
    }

    // The recording and its analysis as NWB (WriteNwb), the metadata checked first.
    std::vector<std::string> ToNwb(const std::string &path, const std::vector<std::string> &args, const py::dict &meta)
    {
        return WriteNwb(path, args, NwbMetadata(meta));
    }

private:
    // What one reading on brought: the first new record, the generation it belongs to.
    struct Growth {
        std::uint64_t Added = 0;
        std::int64_t From = 0;
        bool Restarted = false;
        std::uint64_t Generation = 0;
    };

    // Runs `f` holding the lock, with the GIL let go while waiting for it and holding it: no
    // thread holds the lock while it waits for the GIL.
    template<class F>
    std::invoke_result_t<F> Locked(F f)
    {
        GilReleased released;
        std::lock_guard hold(Lock);
        return f();
    }

    // Records [start, stop) of the store of `generation` (any with none); the store may read on
    // while the array is made, so the copy is made once the array is there, of the same records.
    py::array CopyRecords(std::int64_t start, std::optional<std::int64_t> stop, std::optional<std::uint64_t> generation)
    {
        for (;;) {
            std::uint64_t seen = 0;
            std::int64_t from = 0, to = 0;
            Locked([&] {
                seen = Store->Generation();
                const auto n = static_cast<std::int64_t>(Count());
                from = std::clamp<std::int64_t>(start < 0 ? n + start : start, 0, n);
                to = std::clamp<std::int64_t>(stop ? (*stop < 0 ? n + *stop : *stop) : n, from, n);
                if (generation && seen != *generation)
                    from = to; // started over again since: none of those records is there
            });
            py::array out(RecordDtype(), std::vector<py::ssize_t> {to - from});
            void *target = out.mutable_data();
            const bool copied = Locked([&] {
                if (Store->Generation() != seen || static_cast<std::int64_t>(Count()) < to)
                    return false;
                if (to > from) // none: there may be no cache, nor data
                    std::memcpy(target, Store->GetCacheMemory() + from,
                        static_cast<std::size_t>(to - from) * sizeof(TimeStampStruct));
                return true;
            });
            if (copied)
                return out;
        }
    }

    json AnalysisValue(const std::vector<std::string> &args, bool byKeyword)
    {
        const AnalysisOptions a = ReadAnalysisOptions(args, false, byKeyword);
        GilReleased released;
        std::lock_guard hold(Lock);
        CheckWholeHeld();
        TAnalysisEngine engine(*Store, a.Settings);
        if (a.UntilRecord != 0)
            engine.SetRecordLimit(a.UntilRecord);
        engine.SetFirstRecord(a.FromRecord);
        engine.Rebuild();
        return AnalysisJsonValue(a.Settings, engine.Compute());
    }

    json UnitTableValue(const std::vector<std::string> &args, bool byKeyword)
    {
        const AnalysisOptions a = ReadAnalysisOptions(args, true, byKeyword);
        GilReleased released;
        std::lock_guard hold(Lock);
        CheckWholeHeld();
        TUnitOverview overview(*Store);
        if (a.UntilRecord != 0)
            overview.SetRecordLimit(a.UntilRecord);
        if (a.Given)
            overview.SetAnalysis(a.Settings);
        overview.Update();
        return UnitsJsonValue(overview);
    }

    // The recording and its analysis as NWB, the file plxnwb writes of the same settings: `args`
    // the unit table's options, `meta` the metadata checked. The warnings for the user.
    std::vector<std::string> WriteNwb(
        const std::string &path, const std::vector<std::string> &args, const nwb::Metadata &meta)
    {
        const AnalysisOptions a = ReadAnalysisOptions(args, true, true);
        GilReleased released;
        std::lock_guard hold(Lock);
        CheckWholeHeld();
        const std::optional<PL_FileHeader> header = nwb::ReadHeader(Path);
        if (!header)
            throw UnreadableRecording(
                Path + ": cannot be read, or has no complete PLX header with a positive A/D frequency");
        nwb::TRecordsTaken records(*Store);
        TUnitOverview overview(*Store);
        if (a.UntilRecord != 0) {
            records.SetRecordLimit(a.UntilRecord);
            overview.SetRecordLimit(a.UntilRecord);
        }
        if (a.Given)
            overview.SetAnalysis(a.Settings);
        records.Take();
        overview.Update();
        std::vector<std::string> warnings;
        nwb::WriteNwb(path, meta, *header, Store->GetADFreq(), records, overview, warnings);
        return warnings;
    }

    // As plxpeth's check of a whole read; the lock held.
    void CheckWholeHeld() const
    {
        if (Store->DamagedAt() != TPlxData::kUnreadable)
            throw DamagedRecording(Path + ": " + DamageText(Store->DamagedAt(), Store->UnreadBytes()));
    }

    // The stored records `keep` takes, copied, and the store's rate.
    template<class Keep>
    std::vector<TimeStampStruct> Collect(double &freq, Keep keep)
    {
        std::vector<TimeStampStruct> found;
        GilReleased released;
        std::lock_guard hold(Lock);
        freq = Store->GetADFreq();
        const TimeStampStruct *r = Store->GetCacheMemory();
        const std::uint32_t n = Count();
        for (std::uint32_t i = 0; i < n; ++i)
            if (keep(r[i]))
                found.push_back(r[i]);
        return found;
    }

    // One row per strobed event: its time and its value, sign-extended as a condition compares it.
    template<class Row, class Time>
    static py::array StrobeArray(const std::vector<TimeStampStruct> &found, Time time)
    {
        py::array_t<Row> out(static_cast<py::ssize_t>(found.size()));
        std::transform(found.begin(), found.end(), out.mutable_data(), [&time](const TimeStampStruct &r) {
            return Row {time(r), static_cast<std::uint32_t>(std::int32_t {r.Unit})};
        });
        return out;
    }

    // Records the cache in memory holds: every one read since the file was opened.
    std::uint32_t Count() const { return Store->GetCacheMemory() ? Store->GetCacheRecords() : 0; }

    // Update until one stores nothing, as plxpeth reads a recording; a restart in any of them
    // makes the records new from the first.
    Growth ReadOn()
    {
        Growth g;
        const std::uint64_t generation = Store->Generation();
        g.From = Store->GetTotalRead();
        try {
            while (const std::uint32_t n = Store->Update()) {
                if (Store->WasRestarted()) {
                    g.Restarted = true;
                    g.From = 0;
                    g.Added = 0;
                }
                g.Added += n;
            }
        } catch (const xmsg &e) {
            throw UnknownBlock(Path + ": " + e.what());
        }
        // an Update that started over on a file not readable yet stores nothing
        g.Restarted = g.Restarted || Store->WasRestarted() || Store->Generation() != generation;
        if (g.Restarted)
            g.From = 0;
        g.Generation = Store->Generation();
        if (Store->CacheFailed() && Store->GetTotalRead() != 0)
            throw UnreadableRecording(Path + ": the temporary cache of the records could not be written");
        return g;
    }

    std::string Path;
    std::unique_ptr<TPlxData> Store;
    // Guards Store. The mutex also makes the class neither copyable nor movable.
    std::mutex Lock;
};

} // namespace

PYBIND11_MODULE(_rasterscope, m)
{
    m.doc() = "The native part of rasterscope: use the rasterscope package.";
    PYBIND11_NUMPY_DTYPE_EX(StrobeRow, TimeMs, "time_ms", Value, "value");
    PYBIND11_NUMPY_DTYPE_EX(StrobeTicks, Tick, "tick", Value, "value");
    PYBIND11_NUMPY_DTYPE_EX(StrobeSeconds, TimeS, "time_s", Value, "value");
    PYBIND11_NUMPY_DTYPE_EX(UnitCountRow, Channel, "channel", Unit, "unit", Spikes, "spikes");

    static py::exception<UnreadableRecording> recordingError(m, "RecordingError", PyExc_OSError);
    static py::exception<UnknownBlock> unknownBlock(m, "UnknownBlockError", recordingError.ptr());
    static py::exception<DamagedRecording> damagedRecording(m, "DamagedRecordingError", recordingError.ptr());
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const UnknownBlock &e) {
            PyErr_SetObject(unknownBlock.ptr(), SystemText(e.what()).ptr());
        } catch (const DamagedRecording &e) {
            PyErr_SetObject(damagedRecording.ptr(), SystemText(e.what()).ptr());
        } catch (const UnreadableRecording &e) {
            PyErr_SetObject(recordingError.ptr(), SystemText(e.what()).ptr());
        } catch (const BadSetting &e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const nwb::Error &e) {
            PyErr_SetObject(PyExc_OSError, SystemText(e.what()).ptr());
        }
    });

    m.attr("__version__") = RASTERSCOPE_VERSION;
    m.attr("END_MARGIN") = kEndMargin;
    m.attr("record_dtype") = RecordDtype();
    // Keyword -> plxpeth's option, in the order of the settings' table.
    const auto keywords = [](const std::vector<std::string> &options) {
        py::dict out;
        for (const std::string &option : options)
            out[py::str(KeywordOf(option))] = option;
        return out;
    };
    m.attr("analysis_keywords") = keywords(AnalysisKeywordOptions());
    m.attr("window_keywords") = keywords(WindowKeywordOptions());
    // plxpeth's settings options with their values' names, for plxbatch's own command line.
    m.attr("setting_options") = SettingOptions();

    // Refuses settings as plxpeth would, before a batch opens any recording; their alpha.
    m.def(
        "check_settings",
        [](const std::vector<std::string> &args, bool unitTable) {
            return ReadAnalysisOptions(args, unitTable, false).Settings.Alpha;
        },
        py::arg("args"), py::arg("unit_table"));
    // The unit table's adjustment, over any set of p-values (an archive's).
    m.def(
        "benjamini_hochberg",
        [](std::vector<double> p) {
            BenjaminiHochberg(p);
            return py::array_t<double>(static_cast<py::ssize_t>(p.size()), p.data());
        },
        py::arg("p_values"));

    // Output names as plxpeth makes them from window titles: safe and unique, as bytes (a name
    // cut at 200 bytes may end mid-character).
    m.def(
        "safe_file_names",
        [](const std::vector<std::string> &titles, const std::string &extension) {
            std::vector<std::string> used;
            py::list names;
            for (std::size_t i = 0; i < titles.size(); ++i)
                names.append(py::bytes(SafeFileName(titles[i], i, extension, used)));
            return names;
        },
        py::arg("titles"), py::arg("extension"));

    py::class_<Recording>(m, "Recording")
        .def(py::init<std::string, bool>(), py::arg("path"), py::arg("to_end") = false)
        .def_property_readonly("file", &Recording::File)
        .def("update", &Recording::Update)
        .def("read_batch", &Recording::ReadBatch)
        .def_property_readonly("generation", &Recording::Generation)
        .def_property_readonly("damaged_at", &Recording::DamagedAt)
        .def_property_readonly("unread_bytes", &Recording::UnreadBytes)
        .def("check_whole", &Recording::CheckWhole)
        .def_property_readonly("ad_frequency", &Recording::ADFrequency)
        .def_property_readonly("total_read", &Recording::TotalRead)
        .def_property_readonly("newest_ms", &Recording::NewestMs)
        .def_property_readonly("oldest_ms", &Recording::OldestMs)
        .def("records", &Recording::Records, py::arg("start") = 0, py::arg("stop") = py::none())
        .def("spike_times", &Recording::SpikeTimes, py::arg("channel"), py::arg("unit"), py::arg("time"))
        .def("strobes", &Recording::Strobes, py::arg("time"))
        .def("units", &Recording::Units)
        .def("analysis", &Recording::Analysis, py::arg("args"), py::arg("by_keyword") = false)
        .def("analysis_json", &Recording::AnalysisText, py::arg("args"))
        .def("unit_table", &Recording::UnitTable, py::arg("args"), py::arg("by_keyword") = false)
        .def("unit_table_json", &Recording::UnitTableText, py::arg("args"))
        .def("peth", &Recording::Peth, py::arg("args"), py::arg("by_keyword") = false)
        .def("to_nwb", &Recording::ToNwb, py::arg("path"), py::arg("args"), py::arg("meta"));
}
