/*
 * Turns the state of the analysis windows and the unit overview into JSON text and reads it back,
 * refusing text with a missing, mistyped or out-of-range value. Writing goes through plain
 * functions that nest one JSON value in another. Reading goes through Reader, whose methods
 * descend from window to settings to condition and carry the path of the current value along. A
 * failure ends the read and leaves a message such as "analysis_windows[0].settings.bin: missing"
 * in the caller's error string. Both halves must agree on the keys, so a key changed in one needs
 * the same change in the other.
 */
#include "analysisstate.h"

#include <limits>
#include <utility>

#include "jsontext.h"

namespace {

using json = nlohmann::ordered_json;

// Reader::Window accepts exactly these three words. Normal shares the final return with any value
// outside the enum; with no default label, a compiler that checks enum switches can point out a
// newly added state.
const char *StateName(AnalysisWindowState::Show s)
{
    switch (s) {
    case AnalysisWindowState::Show::Minimised:
        return "minimised";
    case AnalysisWindowState::Show::Maximised:
        return "maximised";
    case AnalysisWindowState::Show::Normal:
        break;
    }
    return "normal";
}

// Used in both directions: OverviewJson looks up the name of an area, Reader::Overview the area of
// a name. An area without a row here would be written as "right".
constexpr std::pair<OverviewState::Area, const char *> kAreaNames[] = {
    {OverviewState::Area::Left, "left"},
    {OverviewState::Area::Right, "right"},
    {OverviewState::Area::Top, "top"},
    {OverviewState::Area::Bottom, "bottom"},
};

// An unset filter becomes JSON null rather than a missing key, because Reader::Filter requires the
// key and takes null as unset.
json FilterJson(const std::optional<AnalysisFilter> &f)
{
    if (!f)
        return nullptr;
    return {{"value", f->Value}, {"mask", f->Mask}, {"from", f->From}, {"to", f->To}};
}

// The baseline is written as the pair B0 and B1 give, with no mark of whether it was set;
// Reader::Settings works that out again by comparing it with the defaults.
json SettingsJson(const AnalysisSettings &s)
{
    // Starting from an explicit array makes an empty set of conditions come out as []. A
    // default-constructed json is null, which Reader::Array would refuse.
    json conditions = json::array();
    for (const AnalysisCondition &c : s.Conditions)
        conditions.push_back({{"value", c.Value}, {"mask", c.Mask}, {"name", c.Name}, {"color", c.Color}});
    json j = {{"channel", s.Channel}, {"unit", s.Unit}, {"conditions", std::move(conditions)}, {"bin", s.Bin},
        {"pre", s.Pre}, {"post", s.Post}, {"smooth", s.Smooth}, {"baseline", json::array({s.B0(), s.B1()})},
        {"z_threshold", s.ZThreshold}, {"z_bins", s.ZBins}, {"last_n", s.LastN}, {"require", FilterJson(s.Require)},
        {"exclude", FilterJson(s.Exclude)}};
    // Only when set: a workspace saved before the response test existed is written as it was.
    if (s.ResponseFrom || s.ResponseTo)
        j["response"] = json::array({s.R0(), s.R1()});
    // Reader::Settings leaves Alpha untouched when the key is absent, so a fresh AnalysisSettings
    // has to start at this same default for the value to survive the round trip.
    if (s.Alpha != analysis_limits::kDefaultAlpha)
        j["alpha"] = s.Alpha;
    return j;
}

json OverviewJson(const OverviewState &o)
{
    // Stands when kAreaNames has no row for Dock, so the text still holds a word the reader knows.
    const char *area = "right";
    for (const auto &[a, name] : kAreaNames)
        if (a == o.Dock)
            area = name;
    return {{"shown", o.Shown}, {"area", area}, {"floating", o.Floating}, {"size", json::array({o.W, o.H})},
        {"source", o.Source}, {"settings", o.Settings ? SettingsJson(*o.Settings) : json(nullptr)}};
}

// Reading: each step names where it stands, so that a refusal says which value is wrong.
// The settings' keys by the field a check names.
constexpr std::pair<AnalysisField, const char *> kFieldKeys[] = {
    {AnalysisField::Conditions, "conditions"},
    {AnalysisField::Channel, "channel"},
    {AnalysisField::Unit, "unit"},
    {AnalysisField::Bin, "bin"},
    {AnalysisField::Pre, "pre"},
    {AnalysisField::Post, "post"},
    {AnalysisField::Smooth, "smooth"},
    {AnalysisField::Baseline, "baseline"},
    {AnalysisField::ZThreshold, "z_threshold"},
    {AnalysisField::ZBins, "z_bins"},
    {AnalysisField::LastN, "last_n"},
    {AnalysisField::Require, "require"},
    {AnalysisField::Exclude, "exclude"},
    {AnalysisField::Response, "response"},
    {AnalysisField::Alpha, "alpha"},
};

// Translates the field ValidateAnalysis objects to into its key in the text, so a failed check is
// reported by the same kind of path as a failed read.
const char *KeyOf(AnalysisField field)
{
    for (const auto &[f, key] : kFieldKeys)
        if (f == field)
            return key;
    return "settings";
}

// "overview" and "size" give "overview.size"; with an empty `where` the key stands alone, without
// a leading dot.
std::string Path(const std::string &where, const char *key)
{
    return where.empty() ? std::string(key) : where + "." + key;
}

// Checked access to a parsed document. On refusal the bool methods return false and the pointer
// methods null, with the reason already in Error, so callers can chain them with || and stop at a
// failure. The pointers lead into the document and last only as long as it does; the string behind
// Error must outlive the reader.
class Reader
{
public:
    explicit Reader(std::string &error) : Error(error) { }

    // The result is false in every case, which lets a caller refuse with `return Fail(...)`. A
    // later call replaces the earlier message.
    bool Fail(const std::string &where, const std::string &what)
    {
        Error = where + ": " + what;
        return false;
    }

    // A key that holds null counts as present; judging the type is left to the caller.
    const json *Member(const json &object, const char *key, const std::string &where)
    {
        const auto it = object.find(key);
        if (it == object.end()) {
            Fail(Path(where, key), "missing");
            return nullptr;
        }
        return &*it;
    }

    template<class T>
    bool Whole(const json &object, const char *key, const std::string &where, T &out)
    {
        const json *v = Member(object, key, where);
        return v && Whole(*v, Path(where, key), out);
    }
    // Reads an integer without rounding or wrapping; `out` is written only on success.
    template<class T>
    bool Whole(const json &v, const std::string &where, T &out)
    {
        using L = std::numeric_limits<T>;
        // The parser stores non-negative integers as unsigned and negative ones as signed. This
        // test has to come first, since is_number_integer is true of both. With a 32-bit signed T,
        // 3000000000 exceeds 2147483647 and drops to the "out of range" refusal.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(L::max())) {
                out = static_cast<T>(u);
                return true;
            }
        } else if (v.is_number_integer()) {
            // For an unsigned T the minimum is 0, so -5 is refused instead of wrapping to a large
            // number.
            const auto i = v.get<std::int64_t>();
            if (i >= static_cast<std::int64_t>(L::min()) && i <= static_cast<std::int64_t>(L::max())) {
                out = static_cast<T>(i);
                return true;
            }
        } else {
            // 3.0 ends here too, because the parser stores a number with a fraction or exponent as
            // floating point.
            return Fail(where, "not a whole number");
        }
        return Fail(where, "out of range");
    }

    // A value of one JSON type: `is` tells the type, `what` the refusal.
    template<class T>
    bool Typed(const json &object, const char *key, const std::string &where, T &out, bool (json::*is)() const noexcept,
        const char *what)
    {
        const json *v = Member(object, key, where);
        if (!v)
            return false;
        if (!(v->*is)())
            return Fail(Path(where, key), what);
        out = v->get<T>();
        return true;
    }
    bool Real(const json &object, const char *key, const std::string &where, double &out)
    {
        // is_number also holds for integers, so 3 is accepted as well as 3.0.
        return Typed(object, key, where, out, &json::is_number, "not a number");
    }
    bool Text(const json &object, const char *key, const std::string &where, std::string &out)
    {
        return Typed(object, key, where, out, &json::is_string, "not a string");
    }
    bool Flag(const json &object, const char *key, const std::string &where, bool &out)
    {
        return Typed(object, key, where, out, &json::is_boolean, "not true or false");
    }

    // A `size` of 0 accepts a list of any length, including an empty one. Callers that read fixed
    // positions pass the exact length, because operator[] on a const json array does not check
    // bounds.
    const json *Array(const json &object, const char *key, const std::string &where, std::size_t size = 0)
    {
        const json *v = Member(object, key, where);
        if (!v)
            return nullptr;
        if (!v->is_array()) {
            Fail(Path(where, key), "not a list");
            return nullptr;
        }
        if (size != 0 && v->size() != size) {
            Fail(Path(where, key), "not a list of " + std::to_string(size));
            return nullptr;
        }
        return v;
    }

    const json *Object(const json &object, const char *key, const std::string &where)
    {
        const json *v = Member(object, key, where);
        if (v && !v->is_object()) {
            Fail(Path(where, key), "not an object");
            return nullptr;
        }
        return v;
    }

    // A missing key is refused, null succeeds with `out` empty, and an object succeeds only with
    // all four numbers present and in range.
    bool Filter(const json &object, const char *key, const std::string &where, std::optional<AnalysisFilter> &out)
    {
        const json *v = Member(object, key, where);
        if (!v)
            return false;
        out.reset();
        if (v->is_null())
            return true;
        const std::string at = Path(where, key);
        if (!v->is_object())
            return Fail(at, "neither null nor an object");
        // Filled as a local first, so `out` stays empty when one of the numbers is refused.
        AnalysisFilter f;
        if (!Whole(*v, "value", at, f.Value) || !Whole(*v, "mask", at, f.Mask) || !Whole(*v, "from", at, f.From)
            || !Whole(*v, "to", at, f.To))
            return false;
        out = f;
        return true;
    }

    bool Condition(const json &v, const std::string &where, AnalysisCondition &c)
    {
        if (!v.is_object())
            return Fail(where, "not an object");
        if (!Whole(v, "value", where, c.Value) || !Whole(v, "mask", where, c.Mask) || !Text(v, "name", where, c.Name)
            || !Whole(v, "color", where, c.Color))
            return false;
        if (c.Color > 0xFFFFFFu)
            return Fail(where + ".color", "not a colour 0x00BBGGRR");
        return true;
    }

    // Expects a freshly constructed `s`: conditions are appended, and the baseline, response and
    // alpha are assigned only in some cases, so values from an earlier use would remain.
    bool Settings(const json &v, const std::string &where, AnalysisSettings &s)
    {
        const json *conditions = Array(v, "conditions", where);
        if (!conditions || !Whole(v, "channel", where, s.Channel) || !Whole(v, "unit", where, s.Unit))
            return false;
        for (std::size_t k = 0; k < conditions->size(); ++k) {
            AnalysisCondition c;
            if (!Condition((*conditions)[k], where + ".conditions[" + std::to_string(k) + "]", c))
                return false;
            s.Conditions.push_back(std::move(c));
        }
        // Fetched ahead of the chain below, which must test `baseline` before indexing it. b0 and
        // b1 are held aside because deciding whether they differ from the defaults needs s.Pre,
        // read in that same chain.
        const json *baseline = Array(v, "baseline", where, 2);
        std::int32_t b0 = 0, b1 = 0;
        if (!Whole(v, "bin", where, s.Bin) || !Whole(v, "pre", where, s.Pre) || !Whole(v, "post", where, s.Post)
            || !Whole(v, "smooth", where, s.Smooth) || !baseline || !Whole((*baseline)[0], where + ".baseline[0]", b0)
            || !Whole((*baseline)[1], where + ".baseline[1]", b1) || !Real(v, "z_threshold", where, s.ZThreshold)
            || !Whole(v, "z_bins", where, s.ZBins) || !Whole(v, "last_n", where, s.LastN)
            || !Filter(v, "require", where, s.Require) || !Filter(v, "exclude", where, s.Exclude))
            return false;
        // Unset stays unset: the defaults follow pre.
        if (b0 != -static_cast<std::int64_t>(s.Pre))
            s.BaselineFrom = b0;
        // With pre 500, [-500, 0] leaves both ends unset, while [-400, 0] sets only the start. A
        // baseline set explicitly to its default values therefore reads back as unset.
        if (b1 != 0)
            s.BaselineTo = b1;
        // The response test's settings came later: a workspace without them takes the defaults.
        if (v.contains("response")) {
            const json *response = Array(v, "response", where, 2);
            std::int32_t r0 = 0, r1 = 0;
            if (!response || !Whole((*response)[0], where + ".response[0]", r0)
                || !Whole((*response)[1], where + ".response[1]", r1))
                return false;
            // In a fresh `s` no response window is set yet, so R0 and R1 give the defaults here.
            // If either end differs, both are stored, which keeps the pair exactly as written.
            if (r0 != s.R0() || r1 != s.R1()) {
                s.ResponseFrom = r0;
                s.ResponseTo = r1;
            }
        }
        if (v.contains("alpha") && !Real(v, "alpha", where, s.Alpha))
            return false;
        // Runs last because it judges the settings as a whole, after every value has been read and
        // the optional ones have been filled in.
        if (const std::optional<AnalysisProblem> p = ValidateAnalysis(s))
            return Fail(where + "." + KeyOf(p->Field), p->What);
        return true;
    }

    bool Window(const json &v, const std::string &where, AnalysisWindowState &w)
    {
        if (!v.is_object())
            return Fail(where, "not an object");
        const json *geometry = Array(v, "geometry", where, 4);
        if (!Text(v, "title", where, w.Title) || !geometry || !Whole((*geometry)[0], where + ".geometry[0]", w.X)
            || !Whole((*geometry)[1], where + ".geometry[1]", w.Y)
            || !Whole((*geometry)[2], where + ".geometry[2]", w.W)
            || !Whole((*geometry)[3], where + ".geometry[3]", w.H))
            return false;
        // Only the size is checked: a negative position passes, and so does a width or height of
        // 0.
        if (w.W < 0 || w.H < 0)
            return Fail(where + ".geometry", "a negative size");
        std::string state;
        if (!Text(v, "state", where, state))
            return false;
        if (state == "normal")
            w.State = AnalysisWindowState::Show::Normal;
        else if (state == "minimised")
            w.State = AnalysisWindowState::Show::Minimised;
        else if (state == "maximised")
            w.State = AnalysisWindowState::Show::Maximised;
        else
            return Fail(where + ".state", "not normal, minimised or maximised");
        const json *settings = Object(v, "settings", where);
        if (!Whole(v, "stack", where, w.Stack) || !Flag(v, "active", where, w.Active) || !settings
            || !Settings(*settings, where + ".settings", w.Settings) || !Whole(v, "rows", where, w.Look.Rows)
            || !Real(v, "rate_max", where, w.Look.RateMax) || !Whole(v, "count_from", where, w.CountFrom))
            return false;
        if (w.Look.Rows > analysis_look_limits::kMaxRows)
            return Fail(where + ".rows", "0 to " + std::to_string(analysis_look_limits::kMaxRows));
        // Written as a negated range so that a NaN, for which both comparisons are false, would be
        // refused as well.
        if (!(w.Look.RateMax >= 0 && w.Look.RateMax <= analysis_look_limits::kMaxRate))
            return Fail(
                where + ".rate_max", "0 to " + std::to_string(static_cast<int>(analysis_look_limits::kMaxRate)));
        return true;
    }

    bool Overview(const json &v, const std::string &where, OverviewState &o)
    {
        if (!v.is_object())
            return Fail(where, "not an object");
        std::string area;
        const json *size = Array(v, "size", where, 2);
        if (!Flag(v, "shown", where, o.Shown) || !Text(v, "area", where, area)
            || !Flag(v, "floating", where, o.Floating) || !size || !Whole((*size)[0], where + ".size[0]", o.W)
            || !Whole((*size)[1], where + ".size[1]", o.H) || !Text(v, "source", where, o.Source))
            return false;
        if (o.W < 0 || o.H < 0)
            return Fail(where + ".size", "a negative size");
        // Needed because `o.Dock` already holds some area before the search, so it cannot show by
        // itself whether the name matched.
        bool known = false;
        for (const auto &[a, name] : kAreaNames)
            if (area == name) {
                o.Dock = a;
                known = true;
            }
        if (!known)
            return Fail(where + ".area", "not left, right, top or bottom");
        // Fetched through Member rather than Object, because null is a valid value here and means
        // that the overview has no settings.
        const json *settings = Member(v, "settings", where);
        if (!settings)
            return false;
        o.Settings.reset();
        if (settings->is_null())
            return true;
        if (!settings->is_object())
            return Fail(where + ".settings", "neither null nor an object");
        AnalysisSettings s;
        if (!Settings(*settings, where + ".settings", s))
            return false;
        o.Settings = std::move(s);
        return true;
    }

private:
    std::string &Error;
};

} // namespace

// The ordered json type keeps keys in the order they are inserted, so the sequence of these
// statements is also the sequence in the text.
std::string AnalysisWindowsToJson(const AnalysisWindowsState &state)
{
    json windows = json::array();
    for (const AnalysisWindowState &w : state.Windows)
        windows.push_back(
            {{"title", w.Title}, {"geometry", json::array({w.X, w.Y, w.W, w.H})}, {"state", StateName(w.State)},
                {"stack", w.Stack}, {"active", w.Active}, {"settings", SettingsJson(w.Settings)}, {"rows", w.Look.Rows},
                {"rate_max", w.Look.RateMax}, {"count_from", w.CountFrom}});
    json out;
    out["analysis_windows"] = std::move(windows);
    out["next_number"] = state.NextNumber;
    // Only a kept overview is written: the text of a workspace without one stays as it was.
    if (state.Overview)
        out["overview"] = OverviewJson(*state.Overview);
    return numbers::JsonText(out);
}

// Without windows and without an overview the result is an empty string, and NextNumber alone does
// not cause any text. AnalysisWindowsFromJson refuses an empty string as not JSON, so a caller has
// to treat that case as nothing stored.
std::string AnalysisWindowsExtension(const AnalysisWindowsState &state)
{
    return state.Windows.empty() && !state.Overview ? std::string() : AnalysisWindowsToJson(state);
}

// Clears `state` and `error` before reading. After a refusal `state` can still hold the windows
// read before the bad value, so callers must go by the return value. Keys that are not looked up
// are ignored.
bool AnalysisWindowsFromJson(std::string_view text, AnalysisWindowsState &state, std::string &error)
{
    state = AnalysisWindowsState {};
    error.clear();
    // The last argument turns parser exceptions off; malformed text gives a discarded value,
    // tested below, instead of a throw.
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    Reader r(error);
    if (root.is_discarded())
        return r.Fail("analysis windows", "not JSON");
    if (!root.is_object())
        return r.Fail("analysis windows", "not a JSON object");
    const json *windows = r.Array(root, "analysis_windows", "");
    if (!windows)
        return false;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        AnalysisWindowState w;
        if (!r.Window((*windows)[i], "analysis_windows[" + std::to_string(i) + "]", w))
            return false;
        state.Windows.push_back(std::move(w));
    }
    std::uint32_t next = 0;
    // Required even when the window list is empty, and limited to 0 to 4294967295 by the type of
    // `next`.
    if (!r.Whole(root, "next_number", "", next))
        return false;
    state.NextNumber = next;
    // Written by versions with the unit overview; older ones have none.
    if (const auto it = root.find("overview"); it != root.end()) {
        OverviewState o;
        if (!r.Overview(*it, "overview", o))
            return false;
        state.Overview = std::move(o);
    }
    return true;
}
