// Analysis windows as a workspace keeps them: their JSON text, read back, and what reading refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "analysisstate.h"

namespace {

using json = nlohmann::ordered_json;

// Only the arguments are set; state, look and settings keep their defaults. The settings therefore
// hold no condition, and since reading refuses a window with fewer than one, a caller that wants
// its text read back must add one.
AnalysisWindowState Window(
    const std::string &title, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t stack)
{
    AnalysisWindowState a;
    a.Title = title;
    a.X = x;
    a.Y = y;
    a.W = w;
    a.H = h;
    a.Stack = stack;
    return a;
}

// Builds three windows whose positions matter to the tests below: [0] is close to the defaults,
// [1] has its members set, many at the edge of what is accepted, and [2] is minimised with only
// one baseline bound. The refusal cases edit [1] and expect [0] to be read whole before the error.
AnalysisWindowsState Varied()
{
    AnalysisWindowsState s;
    s.NextNumber = 7;

    AnalysisWindowState plain = Window("Analysis 1", 0, 10, 400, 300, 3);
    // One condition is the fewest that reading accepts; its empty name must come back as empty.
    plain.Settings.Conditions = {{0, 0, "", kConditionColors[0]}};
    s.Windows.push_back(plain);

    // The title needs JSON escapes for the quotes, backslash and tab, and holds text outside
    // ASCII. The position takes both ends of the 32-bit range; the lowest is spelt as a
    // subtraction because 2147483648 does not fit an int. A width of 0 is allowed, while a
    // negative size is refused.
    AnalysisWindowState full = Window("解析 \"左\\右\"\t", -2147483647 - 1, 2147483647, 0, 1, 4294967295u);
    full.State = AnalysisWindowState::Show::Maximised;
    full.Active = true;
    AnalysisSettings &f = full.Settings;
    // Channel 128 is the top of 1 to 128, and unit 0 below is the bottom of 0 to 4.
    f.Channel = 128;
    f.Unit = 0;
    // Eight conditions is the most a window may have, so the refusal case that appends one more
    // makes nine. The values run from 0xFFFFFFF0 to 0xFFFFFFF7, and only k = 3 has a mask with all
    // 32 bits. The colour 0x00FFFFFF is the highest accepted.
    for (std::uint32_t k = 0; k < 8; ++k)
        f.Conditions.push_back({0xFFFFFFF0u + k, k == 3 ? 0xFFFFFFFFu : 0u, "条件 " + std::to_string(k), 0x00FFFFFFu});
    // Pre and post must be multiples of the bin: 250 is 50 bins of 5 ms and 750 is 150. Changing
    // the bin here means checking both again, along with the refusal case that sets pre to 252.
    f.Bin = 5;
    f.Pre = 250;
    f.Post = 750;
    f.Smooth = 1000;
    // The baseline has to stay within -pre to post, here -250 to 750, so its end sits exactly on
    // the limit.
    f.BaselineFrom = -100;
    f.BaselineTo = 750;
    f.ZThreshold = 2.75;
    f.ZBins = 20;
    f.LastN = 100000;
    // This span is the widest allowed, so a start of -10001 is refused. The exclude span below, 3
    // to 3, shows that both ends may be equal.
    f.Require = AnalysisFilter {9, 0x8000, -10000, 10000};
    f.Exclude = AnalysisFilter {0xFFFFFFFFu, 0, 3, 3};
    full.Look = {200, 123.456};
    full.CountFrom = 4294967295u;
    s.Windows.push_back(full);

    // Copied from plain, so it already has the one condition that reading asks for.
    AnalysisWindowState minimised = plain;
    minimised.Title = "";
    minimised.State = AnalysisWindowState::Show::Minimised;
    // With pre 0 the default baseline would run from 0 to 0. The end at 40 gives it a length, and
    // the text then holds [0,40], whose start equals -pre and so reads back unset.
    minimised.Settings.Pre = 0;
    minimised.Settings.BaselineTo = 40; // only the end set: the start stays -pre
    minimised.Look = {0, 100000};
    s.Windows.push_back(minimised);

    OverviewState o;
    o.Shown = true;
    o.Dock = OverviewState::Area::Bottom;
    o.Floating = true;
    o.W = 640;
    o.H = 2147483647;
    // The same text as the second window's title, so the overview's source matches a window that
    // is in the list.
    o.Source = "解析 \"左\\右\"\t";
    // f still refers to the local full, whose copy is already in the list, so the overview gets
    // settings equal to those of the second window.
    o.Settings = f;
    s.Overview = o;
    return s;
}

// An overview without windows: shown, on the left, following its own default conditions.
AnalysisWindowsState OverviewOnly()
{
    AnalysisWindowsState s;
    // Its settings stay unset, which is written as null, unlike the overview of Varied with
    // settings of its own.
    s.Overview = OverviewState {};
    s.Overview->Shown = true;
    s.Overview->Dock = OverviewState::Area::Left;
    return s;
}

// Covers an empty state, one with varied windows and an overview, and one with an overview alone.
// Equality of the states shows that nothing is lost, and equality of the second text shows that
// writing is stable.
TEST(AnalysisWindowsJson, RoundTripsEveryField)
{
    for (const AnalysisWindowsState &s : {AnalysisWindowsState {}, Varied(), OverviewOnly()}) {
        const std::string text = AnalysisWindowsToJson(s);
        AnalysisWindowsState back;
        // Stale values are planted in the output and in the error text, so the test fails if a
        // successful read leaves either of them as it was.
        back.NextNumber = 99;
        std::string error = "old";
        ASSERT_TRUE(AnalysisWindowsFromJson(text, back, error)) << error << "\n" << text;
        EXPECT_EQ(error, "");
        EXPECT_EQ(back, s) << text;
        EXPECT_EQ(AnalysisWindowsToJson(back), text);
        // A workspace keeps the text only with windows or an overview to keep.
        EXPECT_EQ(AnalysisWindowsExtension(s), s.Windows.empty() && !s.Overview ? "" : text);
    }
}

// The text a workspace holds: what other versions and scripts read.
TEST(AnalysisWindowsJson, WritesTheFormatOfTheChunk)
{
    // Most members stay at their defaults, so the expected text also pins those defaults, the
    // order of the keys and the absence of spaces. Mask 0x10 appears as 16 and colour 0x0000FF as
    // 255. The unset baseline is written out as its resolved span [-500,0], whereas response and
    // alpha at their defaults have no key at all.
    AnalysisWindowsState s;
    AnalysisWindowState w = Window("Analysis 2", 5, 6, 400, 300, 2);
    w.Settings.Conditions = {{1, 0x10, "left", 0x0000FF}};
    w.Settings.Exclude = AnalysisFilter {7, 0, -5, 20};
    // A fraction is written as 50.5, while the whole z threshold appears as 3 without a decimal
    // point.
    w.Look.RateMax = 50.5;
    w.CountFrom = 1234;
    s.Windows.push_back(w);
    s.NextNumber = 3;
    EXPECT_EQ(AnalysisWindowsToJson(s),
        R"({"analysis_windows":[{"title":"Analysis 2","geometry":[5,6,400,300],"state":"normal","stack":2,)"
        R"("active":false,"settings":{"channel":1,"unit":1,"conditions":[{"value":1,"mask":16,"name":"left",)"
        R"("color":255}],"bin":10,"pre":500,"post":1000,"smooth":0,"baseline":[-500,0],"z_threshold":3,)"
        R"("z_bins":2,"last_n":0,"require":null,"exclude":{"value":7,"mask":0,"from":-5,"to":20}},"rows":10,)"
        R"("rate_max":50.5,"count_from":1234}],"next_number":3})");
    // The overview follows, only when there is one to keep.
    s.Windows.clear();
    s.Overview = OverviewState {};
    // The list of windows is empty by now, yet the source is written as it stands: the writer does
    // not need a window of that title.
    s.Overview->Source = "Analysis 2";
    s.Overview->W = 300;
    EXPECT_EQ(AnalysisWindowsToJson(s),
        R"({"analysis_windows":[],"next_number":3,"overview":{"shown":false,"area":"right","floating":false,)"
        R"("size":[300,0],"source":"Analysis 2","settings":null}})");
}

// Each setting of the settings' table is written under its own key and read back into its own
// member: one setting changed changes that key alone, and comes back.
TEST(AnalysisWindowsJson, EachSettingTravelsUnderItsOwnKey)
{
    using F = AnalysisField;
    // Each change must differ from the default and still pass the checks made on reading. A bin of
    // 20, for instance, divides the default pre of 500 and post of 1000 into 25 and 50 bins.
    const std::pair<F, std::function<void(AnalysisSettings &)>> changes[] = {
        {F::Bin, [](AnalysisSettings &s) { s.Bin = 20; }},
        {F::Pre,
            [](AnalysisSettings &s) {
                // The baseline is written as a resolved span, so pre 1000 alone would also turn
                // [-500,0] into [-1000,0] and change a second key.
                s.Pre = 1000;
                s.BaselineFrom = -500; // the default one of pre 500, so that only pre changes
            }},
        {F::Post, [](AnalysisSettings &s) { s.Post = 750; }},
        {F::Smooth, [](AnalysisSettings &s) { s.Smooth = 30; }},
        {F::Baseline,
            [](AnalysisSettings &s) {
                // Both bounds differ from their defaults of -500 and 0; a bound equal to its
                // default would read back unset and the states would not compare equal.
                s.BaselineFrom = -200;
                s.BaselineTo = -100;
            }},
        {F::ZThreshold, [](AnalysisSettings &s) { s.ZThreshold = 2.5; }},
        {F::ZBins, [](AnalysisSettings &s) { s.ZBins = 5; }},
        {F::LastN, [](AnalysisSettings &s) { s.LastN = 7; }},
        {F::Require,
            [](AnalysisSettings &s) {
                // Four different numbers, so that two members swapped in writing or reading would
                // show. The exclude filter below uses four others, so the two filters cannot be
                // mistaken for each other either.
                s.Require = AnalysisFilter {1, 2, -3, 4};
            }},
        {F::Exclude,
            [](AnalysisSettings &s) {
                s.Exclude = AnalysisFilter {5, 6, 7, 8};
            }},
        {F::Response,
            [](AnalysisSettings &s) {
                // Neither bound is that of the default span 0:500, so the key is written and both
                // bounds come back set.
                s.ResponseFrom = 50;
                s.ResponseTo = 300;
            }},
        {F::Alpha, [](AnalysisSettings &s) { s.Alpha = 0.01; }},
    };
    // Wraps the settings in a single window. The condition is added after the settings are
    // assigned, since the assignment would replace it, and without one the text would be refused.
    const auto settingsOf = [](const AnalysisSettings &s) {
        AnalysisWindowsState state;
        state.Windows.push_back(Window("Analysis 1", 0, 0, 400, 300, 1));
        state.Windows[0].Settings = s;
        state.Windows[0].Settings.Conditions = {{1, 0, "", 0}};
        return state;
    };
    const json plain = json::parse(AnalysisWindowsToJson(settingsOf({})))["analysis_windows"][0]["settings"];
    for (const AnalysisFieldEntry &f : kAnalysisFields) {
        // The comparison depends on the order of the enumerators: the channel, unit and conditions
        // have to stay ahead of Bin. A setting placed before Bin would be skipped without a
        // failure.
        if (f.Field < F::Bin)
            continue; // the channel, unit and conditions: every test above
        SCOPED_TRACE(f.Key);
        const auto change
            = std::find_if(std::begin(changes), std::end(changes), [&f](const auto &c) { return c.first == f.Field; });
        // A new row in the table without an entry in changes stops the test here, before the end
        // iterator could be dereferenced.
        ASSERT_NE(change, std::end(changes)) << "a setting of the table without a change here";
        AnalysisSettings changed;
        change->second(changed);
        const AnalysisWindowsState state = settingsOf(changed);
        const std::string text = AnalysisWindowsToJson(state);
        const json written = json::parse(text)["analysis_windows"][0]["settings"];
        // The two sides agree when the key under test changed, or when another key did not. For
        // Bin, "bin" goes from 10 to 20 and gives true on both sides, while "pre" stays 500 and
        // gives false on both. Response and alpha are missing from plain, so contains must come
        // first: indexing a const object needs a key that exists.
        for (const auto &[key, value] : written.items())
            EXPECT_EQ(key == f.Key, !plain.contains(key) || plain[key] != value) << key;
        AnalysisWindowsState back;
        std::string error;
        ASSERT_TRUE(AnalysisWindowsFromJson(text, back, error)) << error;
        EXPECT_EQ(back, state) << text;
    }
}

// A baseline bound typed as its default reads back unset: the same span, the same numbers.
TEST(AnalysisWindowsJson, DefaultBaselineBoundsReadBackUnset)
{
    AnalysisWindowsState s = Varied();
    AnalysisSettings &set = s.Windows[0].Settings;
    // The cast comes before the minus, so the negation is done on a signed number; with the
    // default pre of 500 this is -500.
    set.BaselineFrom = -static_cast<std::int32_t>(set.Pre);
    set.BaselineTo = 0;
    AnalysisWindowsState back;
    std::string error;
    ASSERT_TRUE(AnalysisWindowsFromJson(AnalysisWindowsToJson(s), back, error)) << error;
    // The text holds the resolved span either way, so a typed default cannot be told from an unset
    // bound. Reading settles on unset, and the bound then moves with pre again if pre is changed.
    EXPECT_FALSE(back.Windows[0].Settings.BaselineFrom);
    EXPECT_FALSE(back.Windows[0].Settings.BaselineTo);
    EXPECT_EQ(back.Windows[0].Settings.B0(), set.B0());
    EXPECT_EQ(back.Windows[0].Settings.B1(), set.B1());
}

// The response test's span and alpha, in a window's settings and the overview's, come back as
// they were; a workspace from before them reads the defaults and is written again byte for byte.
TEST(AnalysisWindowsJson, ResponseSpanAndAlphaRoundTripAndDefaultWhenAbsent)
{
    AnalysisWindowsState s = Varied();
    s.Windows[0].Settings.ResponseFrom = 20;
    s.Windows[0].Settings.ResponseTo = 300;
    s.Windows[0].Settings.Alpha = 0.01;
    s.Windows[2].Settings.Alpha = 0.000001; // alpha alone, the span left to follow post
    // The start equals the default 0 but the end does not, and the comparison with s below expects
    // both to come back set. The response span is thus judged as a pair, unlike the baseline,
    // where one bound alone can read back unset.
    s.Overview->Settings->ResponseFrom = 0;
    s.Overview->Settings->ResponseTo = 120;
    s.Overview->Settings->Alpha = 0.5;
    const std::string text = AnalysisWindowsToJson(s);
    const json doc = json::parse(text);
    EXPECT_EQ(doc["analysis_windows"][0]["settings"]["response"], json::array({20, 300}));
    EXPECT_EQ(doc["analysis_windows"][0]["settings"]["alpha"], 0.01);
    // The second window never had either setting changed, so both keys are left out of its text
    // instead of being written with their defaults.
    EXPECT_FALSE(doc["analysis_windows"][1]["settings"].contains("response"));
    EXPECT_FALSE(doc["analysis_windows"][1]["settings"].contains("alpha"));
    EXPECT_FALSE(doc["analysis_windows"][2]["settings"].contains("response"));
    EXPECT_EQ(doc["analysis_windows"][2]["settings"]["alpha"], 0.000001);
    EXPECT_EQ(doc["overview"]["settings"]["response"], json::array({0, 120}));
    EXPECT_EQ(doc["overview"]["settings"]["alpha"], 0.5);
    AnalysisWindowsState back;
    std::string error;
    ASSERT_TRUE(AnalysisWindowsFromJson(text, back, error)) << error;
    EXPECT_EQ(back, s);
    EXPECT_EQ(AnalysisWindowsToJson(back), text);

    // Written before the response test: every settings object without the two keys.
    const std::string oldText = AnalysisWindowsToJson(Varied());
    // Parsed here but edited only at the end of the test. The two assertions below make sure that
    // this text really lacks both keys; otherwise the checks on defaults would prove nothing.
    json old = json::parse(oldText);
    ASSERT_EQ(oldText.find("\"response\""), std::string::npos);
    ASSERT_EQ(oldText.find("\"alpha\""), std::string::npos);
    ASSERT_TRUE(AnalysisWindowsFromJson(oldText, back, error)) << error;
    for (const AnalysisWindowState &w : back.Windows) {
        EXPECT_FALSE(w.Settings.ResponseFrom);
        EXPECT_FALSE(w.Settings.ResponseTo);
        EXPECT_EQ(w.Settings.R0(), 0);
        // The default end follows post up to 500 ms: a post of 1000 and one of 750 both give 500,
        // and a post of 200 would give 200.
        EXPECT_EQ(w.Settings.R1(), static_cast<std::int32_t>(std::min<std::uint32_t>(w.Settings.Post, 500)));
        EXPECT_EQ(w.Settings.Alpha, 0.05);
    }
    EXPECT_EQ(back.Overview->Settings->Alpha, 0.05);
    EXPECT_FALSE(back.Overview->Settings->ResponseTo);
    EXPECT_EQ(AnalysisWindowsToJson(back), oldText);
    // A literal, so that the check does not depend on what the writer produces today. It has a
    // window, so AnalysisWindowsExtension must return text, and exactly these bytes.
    const std::string chunk
        = R"({"analysis_windows":[{"title":"Analysis 2","geometry":[5,6,400,300],"state":"normal","stack":2,)"
          R"("active":false,"settings":{"channel":1,"unit":1,"conditions":[{"value":1,"mask":16,"name":"left",)"
          R"("color":255}],"bin":10,"pre":500,"post":1000,"smooth":0,"baseline":[-500,0],"z_threshold":3,)"
          R"("z_bins":2,"last_n":0,"require":null,"exclude":null},"rows":10,"rate_max":0,"count_from":0}],)"
          R"("next_number":3})";
    ASSERT_TRUE(AnalysisWindowsFromJson(chunk, back, error)) << error;
    EXPECT_EQ(AnalysisWindowsExtension(back), chunk);

    // A span written out as the default one reads back unset, and so follows post.
    old["analysis_windows"][0]["settings"]["response"] = {0, 500};
    ASSERT_TRUE(AnalysisWindowsFromJson(old.dump(), back, error)) << error;
    EXPECT_FALSE(back.Windows[0].Settings.ResponseFrom);
    EXPECT_FALSE(back.Windows[0].Settings.ResponseTo);
    // The span added above is gone again: a default span is not written, so the text returns to
    // what it was before the edit.
    EXPECT_EQ(AnalysisWindowsToJson(back), oldText);
}

// Keys a later version may add are passed over wherever they are.
TEST(AnalysisWindowsJson, UnknownKeysArePassedOver)
{
    json doc = json::parse(AnalysisWindowsToJson(Varied()));
    doc["layout_version"] = 2;
    doc["analysis_windows"][1]["pinned"] = true;
    doc["analysis_windows"][1]["settings"]["kernel"] = "gauss";
    // The JSON library takes a list of pairs that start with a string as an object, so this stores
    // {"dash":1}, a nested value that reading must skip as a whole.
    doc["analysis_windows"][1]["settings"]["conditions"][0]["style"] = {{"dash", 1}};
    doc["analysis_windows"][1]["settings"]["require"]["note"] = nullptr;
    doc["overview"]["columns"] = json::array({"channel"});
    AnalysisWindowsState back;
    std::string error;
    ASSERT_TRUE(AnalysisWindowsFromJson(doc.dump(), back, error)) << error;
    // Comparing with a fresh Varied shows that the added keys neither stop the reading nor change
    // a member.
    EXPECT_EQ(back, Varied());
}

// Each refusal names the value at fault; the windows read before it are kept.
TEST(AnalysisWindowsJson, RefusesWrongTypesAndSettingsOutOfRange)
{
    const json good = json::parse(AnalysisWindowsToJson(Varied()));
    // One edit to a good document, a part of the message it must cause and the number of windows
    // read by then. Windows are read first, then next_number and the overview, so a fault in
    // either of the latter keeps all 3.
    struct Case {
        const char *says;
        std::function<void(json &)> edit;
        std::size_t kept = 1; // the faulty value is in the second window unless said otherwise
    };
    // Picks the window that has eight conditions and both filters, so the cases can edit or erase
    // these members without creating them first.
    const auto w = [](json &d) -> json & { return d["analysis_windows"][1]; };
    const auto set = [w](json &d) -> json & { return w(d)["settings"]; };
    // Several limits depend on other settings of that window, with bin 5, pre 250 and post 750.
    // Pre 252 is not a multiple of 5, a baseline from -255 starts before -250, and a response to
    // 751 ends after 750. If Varied changes, these cases must follow. The width 400.0 is refused
    // because it is written with a decimal point, although its value is whole.
    const Case cases[] = {
        {"analysis windows: not a JSON object", [](json &d) { d = json::array(); }, 0},
        {"analysis_windows: missing", [](json &d) { d.erase("analysis_windows"); }, 0},
        {"analysis_windows: not a list", [](json &d) { d["analysis_windows"] = json::object(); }, 0},
        {"analysis_windows[1]: not an object", [w](json &d) { w(d) = "window"; }},
        {"analysis_windows[1].title: missing", [w](json &d) { w(d).erase("title"); }},
        {"analysis_windows[1].title: not a string", [w](json &d) { w(d)["title"] = 5; }},
        {"analysis_windows[1].geometry: not a list of 4",
            [w](json &d) {
                w(d)["geometry"] = {1, 2, 3};
            }},
        {"analysis_windows[1].geometry[2]: not a whole number", [w](json &d) { w(d)["geometry"][2] = 400.0; }},
        {"analysis_windows[1].geometry[0]: out of range", [w](json &d) { w(d)["geometry"][0] = 2147483648LL; }},
        {"analysis_windows[1].geometry: a negative size", [w](json &d) { w(d)["geometry"][3] = -1; }},
        {"analysis_windows[1].state: not normal", [w](json &d) { w(d)["state"] = "hidden"; }},
        {"analysis_windows[1].stack: out of range", [w](json &d) { w(d)["stack"] = -1; }},
        {"analysis_windows[1].active: not true or false", [w](json &d) { w(d)["active"] = 1; }},
        {"analysis_windows[1].settings: missing", [w](json &d) { w(d).erase("settings"); }},
        {"analysis_windows[1].settings: not an object", [w](json &d) { w(d)["settings"] = nullptr; }},
        {"analysis_windows[1].settings.conditions: 1 to 8 conditions",
            [set](json &d) { set(d)["conditions"] = json::array(); }},
        {"analysis_windows[1].settings.conditions: 1 to 8 conditions",
            [set](json &d) { set(d)["conditions"].push_back(set(d)["conditions"][0]); }},
        {"analysis_windows[1].settings.conditions[2].value: out of range",
            [set](json &d) { set(d)["conditions"][2]["value"] = 4294967296LL; }},
        {"analysis_windows[1].settings.conditions[0].value: out of range",
            [set](json &d) { set(d)["conditions"][0]["value"] = -1; }},
        {"analysis_windows[1].settings.conditions[0].mask: not a whole number",
            [set](json &d) { set(d)["conditions"][0]["mask"] = "0"; }},
        {"analysis_windows[1].settings.conditions[0].name: not a string",
            [set](json &d) { set(d)["conditions"][0]["name"] = nullptr; }},
        {"analysis_windows[1].settings.conditions[0].color: not a colour",
            [set](json &d) { set(d)["conditions"][0]["color"] = 0x1000000; }},
        {"analysis_windows[1].settings.channel: 1 to 128", [set](json &d) { set(d)["channel"] = 0; }},
        {"analysis_windows[1].settings.unit: 0 to 4", [set](json &d) { set(d)["unit"] = 5; }},
        {"analysis_windows[1].settings.bin: 1 to 1000 ms", [set](json &d) { set(d)["bin"] = 0; }},
        {"analysis_windows[1].settings.pre: 0 to 10000 ms", [set](json &d) { set(d)["pre"] = 252; }},
        {"analysis_windows[1].settings.post: not a whole number", [set](json &d) { set(d)["post"] = true; }},
        {"analysis_windows[1].settings.baseline: not a list of 2", [set](json &d) { set(d)["baseline"] = {0}; }},
        {"analysis_windows[1].settings.baseline: b0 below b1",
            [set](json &d) {
                set(d)["baseline"] = {10, 10};
            }},
        {"analysis_windows[1].settings.baseline: b0 below b1",
            [set](json &d) {
                set(d)["baseline"] = {-255, 0};
            }},
        {"analysis_windows[1].settings.z_threshold: not a number", [set](json &d) { set(d)["z_threshold"] = "3"; }},
        {"analysis_windows[1].settings.z_threshold: 0.1 to 100", [set](json &d) { set(d)["z_threshold"] = 0.05; }},
        {"analysis_windows[1].settings.z_bins: 1 to 20", [set](json &d) { set(d)["z_bins"] = 21; }},
        {"analysis_windows[1].settings.last_n: 0 to 100000", [set](json &d) { set(d)["last_n"] = 100001; }},
        {"analysis_windows[1].settings.require.value: missing", [set](json &d) { set(d)["require"].erase("value"); }},
        {"analysis_windows[1].settings.require: a span A:B", [set](json &d) { set(d)["require"]["from"] = -10001; }},
        {"analysis_windows[1].settings.exclude: neither null nor an object",
            [set](json &d) { set(d)["exclude"] = "none"; }},
        {"analysis_windows[1].settings.exclude.to: out of range",
            [set](json &d) { set(d)["exclude"]["to"] = 2147483648LL; }},
        {"analysis_windows[1].settings.response: not a list of 2", [set](json &d) { set(d)["response"] = {0}; }},
        {"analysis_windows[1].settings.response[1]: not a whole number",
            [set](json &d) {
                set(d)["response"] = {0, "300"};
            }},
        {"analysis_windows[1].settings.response: R0:R1",
            [set](json &d) {
                set(d)["response"] = {300, 300};
            }},
        {"analysis_windows[1].settings.response: R0:R1",
            [set](json &d) {
                set(d)["response"] = {0, 751};
            }},
        {"analysis_windows[1].settings.alpha: not a number", [set](json &d) { set(d)["alpha"] = "0.05"; }},
        {"analysis_windows[1].settings.alpha: 0.000001 to 0.5", [set](json &d) { set(d)["alpha"] = 0.51; }},
        {"analysis_windows[1].settings.alpha: 0.000001 to 0.5", [set](json &d) { set(d)["alpha"] = 0; }},
        {"analysis_windows[1].rows: 0 to 200", [w](json &d) { w(d)["rows"] = 201; }},
        {"analysis_windows[1].rate_max: 0 to 100000", [w](json &d) { w(d)["rate_max"] = -0.5; }},
        {"analysis_windows[1].rate_max: 0 to 100000", [w](json &d) { w(d)["rate_max"] = 100000.01; }},
        {"analysis_windows[1].rate_max: not a number", [w](json &d) { w(d)["rate_max"] = nullptr; }},
        {"analysis_windows[1].count_from: out of range", [w](json &d) { w(d)["count_from"] = 4294967296LL; }},
        {"next_number: missing", [](json &d) { d.erase("next_number"); }, 3},
        {"next_number: not a whole number", [](json &d) { d["next_number"] = 1.5; }, 3},
        {"overview: not an object", [](json &d) { d["overview"] = true; }, 3},
        {"overview.shown: missing", [](json &d) { d["overview"].erase("shown"); }, 3},
        {"overview.area: not left, right, top or bottom", [](json &d) { d["overview"]["area"] = "centre"; }, 3},
        {"overview.size: a negative size", [](json &d) { d["overview"]["size"][1] = -3; }, 3},
        {"overview.source: not a string", [](json &d) { d["overview"]["source"] = 1; }, 3},
        {"overview.settings: neither null nor an object", [](json &d) { d["overview"]["settings"] = 0; }, 3},
        {"overview.settings.bin: 1 to 1000 ms", [](json &d) { d["overview"]["settings"]["bin"] = 0; }, 3},
    };
    for (const Case &c : cases) {
        // Each case edits its own copy, so one fault cannot hide or cause another.
        json doc = good;
        c.edit(doc);
        AnalysisWindowsState back;
        std::string error;
        EXPECT_FALSE(AnalysisWindowsFromJson(doc.dump(), back, error)) << c.says;
        // Searches for a part because several entries give only the beginning of the message.
        EXPECT_NE(error.find(c.says), std::string::npos) << error << " does not say " << c.says;
        EXPECT_EQ(back.Windows.size(), c.kept) << c.says;
        if (c.kept > 0) {
            // The window before the fault must be complete, not merely counted.
            EXPECT_EQ(back.Windows[0], Varied().Windows[0]) << c.says;
        }
    }
    // Empty, cut short, a broken word, text after the object, and a byte that is not UTF-8 share
    // one message. It differs from the message for valid JSON that is not an object, which the
    // first case above covers.
    for (const char *text : {"", "{", "{\"analysis_windows\":[]", "nul", "{} x", "\xFF"}) {
        AnalysisWindowsState back;
        std::string error;
        EXPECT_FALSE(AnalysisWindowsFromJson(text, back, error)) << text;
        EXPECT_EQ(error, "analysis windows: not JSON") << text;
    }
}

} // namespace
