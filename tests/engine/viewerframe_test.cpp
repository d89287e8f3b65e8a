// The labels around a viewer's picture: what they say, where they lie (never inside the
// picture's box), and the picture itself drawn unchanged inside the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enginefixture.h"
#include "viewerframe.h"

namespace {

using namespace enginetest;

// Records what the frame code draws into a TRecordingDC and checks the recorded operations instead
// of pixels. OneTrial feeds a small recording to a TRasterViewer, whose picture then goes with a
// ViewerFrame and the display parameters to DrawViewerFrame. TextsOf, TextOp and InBox search the
// recorded operations by text and by position. The parameterised tests cover the frame's geometry
// and the marks over tall bars, the others the wording and the order and offset of the complete
// figure.
const ViewerFrameLabels kEnglish {.Unit = "ch %1 · unit %2", .Trigger = "trigger %1"};

// A viewer on channel 4, unit 2 with one trial whose bar at the trigger holds `spikes` spikes.
struct OneTrial {
    // The member initialisers have already built the file and the viewer when this body runs. The
    // events must be refreshed into the store before Update counts them, and the viewer must be
    // configured for channel 4, unit 2 first.
    explicit OneTrial(int spikes, const DisplayStruct &p = kNewWindowParam)
    {
        f.Strobe(2000, static_cast<std::int16_t>(p.Event));
        // 3 ms after the trigger, so all of these land in the bar that starts there; with 0 spikes
        // that bar stays empty.
        for (int k = 0; k < spikes; ++k)
            f.Spike(2003, 4, 2, k);
        // With the new window's settings the trial ends at 2000 + 4000 = 6000 ms, so this spike
        // carries the recording past it without adding to a bar. It also gives the unit a spike
        // when `spikes` is 0.
        f.Spike(9000, 4, 2);
        f.Refresh();
        Configure(v, p, 4, 2);
        v.Update();
    }
    LiveFile f;
    // Declared after the file because it is built from the file's store and has to be destroyed
    // before it.
    TRasterViewer v {f.Store};
};

// Keeps the drawing order, which the tests rely on when they take the first text as the title. For
// a text operation, `e` is the index into the recorder's Texts.
std::vector<std::string> TextsOf(const TRecordingDC &dc)
{
    std::vector<std::string> texts;
    for (const DrawOp &op : dc.Ops)
        if (op.kind == DrawOp::Text)
            texts.push_back(dc.Texts[static_cast<std::size_t>(op.e)]);
    return texts;
}

// Gives the first exact match, or null if the text was not drawn. The pointer leads into dc.Ops,
// so drawing more into the same recorder can invalidate it.
const DrawOp *TextOp(const TRecordingDC &dc, const std::string &text)
{
    for (const DrawOp &op : dc.Ops)
        if (op.kind == DrawOp::Text && dc.Texts[static_cast<std::size_t>(op.e)] == text)
            return &op;
    return nullptr;
}

// Left and top edges belong to the box, right and bottom do not: with Left 40 and ShownWidth 500,
// columns 40 to 539 are inside and 540 is outside.
bool InBox(const ViewerFrame &f, int x, int y)
{
    return x >= f.Left && x < f.Left + f.ShownWidth && y >= f.Top && y < f.Top + f.ShownHeight;
}

struct FrameCase {
    const char *Name;
    DisplayStruct Param;
    int FitWidth, FitHeight; // 0: the picture at its own size
};

// GoogleTest builds the test's name from this, so the names in a case table must be unique and
// hold no spaces or punctuation.
template<class Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &param)
{
    return param.param.Name;
}

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of its raw bytes.
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.Name;
}

const FrameCase kFrameCases[] = {
    {"NewWindow", kNewWindowParam, 0, 0},
    {"NewWindowFitted", kNewWindowParam, 1400, 700},
    {"NewWindowShrunk", kNewWindowParam, 300, 200},
    {"TriggerRightOfWidth", Params(5, 10, 20, 300, 200, 30), 0, 0},
    {"ManyRows", Params(1, 4, 100, 50, 1000, 100), 900, 900},
};

class Frames : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(Frames, NothingOfTheFrameLiesInsideThePicturesBox)
{
    const FrameCase &c = GetParam();
    OneTrial t(3, c.Param);
    const ViewerFrame f = c.FitWidth ? FrameFitting(c.Param, c.FitWidth, c.FitHeight) : FrameAround(c.Param);
    if (c.FitWidth) {
        EXPECT_EQ(f.Width(), c.FitWidth);
        EXPECT_EQ(f.Height(), c.FitHeight);
    } else {
        EXPECT_EQ(f.ShownWidth, FrameBoxWidth(c.Param));
        // The box is one pixel row taller than PictureHeight.
        EXPECT_EQ(f.ShownHeight, PictureHeight(c.Param) + 1);
    }
    TRecordingDC dc;
    DrawViewerFrame(dc, f, t.v.Picture(), c.Param, 4, 2, kEnglish);
    // Without any operation the loop below would pass with nothing checked.
    ASSERT_FALSE(dc.Ops.empty());
    // The pen's position: a LineTo holds only its end, so the start has to be carried over from
    // the operation before.
    int pos[2] = {0, 0};
    for (const DrawOp &op : dc.Ops) {
        switch (op.kind) {
        case DrawOp::MoveTo:
            pos[0] = op.a;
            pos[1] = op.b;
            break;
        case DrawOp::LineTo:
            // A line drawn along a row or a column: none of its pixels in the box.
            for (int x = std::min(pos[0], op.a); x <= std::max(pos[0], op.a); ++x)
                for (int y = std::min(pos[1], op.b); y <= std::max(pos[1], op.b); ++y) {
                    // A line from (10, 5) to (14, 5) is checked at columns 10 to 13.
                    if (!(x == op.a && y == op.b)) { // the end point is not drawn
                        EXPECT_FALSE(InBox(f, x, y)) << x << "," << y;
                    }
                }
            pos[0] = op.a;
            pos[1] = op.b;
            break;
        case DrawOp::Text:
            EXPECT_FALSE(InBox(f, op.a, op.b)) << dc.Texts[static_cast<std::size_t>(op.e)];
            // `b` is taken as the text's middle and `c` as its height: a text 12 high at row 200
            // reaches from 194 to 206. It must clear the box above or below, or else be anchored
            // left or right of it.
            EXPECT_TRUE(op.b - op.c / 2 >= f.Top + f.ShownHeight || op.b + op.c / 2 < f.Top || op.a < f.Left
                || op.a >= f.Left + f.ShownWidth)
                << dc.Texts[static_cast<std::size_t>(op.e)];
            break;
        case DrawOp::FillPolygon:
            for (int k = 0; k < op.b; ++k)
                EXPECT_FALSE(InBox(f, dc.PointsOf(op)[k].x, dc.PointsOf(op)[k].y));
            break;
        default:
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ViewerFrame, Frames, ::testing::ValuesIn(kFrameCases), CaseName<FrameCase>);

TEST(ViewerFrame, SaysTheUnitTheTriggerTheScaleAndTheTimeFromTheTrigger)
{
    OneTrial t(1);
    const ViewerFrame f = FrameAround(kNewWindowParam);
    TRecordingDC dc;
    DrawViewerFrame(dc, f, t.v.Picture(), kNewWindowParam, 4, 2, kEnglish);
    const std::vector<std::string> texts = TextsOf(dc);
    EXPECT_EQ(texts.front(), "ch 4 · unit 2    trigger 0");
    // Bin 10, the trigger at column 100 of 500: -1000 ms to 4000 ms, in steps of 1000.
    for (const char *ms : {"-1000", "0", "1000", "2000", "3000", "4000", "ms", "imp/s"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), ms), texts.end()) << ms;
    const DrawOp *zero = TextOp(dc, "0");
    ASSERT_NE(zero, nullptr);
    // The first "0" is the rate at the baseline, the second the trigger's time under its column.
    const DrawOp *scale = TextOp(dc, "50");
    ASSERT_NE(scale, nullptr);
    // The baseline lies 150 rows down and the 50 imp/s label 100 rows higher, so one imp/s is 2
    // pixels.
    EXPECT_EQ(zero->b, f.Top + 150);
    EXPECT_EQ(scale->b, f.Top + 50);
    EXPECT_LT(zero->a, f.Left);
    // The rate's own "0" sits exactly at Top + 150, so the strict comparison skips it and finds
    // the one on the time axis.
    const auto timeZero = std::find_if(dc.Ops.begin(), dc.Ops.end(), [&](const DrawOp &op) {
        return op.kind == DrawOp::Text && dc.Texts[static_cast<std::size_t>(op.e)] == "0" && op.b > f.Top + 150;
    });
    ASSERT_NE(timeZero, dc.Ops.end());
    EXPECT_EQ(timeZero->a, f.Left + 100);
    const DrawOp *later = TextOp(dc, "1000");
    // 1000 ms in bins of 10 ms is 100 columns to the right of the trigger's column 100.
    EXPECT_EQ(later->a, f.Left + 200);
}

// Leaving out the labels argument selects the Japanese wording, and the mask 255 adds the part
// after the slash.
TEST(ViewerFrame, AMaskedTriggerShowsValueAndMaskAndTheJapaneseWordsByDefault)
{
    const DisplayStruct p = Params(10, 20, 80, 100, 500, 10, 3, 255);
    OneTrial t(1, p);
    TRecordingDC dc;
    DrawViewerFrame(dc, FrameAround(p), t.v.Picture(), p, 4, 2);
    EXPECT_EQ(TextsOf(dc).front(), "ch 4 · ユニット 2    トリガー 3/255");
    EXPECT_NE(TextOp(dc, "80"), nullptr);
}

// One trial, the bar at the trigger of `spikes` spikes in 20 ms: 50 imp/s each, the scale 50.
struct OverCase {
    const char *Name;
    int Spikes;
    DisplayStruct Param;
    int Marks;
};

void PrintTo(const OverCase &c, std::ostream *os)
{
    *os << c.Name;
}

// One spike gives 50 imp/s, just the scale's top, and needs no mark; two give 100 and four give
// 200, each a single bar over it.
const OverCase kOverCases[] = {
    {"AtTheScaleNoMark", 1, kNewWindowParam, 0},
    {"TwiceTheScale", 2, kNewWindowParam, 1},
    {"CutAtThePicturesTop", 4, Params(10, 10, 50, 3, 5, 1), 1},
    {"NoTrialNoBar", 0, kNewWindowParam, 0},
};

class OverScale : public ::testing::TestWithParam<OverCase>
{
};

TEST_P(OverScale, EveryBarOverTheScalesTopHasAMarkAboveIt)
{
    const OverCase &c = GetParam();
    OneTrial t(c.Spikes, c.Param);
    const TRasterPicture &pic = t.v.Picture();
    // A fitted frame, so the marks are compared through the frame's own column mapping and not in
    // picture columns.
    const ViewerFrame f = FrameFitting(c.Param, 1200, 500);
    TRecordingDC dc;
    DrawViewerFrame(dc, f, pic, c.Param, 4, 2);
    std::vector<int> marks;
    for (const DrawOp &op : dc.Ops)
        if (op.kind == DrawOp::FillPolygon)
            marks.push_back(dc.PointsOf(op)[2].x); // the tip
    ASSERT_EQ(static_cast<int>(marks.size()), c.Marks);
    for (const TRasterPicture::Bar &bar : pic.Bars)
        if (bar.Height > 100) {
            // A bar higher than 100 pixels is over the scale. Its mark's tip must lie between the
            // bar's left edge and the start of the column after its last one.
            EXPECT_GE(marks.front(), f.X(bar.X0));
            EXPECT_LE(marks.front(), f.X(bar.X1 + 1));
        }
}

INSTANTIATE_TEST_SUITE_P(ViewerFrame, OverScale, ::testing::ValuesIn(kOverCases), CaseName<OverCase>);

TEST(ViewerFrame, TheFramedFigureHoldsTheEnginesPictureUnchangedAtTheFramesCorner)
{
    OneTrial t(3);
    TRecordingDC plain;
    t.v.Draw(plain);
    TRecordingDC framed;
    const ViewerFrame f = DrawFramedViewer(framed, t.v, kEnglish);
    TRecordingDC labels;
    DrawViewerFrame(labels, f, t.v.Picture(), kNewWindowParam, 4, 2, kEnglish);
    // The labels come first and the picture after them. This has to stop the test on a mismatch,
    // since the lines below split and index the operations by these counts.
    ASSERT_EQ(framed.Ops.size(), labels.Ops.size() + plain.Ops.size());
    std::vector<DrawOp> moved(framed.Ops.begin() + static_cast<std::ptrdiff_t>(labels.Ops.size()), framed.Ops.end());
    for (std::size_t i = 0; i < plain.Ops.size(); ++i) {
        DrawOp expected = plain.Ops[i];
        if (expected.kind == DrawOp::MoveTo || expected.kind == DrawOp::LineTo) {
            expected.a += f.Left;
            expected.b += f.Top;
        } else if (expected.kind == DrawOp::FillRect) {
            // A rectangle is held as two corners, so both pairs move, while a line operation has
            // just one point to shift.
            expected.a += f.Left;
            expected.b += f.Top;
            expected.c += f.Left;
            expected.d += f.Top;
        }
        EXPECT_EQ(moved[i], expected) << i;
    }
}

} // namespace
