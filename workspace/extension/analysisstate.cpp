/*
 * Turns the state of the analysis windows and of the unit overview into members of one JSON
 * object, and reads them back. Writing goes through small builders that share
 * WorkspaceSettingsJson. Reading first parses the text into an object, from which
 * AnalysisWindowsFrom and OverviewFrom then take their own members. Both use a Reader, whose
 * methods return false or null on a refusal and leave a message with the path of a wrong value in
 * the caller's error string. The words and keys of the two directions must stay equal, or a saved
 * workspace is refused.
 */
#include "analysisstate.h"

#include <limits>
#include <type_traits>
#include <utility>

#include "jsontext.h"
#include "settingsjson.h"

namespace {

using json = nlohmann::ordered_json;

// Reader::Window compares with these same words, so a word changed here must change there too.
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

// Used in both directions: OverviewJson looks up the word of an area, Reader::Overview the area of
// a word.
constexpr std::pair<OverviewState::Area, const char *> kAreaNames[] = {
    {OverviewState::Area::Left, "left"},
    {OverviewState::Area::Right, "right"},
    {OverviewState::Area::Top, "top"},
    {OverviewState::Area::Bottom, "bottom"},
};

// Written only when not the default, so that a workspace saved before the response test existed
// is written as it was.
bool KeptInWorkspace(const AnalysisSettings &s, AnalysisField f)
{
    // One end of the span is enough to have the setting written.
    if (f == AnalysisField::Response)
        return s.ResponseFrom || s.ResponseTo;
    if (f == AnalysisField::Alpha)
        return s.Alpha != analysis_limits::kDefaultAlpha;
    return true;
}

// Channel, unit and conditions are placed first, then the members SettingsJson gives for the
// fields that KeptInWorkspace accepts. The object keeps insertion order, so the order of these
// steps is the order in the file.
json WorkspaceSettingsJson(const AnalysisSettings &s)
{
    json conditions = json::array();
    // A braced list of pairs that each start with a string becomes a JSON object, so every
    // condition is one object with four members.
    for (const AnalysisCondition &c : s.Conditions)
        conditions.push_back({{"value", c.Value}, {"mask", c.Mask}, {"name", c.Name}, {"color", c.Color}});
    json j = json::object();
    j[LimitOf(AnalysisField::Channel).Key] = s.Channel;
    j[LimitOf(AnalysisField::Unit).Key] = s.Unit;
    j[LimitOf(AnalysisField::Conditions).Key] = std::move(conditions);
    // Held in a named value because items() only refers to the object it walks, which has to live
    // as long as the loop.
    const json settings = SettingsJson(s, KeptInWorkspace);
    for (const auto &[key, value] : settings.items())
        j[key] = value;
    return j;
}

json OverviewJson(const OverviewState &o)
{
    // Stays in use for a Dock value that the table does not hold, so that the word written is one
    // the reader knows.
    const char *area = "right";
    for (const auto &[a, name] : kAreaNames)
        if (a == o.Dock)
            area = name;
    // Absent settings are written as null, not left out: Reader::Overview refuses an overview
    // without the member.
    return {{"shown", o.Shown}, {"area", area}, {"floating", o.Floating}, {"size", json::array({o.W, o.H})},
        {"source", o.Source}, {"settings", o.Settings ? WorkspaceSettingsJson(*o.Settings) : json(nullptr)}};
}

// Reading: each step names where it stands, so that a refusal says which value is wrong.
std::string Path(const std::string &where, const char *key)
{
    // An empty `where` is the top of the document: "" and "next_number" give "next_number", while
    // "overview" and "size" give "overview.size".
    return where.empty() ? std::string(key) : where + "." + key;
}

// Keeps a reference to the caller's error string, which must outlive it. A refusal can leave the
// output half filled, so callers read into a local value and hand it on only after success.
class Reader
{
public:
    explicit Reader(std::string &error) : Error(error) { }

    // Always false, so that a bool method can refuse in one return statement; the methods that
    // return a pointer call it and then return null. It replaces any message already there.
    bool Fail(const std::string &where, const std::string &what)
    {
        Error = where + ": " + what;
        return false;
    }

    // The pointer leads into the document being read and is good only while that stays unchanged.
    // A member that holds null counts as present, so a caller that allows null tests for it.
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
    // Stores the number only when it fits T, and otherwise leaves `out` alone. For a 32-bit signed
    // T, 2147483647 is taken and 2147483648 is out of range; for an unsigned T, -1 is out of
    // range. A number written as 3.0 is a floating one to the parser and is refused as not whole.
    template<class T>
    bool Whole(const json &v, const std::string &where, T &out)
    {
        using L = std::numeric_limits<T>;
        // Asked first because is_number_integer is true of unsigned numbers as well, and those
        // above the signed 64-bit range would not survive the signed branch.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(L::max())) {
                out = static_cast<T>(u);
                return true;
            }
        } else if (v.is_number_integer()) {
            const auto i = v.get<std::int64_t>();
            if (i >= static_cast<std::int64_t>(L::min()) && i <= static_cast<std::int64_t>(L::max())) {
                out = static_cast<T>(i);
                return true;
            }
        } else {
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
        // Tested before get, which throws when the value has another type.
        if (!(v->*is)())
            return Fail(Path(where, key), what);
        out = v->get<T>();
        return true;
    }
    // is_number holds for whole numbers too, so 5 and 5.0 both pass.
    bool Real(const json &object, const char *key, const std::string &where, double &out)
    {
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

    // A `size` of 0 accepts a list of any length, an empty one included. Any other size must match
    // exactly, which lets the caller index the elements without further checks: with 2, both [1]
    // and [1, 2, 3] are refused.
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
        // When the member is missing, its null passes through with the message Member has left.
        if (v && !v->is_object()) {
            Fail(Path(where, key), "not an object");
            return nullptr;
        }
        return v;
    }

    // Null means no filter, but a missing member is refused. Once the member is found `out` is
    // emptied, so a refused object leaves no filter behind either.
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
        // Read in full before it is assigned, so that a half-read filter never reaches the
        // settings.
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
        // The top byte has to be zero: 0xFFFFFF is the largest colour taken, and 0x1000000 is
        // refused.
        if (c.Color > 0xFFFFFFu)
            return Fail(where + ".color", "not a colour 0x00BBGGRR");
        return true;
    }

    // Expects fresh settings, since conditions are appended to those already in `s`. The channel,
    // unit and conditions are read by hand and the other fields through the field table. The
    // validation comes last because it judges the settings as a whole.
    bool Settings(const json &v, const std::string &where, AnalysisSettings &s)
    {
        const json *conditions = Array(v, LimitOf(AnalysisField::Conditions).Key, where);
        if (!conditions || !Whole(v, LimitOf(AnalysisField::Channel).Key, where, s.Channel)
            || !Whole(v, LimitOf(AnalysisField::Unit).Key, where, s.Unit))
            return false;
        // The index goes into the path: a second condition without a mask, in the first window, is
        // reported as "analysis_windows[0].settings.conditions[1].mask: missing".
        for (std::size_t k = 0; k < conditions->size(); ++k) {
            AnalysisCondition c;
            if (!Condition((*conditions)[k], where + ".conditions[" + std::to_string(k) + "]", c))
                return false;
            s.Conditions.push_back(std::move(c));
        }
        // Relies on the order of the enumerators: a field before Bin is skipped here, so it has to
        // be read above or it is never read.
        for (const AnalysisFieldEntry &f : kAnalysisFields)
            if (f.Field >= AnalysisField::Bin && !Setting(v, where, f, s))
                return false;
        // The problem names a field, which is turned back into its JSON key so that the message
        // has the same form as the other refusals.
        if (const std::optional<AnalysisProblem> p = ValidateAnalysis(s))
            return Fail(where + "." + LimitOf(p->Field).Key, p->What);
        return true;
    }

    // One setting from the bin on, by its type.
    bool Setting(const json &v, const std::string &where, const AnalysisFieldEntry &f, AnalysisSettings &s)
    {
        // The response test's settings came later: a workspace without them takes the defaults.
        if ((f.Field == AnalysisField::Response || f.Field == AnalysisField::Alpha) && !v.contains(f.Key))
            return true;
        // The type of the member pointer chooses the reader. The last branch treats whatever type
        // remains as a whole number, so a new member type of another sort needs its own branch
        // before it.
        return std::visit(
            [&](const auto &member) {
                using M = std::decay_t<decltype(member)>;
                if constexpr (std::is_same_v<M, AnalysisSpan>) {
                    // Unset stays unset: the defaults follow other settings.
                    const json *span = Array(v, f.Key, where, 2);
                    const std::string at = Path(where, f.Key);
                    std::int32_t lo = 0, hi = 0;
                    // The list is tested first, as its two elements can be indexed only when Array
                    // has accepted it.
                    if (!span || !Whole((*span)[0], at + "[0]", lo) || !Whole((*span)[1], at + "[1]", hi))
                        return false;
                    // Reached only with both ends read, so a span is never set by half.
                    SetSpan(s, member, lo, hi);
                    return true;
                } else if constexpr (std::is_same_v<M, std::optional<AnalysisFilter> AnalysisSettings::*>) {
                    return Filter(v, f.Key, where, s.*member);
                } else if constexpr (std::is_same_v<M, double AnalysisSettings::*>) {
                    return Real(v, f.Key, where, s.*member);
                } else if constexpr (std::is_same_v<M, std::vector<AnalysisCondition> AnalysisSettings::*>) {
                    return true; // read before the settings from the bin on, with their names and colours
                } else {
                    return Whole(v, f.Key, where, s.*member);
                }
            },
            f.Member);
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
        // Zero is accepted; only the sign is checked here, and the position may be negative.
        if (w.W < 0 || w.H < 0)
            return Fail(where + ".geometry", "a negative size");
        std::string state;
        if (!Text(v, "state", where, state))
            return false;
        // The match is exact, including case, and an unknown word is refused rather than taken as
        // normal.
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
        // Written as a negated range so that a NaN, for which both comparisons are false, is
        // refused too.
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
        bool known = false;
        for (const auto &[a, name] : kAreaNames)
            if (area == name) {
                o.Dock = a;
                known = true;
            }
        if (!known)
            return Fail(where + ".area", "not left, right, top or bottom");
        // Member and not Object, because null is a valid value here and Object would refuse it.
        const json *settings = Member(v, "settings", where);
        if (!settings)
            return false;
        o.Settings.reset();
        if (settings->is_null())
            return true;
        if (!settings->is_object())
            return Fail(where + ".settings", "neither null nor an object");
        // Read into a local value, so that settings which fail leave the overview without any.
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

// Sets its two members and leaves the others of the extension as they are, so several writers can
// share one object.
void AnalysisWindowsInto(const AnalysisWindowsState &state, nlohmann::ordered_json &extension)
{
    // Made as an array from the start, so that no windows give [] and not null, which the reader
    // would refuse as not a list.
    json windows = json::array();
    for (const AnalysisWindowState &w : state.Windows)
        windows.push_back(
            {{"title", w.Title}, {"geometry", json::array({w.X, w.Y, w.W, w.H})}, {"state", StateName(w.State)},
                {"stack", w.Stack}, {"active", w.Active}, {"settings", WorkspaceSettingsJson(w.Settings)},
                {"rows", w.Look.Rows}, {"rate_max", w.Look.RateMax}, {"count_from", w.CountFrom}});
    extension["analysis_windows"] = std::move(windows);
    extension["next_number"] = state.NextNumber;
}

void OverviewInto(const std::optional<OverviewState> &overview, nlohmann::ordered_json &extension)
{
    // Only a kept overview is written: the text of a workspace without one stays as it was.
    if (overview)
        extension["overview"] = OverviewJson(*overview);
}

std::string ExtensionText(const nlohmann::ordered_json &extension)
{
    return numbers::JsonText(extension);
}

std::string AnalysisWindowsToJson(const AnalysisWindowsState &state)
{
    // Starts as null and becomes an object with the first member assigned to it.
    json out;
    AnalysisWindowsInto(state, out);
    OverviewInto(state.Overview, out);
    return ExtensionText(out);
}

// An empty text stands for no extension. The next number alone does not call for one: with no
// windows and no overview, a NextNumber of 5 is not written.
std::string AnalysisWindowsExtension(const AnalysisWindowsState &state)
{
    return state.Windows.empty() && !state.Overview ? std::string() : AnalysisWindowsToJson(state);
}

bool ExtensionFromJson(std::string_view text, nlohmann::ordered_json &extension, std::string &error)
{
    error.clear();
    // The last argument turns exceptions off, so bad text gives a discarded value, tested below.
    // The caller's extension is overwritten even then.
    extension = json::parse(text.begin(), text.end(), nullptr, false);
    Reader r(error);
    if (extension.is_discarded())
        return r.Fail("analysis windows", "not JSON");
    if (!extension.is_object())
        return r.Fail("analysis windows", "not a JSON object");
    return true;
}

// On a fault the windows read before it stay in the state, and NextNumber stays 1. Both members
// are required, even when the list is empty. The overview in the state is not touched.
bool AnalysisWindowsFrom(const nlohmann::ordered_json &extension, AnalysisWindowsState &state, std::string &error)
{
    state.Windows.clear();
    state.NextNumber = 1;
    error.clear();
    Reader r(error);
    const json *windows = r.Array(extension, "analysis_windows", "");
    if (!windows)
        return false;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        AnalysisWindowState w;
        if (!r.Window((*windows)[i], "analysis_windows[" + std::to_string(i) + "]", w))
            return false;
        state.Windows.push_back(std::move(w));
    }
    std::uint32_t next = 0;
    if (!r.Whole(extension, "next_number", "", next))
        return false;
    state.NextNumber = next;
    return true;
}

// Without the member this succeeds and leaves the overview empty; a refused one also leaves it
// empty, but returns false.
bool OverviewFrom(const nlohmann::ordered_json &extension, std::optional<OverviewState> &overview, std::string &error)
{
    overview.reset();
    error.clear();
    // Written by versions with the unit overview; older ones have none.
    if (const auto it = extension.find("overview"); it != extension.end()) {
        OverviewState o;
        if (!Reader(error).Overview(*it, "overview", o))
            return false;
        overview = std::move(o);
    }
    return true;
}

// The steps stop at the first failure, and must, because each clears the error when it starts and
// would wipe the message of the one before. A fault in the overview leaves the windows already
// read in the state.
bool AnalysisWindowsFromJson(std::string_view text, AnalysisWindowsState &state, std::string &error)
{
    state = AnalysisWindowsState {};
    json extension;
    return ExtensionFromJson(text, extension, error) && AnalysisWindowsFrom(extension, state, error)
        && OverviewFrom(extension, state.Overview, error);
}
