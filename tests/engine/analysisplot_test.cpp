// The analysis picture: the raster rows it is given are the newest counted trials, read again
// from the store, and the picture shows the statistics it is given, within its box, at the
// sizes a window takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "analysis.h"
#include "analysisfixture.h"
#include "analysisplot.h"
#include "enginefixture.h"
#include "recordingdc.h"

namespace {

using namespace enginetest;
using namespace analysistest;

AnalysisCondition Cond(std::uint32_t value, std::uint32_t mask, std::string name, std::uint32_t color)
{
    return {value, mask, std::move(name), color};
}

// Settings shared by the tests here; `lastN` of 0 counts all trials. The four conditions cover
// different cases: a named one, one without a name, a word with bit 15 set and so written
// sign-extended, and 77, which HandRecording never strobes and which therefore has no trials.
AnalysisSettings Settings(std::uint32_t lastN)
{
    AnalysisSettings s;
    s.Conditions = {Cond(1, 0, "one", kConditionColors[0]), Cond(2, 0, "", kConditionColors[1]),
        Cond(0xFFFF8001u, 0, "high", kConditionColors[2]), Cond(77, 0, "never", kConditionColors[3])};
    // Gives 40 bins, from -100 to 290 ms. The tests rely on this when they count curve points or
    // change bin 20, which starts at 100 ms.
    s.Bin = 10;
    s.Pre = 100;
    s.Post = 300;
    s.Smooth = 20;
    s.LastN = lastN;
    return s;
}

// A whole recording written and taken in by a single refresh. Gaps of about 375 ms on average make
// some 80 triggers in the 30 seconds, shared among six words.
struct Recording {
    LiveFile File;
    Recording()
    {
        const std::vector<Ev> ev = HandRecording(11, 30000);
        std::vector<unsigned char> bytes;
        AppendEvents(bytes, ev.data(), ev.data() + ev.size());
        File.Blocks(bytes);
        File.Refresh();
    }
};

// The recording analysed with every trial counted.
struct Analysed : Recording {
    // Order matters here: Engine is built from File.Store and S, so the base comes first and S has
    // to stay declared above Engine.
    AnalysisSettings S = Settings(0);
    TAnalysisEngine Engine {File.Store, S};
    AnalysisResult R;
    Analysed()
    {
        // Compute follows Rebuild so that R covers the records already in the store; R is a plain
        // result that tests can copy and alter.
        Engine.Rebuild();
        R = Engine.Compute();
    }
};

// The raster's rows are the newest counted trials of each condition, oldest first, with every
// spike of the unit in their window.
TEST(AnalysisRaster, RowsAreTheNewestCountedTrials)
{
    Recording rec;
    const std::vector<TimeStampStruct> &all = rec.File.All;
    for (const std::uint32_t lastN : {0u, 4u}) {
        // No rows, fewer rows than there are trials, and more than there can be. With the last 4
        // trials counted, asking for 1000 must still give at most 4.
        for (const std::uint32_t rows : {0u, 3u, 1000u}) {
            SCOPED_TRACE("last_n " + std::to_string(lastN) + ", rows " + std::to_string(rows));
            const AnalysisSettings s = Settings(lastN);
            TAnalysisEngine engine(rec.File.Store, s);
            engine.Rebuild();
            AnalysisRaster raster;
            engine.CollectRaster(rows, raster);
            const AnalysisResult model = Model(all, s);
            // The sizes are asserted, not merely expected, because the loops below index by them.
            ASSERT_EQ(raster.Conditions.size(), s.Conditions.size());
            for (std::size_t k = 0; k < s.Conditions.size(); ++k) {
                const std::vector<std::uint32_t> &triggers = model.Conditions[k].TriggerMs;
                const std::size_t n = std::min<std::size_t>(rows, triggers.size());
                ASSERT_EQ(raster.Conditions[k].size(), n);
                for (std::size_t t = 0; t < n; ++t) {
                    // The model lists its triggers oldest first, so the last n are wanted: of 13
                    // triggers and 3 rows, those at 10, 11 and 12.
                    const std::int64_t at = triggers[triggers.size() - n + t];
                    // Times relative to the trigger, from -100 up to 299, in store order.
                    // Comparing whole lists also catches a spike that is missing, doubled or out
                    // of order.
                    std::vector<std::int32_t> spikes;
                    for (const TimeStampStruct &r : all)
                        if (r.Type == 1 && r.Channel == s.Channel && r.Unit == s.Unit && r.Time >= at - s.Pre
                            && r.Time < at + s.Post)
                            spikes.push_back(static_cast<std::int32_t>(r.Time - at));
                    EXPECT_EQ(raster.Conditions[k][t].TriggerMs, at);
                    EXPECT_EQ(raster.Conditions[k][t].SpikesMs, spikes);
                }
            }
        }
    }
}

// Rows kept from an earlier collection are those a fresh one reads, refresh after refresh.
TEST(AnalysisRaster, RowsKeptAcrossRefreshesAreThoseReadAfresh)
{
    const std::vector<Ev> ev = HandRecording(12, 30000);
    LiveFile f;
    // Counting the last 3 trials while asking for 4 rows makes the set of rows slide: once three
    // trials are in, a new one pushes out the oldest, so kept rows must be dropped as well as
    // added.
    const AnalysisSettings s = Settings(3);
    TAnalysisEngine engine(f.Store, s);
    // Lives outside the loop and is handed back to CollectRaster after each refresh, unlike
    // `fresh`, which starts empty each time.
    AnalysisRaster kept;
    std::size_t at = 0;
    int refreshes = 0;
    while (at < ev.size()) {
        const std::size_t next = std::min(ev.size(), at + 150);
        std::vector<unsigned char> bytes;
        AppendEvents(bytes, ev.data() + at, ev.data() + next);
        at = next;
        f.Blocks(bytes);
        f.Refresh();
        // The engine has to take the refreshed records before rows are collected, or both rasters
        // would describe the state before this batch.
        engine.Update();
        engine.CollectRaster(4, kept);
        AnalysisRaster fresh;
        engine.CollectRaster(4, fresh);
        ASSERT_EQ(kept.Conditions.size(), fresh.Conditions.size());
        for (std::size_t k = 0; k < fresh.Conditions.size(); ++k) {
            ASSERT_EQ(kept.Conditions[k].size(), fresh.Conditions[k].size()) << "refresh " << refreshes;
            for (std::size_t t = 0; t < fresh.Conditions[k].size(); ++t) {
                // Index ties a row to its trigger's record, which the time alone could not do when
                // two triggers share a millisecond.
                EXPECT_EQ(kept.Conditions[k][t].Index, fresh.Conditions[k][t].Index);
                EXPECT_EQ(kept.Conditions[k][t].SpikesMs, fresh.Conditions[k][t].SpikesMs);
            }
        }
        ++refreshes;
    }
    // Guards against an empty success: the comparison must have run over many batches and ended
    // with rows to compare.
    EXPECT_GT(refreshes, 10);
    EXPECT_FALSE(kept.Conditions[0].empty());
}

// Texts answers whether a string was drawn at all; being a set it loses repeats and positions, so
// tests that need those read Dc.
struct Drawn {
    TRecordingDC Dc;
    std::set<std::string> Texts;
};

Drawn Draw(const AnalysisSettings &s, const AnalysisResult &r, const AnalysisRaster &raster, const AnalysisLook &look,
    int w, int h)
{
    Drawn d;
    DrawAnalysis(d.Dc, s, r, raster, look, w, h);
    for (const std::string &t : d.Dc.Texts)
        d.Texts.insert(t);
    return d;
}

// Checks the recorded coordinates against the box, with w and h themselves allowed so that a shape
// may end on the edge. For text it checks the anchor point, not how far the string extends.
void ExpectInside(const TRecordingDC &dc, int w, int h)
{
    const auto inside = [&](int x, int y) { return x >= 0 && x <= w && y >= 0 && y <= h; };
    for (const DrawOp &op : dc.Ops) {
        switch (op.kind) {
        case DrawOp::FillRect:
            // A rectangle is recorded as two corners, a,b and c,d, not as a corner and a size.
            EXPECT_TRUE(inside(op.a, op.b) && inside(op.c, op.d)) << op.a << "," << op.b << " " << op.c << "," << op.d;
            break;
        case DrawOp::Polyline:
        case DrawOp::FillPolygon:
            // Here op.b is the number of points, which the counts in the tests below rely on too.
            for (int i = 0; i < op.b; ++i)
                EXPECT_TRUE(inside(dc.PointsOf(op)[i].x, dc.PointsOf(op)[i].y));
            break;
        case DrawOp::Text:
            EXPECT_TRUE(inside(op.a, op.b)) << dc.Texts[static_cast<std::size_t>(op.e)];
            break;
        default:
            break;
        }
    }
}

TEST(AnalysisPicture, ShowsEachConditionsCurveBandRasterAndSummary)
{
    const Analysed a;
    const AnalysisSettings &s = a.S;
    const AnalysisResult &r = a.R;
    AnalysisRaster raster;
    a.Engine.CollectRaster(5, raster);
    // Makes sure both extremes are present: a condition with the two trials a band needs, and one
    // with nothing to draw.
    ASSERT_GE(r.Conditions[0].Trials, 2u);
    ASSERT_EQ(r.Conditions[3].Trials, 0u);
    const std::size_t nb = r.BinStartsMs.size();

    for (const auto &[w, h] : {std::pair {400, 300}, std::pair {1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Drawn d = Draw(s, r, raster, {}, w, h);
        ExpectInside(d.Dc, w, h);
        for (std::size_t k = 0; k < s.Conditions.size(); ++k) {
            const AnalysisConditionResult &c = r.Conditions[k];
            const std::uint32_t color = s.Conditions[k].Color;
            // Tells shapes apart by kind, colour and number of points, so the conditions need
            // distinct colours. With 40 bins the curve has 40 points and the band 80, out along
            // one edge and back along the other; small marks such as a latency triangle do not
            // count.
            const auto count = [&](DrawOp::Kind kind, int points) {
                return std::count_if(d.Dc.Ops.begin(), d.Dc.Ops.end(),
                    [&](const DrawOp &op) { return op.kind == kind && op.color == color && op.b == points; });
            };
            // The curve through every bin, the band around it both ways; none without trials.
            EXPECT_EQ(count(DrawOp::Polyline, static_cast<int>(nb)), c.Trials > 0 ? 1 : 0);
            EXPECT_EQ(count(DrawOp::FillPolygon, static_cast<int>(2 * nb)), c.Trials >= 2 ? 1 : 0);
            // A raster tick per spike of its rows.
            std::size_t spikes = 0;
            for (const AnalysisRaster::Trial &t : raster.Conditions[k])
                spikes += t.SpikesMs.size();
            // One rectangle per spike, even where two spikes fall on the same pixel column of the
            // narrow picture. A condition without trials has no ticks and leaves just the swatch.
            const auto ticks = std::count_if(d.Dc.Ops.begin(), d.Dc.Ops.end(),
                [&](const DrawOp &op) { return op.kind == DrawOp::FillRect && op.color == color; });
            EXPECT_EQ(static_cast<std::size_t>(ticks), spikes + 1); // and the table's swatch
            // Legend and table.
            EXPECT_TRUE(d.Texts.count(ConditionLabel(s.Conditions[k]) + " (" + std::to_string(c.Trials) + ")"));
            // The legend's text ends in the trial count and the table's does not, so the two
            // lookups check different places.
            EXPECT_TRUE(d.Texts.count(ConditionLabel(s.Conditions[k])));
            if (c.LatencyMs) {
                EXPECT_TRUE(d.Texts.count(std::to_string(static_cast<int>(*c.LatencyMs))));
            }
        }
        EXPECT_TRUE(d.Texts.count("2/0")); // an unnamed condition by its value and mask
        EXPECT_TRUE(d.Texts.count("–")); // the condition without trials
        EXPECT_FALSE(d.Texts.count("完了した試行はまだありません"));
        // The trigger in red, through the raster and the rates.
        EXPECT_EQ(std::count_if(d.Dc.Ops.begin(), d.Dc.Ops.end(),
                      [](const DrawOp &op) { return op.kind == DrawOp::FillRect && op.color == kRed; }),
            2);
    }
}

// The response test's columns: the p valid at every look to three significant digits (a bound
// below 0.001), the onset and offset of the response, the trials a condition not yet significant
// still needs or that no effect is seen; "–" for what is not known. A significant condition's
// onset is an upright bar in its colour on the time axis, apart from its latency's triangle.
TEST(AnalysisPicture, ShowsEachConditionsResponseTest)
{
    const Analysed a;
    AnalysisResult r = a.R;
    for (AnalysisConditionResult &c : r.Conditions) {
        static_cast<ResponseTestFields &>(c) = {};
        c.OnsetMs = c.OffsetMs = std::nullopt;
        c.LatencyMs = std::nullopt;
    }
    // Condition 0 significant with its onset and latency, 1 still short of 40 trials, 2 with no
    // effect seen, 3 untested. The finished recording's p is not the table's.
    AnalysisConditionResult &sig = r.Conditions[0];
    sig.PValue = 0.3;
    sig.Live.PLive = 0.0004;
    sig.Live.SignificantLive = true;
    sig.OnsetMs = 62;
    sig.OffsetMs = 261;
    sig.LatencyMs = 200;
    r.Conditions[1].Live.TrialsNeededLive = 40;
    r.Conditions[1].TrialsNeeded = 7;
    r.Conditions[2].Significant = true;
    AnalysisLabels english;
    english.PValue = "P";
    english.OnsetOffset = "Onset-offset";
    english.Needed = "Trials needed";
    english.NeededMore = "~ %1 more";
    english.NoEffect = "no effect seen";

    struct Case {
        double p;
        const char *shown;
    };
    const Case cases[] = {{0.0234567, "0.0235"}, {0.5, "0.500"}, {1.0, "1.00"}, {0.001, "0.00100"},
        {0.00099, "< 0.001"}, {0.123456, "0.123"}};
    for (const Case &c : cases) {
        r.Conditions[1].PValue = 0.5;
        r.Conditions[1].Live.PLive = c.p;
        r.Conditions[2].PValue = 0.01;
        r.Conditions[2].Live.PLive = 0.9;
        for (const bool translated : {false, true}) {
            SCOPED_TRACE(std::string(c.shown) + (translated ? " translated" : ""));
            const AnalysisLabels words = translated ? english : AnalysisLabels {};
            TRecordingDC dc;
            DrawAnalysis(dc, a.S, r, {}, {}, 900, 600, words);
            ExpectInside(dc, 900, 600);
            // A line of the table: the texts level with its first, left to right.
            const auto line = [&](std::string_view first) {
                int y = -1;
                for (const DrawOp &op : dc.Ops)
                    if (op.kind == DrawOp::Text && dc.Texts[static_cast<std::size_t>(op.e)] == first)
                        y = op.b;
                std::vector<const DrawOp *> ops;
                for (const DrawOp &op : dc.Ops)
                    if (op.kind == DrawOp::Text && op.b == y)
                        ops.push_back(&op);
                std::sort(ops.begin(), ops.end(), [](const DrawOp *p, const DrawOp *q) { return p->a < q->a; });
                std::vector<std::pair<std::string, std::uint32_t>> cells;
                for (const DrawOp *op : ops)
                    cells.emplace_back(dc.Texts[static_cast<std::size_t>(op->e)], op->color);
                return cells;
            };
            using Cells = std::vector<std::string>;
            const auto texts = [](const std::vector<std::pair<std::string, std::uint32_t>> &cells, std::size_t from) {
                Cells out;
                for (std::size_t i = from; i < cells.size(); ++i)
                    out.push_back(cells[i].first);
                return out;
            };
            const auto head = line(words.Condition);
            ASSERT_EQ(head.size(), 9u);
            EXPECT_EQ(texts(head, 6), (Cells {words.PValue, words.OnsetOffset, words.Needed}));
            std::vector<std::vector<std::pair<std::string, std::uint32_t>>> rows;
            for (const AnalysisCondition &cond : a.S.Conditions) {
                rows.push_back(line(ConditionLabel(cond)));
                ASSERT_EQ(rows.back().size(), 9u) << ConditionLabel(cond);
            }
            EXPECT_EQ(texts(rows[0], 6), (Cells {"< 0.001", "62–261 ms", ""}));
            EXPECT_EQ(texts(rows[1], 6), (Cells {c.shown, "–", translated ? "~ 40 more" : "あと約 40 試行"}));
            EXPECT_EQ(texts(rows[2], 6), (Cells {"0.900", "–", translated ? "no effect seen" : "効果なし"}));
            EXPECT_EQ(texts(rows[3], 6), (Cells {"–", "–", "–"}));
            // The significant p in the condition's colour, the others in the table's.
            EXPECT_EQ(rows[0][6].second, a.S.Conditions[0].Color);
            EXPECT_EQ(rows[1][6].second, rows[1][1].second);
            EXPECT_EQ(rows[2][6].second, rows[2][1].second) << "significant only at the end";

            // The onset: one upright bar, in condition 0's colour alone, where 62 ms lies
            // between the trigger and the latency's triangle at 200 ms.
            std::vector<const DrawOp *> bars;
            int triangleX = -1, triggerX = -1;
            for (const DrawOp &op : dc.Ops) {
                const DrawPoint *pt
                    = op.kind == DrawOp::Polyline || op.kind == DrawOp::FillPolygon ? dc.PointsOf(op) : nullptr;
                if (op.kind == DrawOp::Polyline && op.b == 2 && pt[0].x == pt[1].x)
                    bars.push_back(&op);
                if (op.kind == DrawOp::FillPolygon && op.b == 3 && op.color == a.S.Conditions[0].Color)
                    triangleX = pt[0].x;
                if (op.kind == DrawOp::FillRect && op.color == kRed)
                    triggerX = op.a;
            }
            ASSERT_EQ(bars.size(), 1u);
            EXPECT_EQ(bars[0]->color, a.S.Conditions[0].Color);
            ASSERT_GT(triangleX, triggerX);
            const DrawPoint *bar = dc.PointsOf(*bars[0]);
            EXPECT_NEAR(bar[0].x, triggerX + (triangleX - triggerX) * 62.0 / 200.0, 1.5);
            EXPECT_LT(bar[1].y, bar[0].y);
        }
    }
}

// The rate axis reaches the largest value shown, or the fixed scale.
TEST(AnalysisPicture, RateAxisTopIsTheLargestValueOrTheFixedScale)
{
    const Analysed a;
    const AnalysisSettings &s = a.S;
    const AnalysisResult &r = a.R;
    // The highest point drawn is the upper edge of a band, rate plus error; where there is no
    // error the curve itself counts.
    double largest = 0;
    for (const AnalysisConditionResult &c : r.Conditions)
        for (std::size_t j = 0; j < c.Smoothed.size(); ++j)
            if (c.Smoothed[j])
                largest = std::max(largest, *c.Smoothed[j] + c.SmoothedSem[j].value_or(0.0));
    const auto topLabel = [&](const AnalysisLook &look) {
        const Drawn d = Draw(s, r, {}, look, 800, 600);
        // The rate labels are right-aligned at the axis; the topmost is the axis's top.
        int top = 1 << 30;
        std::string label;
        // Right alignment and x below 100 pick out the labels beside the axis, and the smallest y
        // among them is the top one. Should none be found, std::stod throws on the empty label and
        // the test fails.
        for (const DrawOp &op : d.Dc.Ops)
            if (op.kind == DrawOp::Text && static_cast<TextAlign>(op.d) == TextAlign::Right && op.a < 100
                && op.b < top) {
                top = op.b;
                label = d.Dc.Texts[static_cast<std::size_t>(op.e)];
            }
        return std::stod(label);
    };
    const double automatic = topLabel({});
    EXPECT_GE(automatic, largest);
    // The axis may round up to a convenient value but must not leave the curves squeezed into the
    // bottom of the plot.
    EXPECT_LT(automatic, 2.5 * largest);
    // A fixed scale is shown exactly as given, without regard to the data.
    EXPECT_EQ(topLabel({10, 500}), 500);
}

TEST(AnalysisPicture, WithoutTrialsSaysSoAndDrawsNoCurve)
{
    LiveFile f;
    const AnalysisSettings s = Settings(0);
    TAnalysisEngine engine(f.Store, s);
    // The store is still empty, so this also covers an update that has no records to take.
    engine.Update();
    const Drawn d = Draw(s, engine.Compute(), {}, {}, 400, 300);
    EXPECT_TRUE(d.Texts.count("完了した試行はまだありません"));
    // Lines of two points are let through, since they cannot be a curve of 40 bins.
    EXPECT_EQ(std::count_if(d.Dc.Ops.begin(), d.Dc.Ops.end(),
                  [&](const DrawOp &op) { return op.kind == DrawOp::Polyline && op.b > 2; }),
        0);
    // Too small a box draws nothing rather than a garbled picture.
    EXPECT_TRUE(Draw(s, engine.Compute(), {}, {}, 30, 30).Dc.Ops.empty());
}

// A window shows its kept picture again while SamePicture holds: every change DrawAnalysis
// shows must break it, and what changes at every refresh without being drawn must not.
TEST(AnalysisPicture, SameOnlyWhileNothingDrawnDiffers)
{
    Analysed a;
    AnalysisRaster raster;
    a.Engine.CollectRaster(5, raster);
    ASSERT_FALSE(raster.Conditions[0].empty());
    ASSERT_GT(a.R.Conditions[0].Trials, 0u);
    const auto recorded = [&](const AnalysisResult &r, const AnalysisRaster &rows) {
        TRecordingDC dc;
        DrawAnalysis(dc, a.S, r, rows, {}, 560, 420);
        return std::tuple(dc.Ops, dc.Points, dc.Texts);
    };
    // A response test that shows every field: not yet significant, with an onset.
    AnalysisConditionResult &tested = a.R.Conditions[0];
    tested.PValue = 0.2;
    tested.Significant = false;
    tested.TrialsNeeded = 30;
    tested.Live.PLive = 0.3;
    tested.Live.TrialsNeededLive = 20;
    tested.OnsetMs = 80;
    tested.OffsetMs = 200;
    tested.Direction = ResponseDirection::Up;
    const auto before = recorded(a.R, raster);
    const std::vector<std::pair<const char *, std::function<void(AnalysisResult &, AnalysisRaster &)>>> changes = {
        {"records taken", [](AnalysisResult &r, AnalysisRaster &) { r.TotalRead += 1000; }},
        {"newest time", [](AnalysisResult &r, AnalysisRaster &) { r.NewestMs = r.NewestMs.value_or(0) + 1; }},
        {"trials", [](AnalysisResult &r, AnalysisRaster &) { ++r.Conditions[0].Trials; }},
        {"smoothed rate", [](AnalysisResult &r, AnalysisRaster &) { *r.Conditions[1].Smoothed[20] += 40; }},
        {"band", [](AnalysisResult &r, AnalysisRaster &) { *r.Conditions[0].SmoothedSem[20] += 40; }},
        {"latency", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].LatencyMs = 120; }},
        {"peak", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].PeakRate = 999; }},
        {"baseline", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].BaselineRate = 0.5; }},
        {"raster spike", [](AnalysisResult &, AnalysisRaster &x) { x.Conditions[0].back().SpikesMs.push_back(50); }},
        {"raster row", [](AnalysisResult &, AnalysisRaster &x) { x.Conditions[0].pop_back(); }},
        {"p value", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].PValue = 0.0421; }},
        {"significant", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].Significant = true; }},
        {"trials needed", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].TrialsNeeded = 31; }},
        {"untested", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].PValue.reset(); }},
        {"p live", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].Live.PLive = 0.0421; }},
        {"significant live", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].Live.SignificantLive = true; }},
        {"trials needed live", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].Live.TrialsNeededLive = 21; }},
        {"no effect seen", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].Live.TrialsNeededLive.reset(); }},
        {"onset", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].OnsetMs = 120; }},
        {"offset", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].OffsetMs = 250; }},
        {"direction", [](AnalysisResult &r, AnalysisRaster &) { r.Conditions[0].Direction = ResponseDirection::Down; }},
    };
    for (const auto &[what, change] : changes) {
        AnalysisResult r = a.R;
        AnalysisRaster rows = raster;
        change(r, rows);
        const bool drawnAlike = recorded(r, rows) == before;
        // The finished recording's test is not drawn: the table shows the one valid at every look;
        // its p is the window's tooltip.
        const std::string_view w(what);
        const bool tip = w == "p value";
        const bool shown = w != "records taken" && w != "newest time" && w != "direction" && !tip && w != "significant"
            && w != "trials needed";
        EXPECT_EQ(drawnAlike, !shown) << what;
        EXPECT_EQ(SamePicture(r, a.R) && SamePicture(rows, raster), drawnAlike && !tip) << what;
    }
}

} // namespace
