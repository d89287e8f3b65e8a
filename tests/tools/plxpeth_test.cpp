/*
 * Runs the plxpeth binary as a child process on recordings and workspaces built in a temporary
 * folder, and checks its exit status, its two output streams and the files it leaves. Expected
 * numbers mostly come from running the engine classes in this process on the same file with the
 * same settings. Those helpers share the fixture's store, which holds the file read last, so a
 * comparison of read totals must follow the in-process read of that file. A second fixture adds a
 * workspace with analysis windows, saved once without them and once with them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "analysis.h"
#include "analysisplot.h"
#include "analysisstate.h"
#include "cp932.h"
#include "dataproc.h"
#include "numbers.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "simulation.h"
#include "viewer.h"
#include "viewerframe.h"
#include "workspacefile.h"

namespace {

// Status is the child's exit code, or -1 when it did not exit normally. An exit code is not
// negative, so a crash can match none of the statuses 0, 1 and 2 that the tests expect.
struct Outcome {
    int Status = -1;
    QByteArray Out, Err;
};

// Starts the binary, waits up to two minutes for its end and returns its status with both streams
// kept apart. The arguments go over as a list with no shell between, so paths with spaces or
// Japanese titles need no quoting. Without workDir the child inherits the test's own working
// directory.
Outcome RunPeth(const QStringList &args, const QString &workDir = QString())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    // The binary's path is compiled in: PLXPETH_BINARY has to be a macro that expands to a string
    // literal, which QStringLiteral requires.
    p.start(QStringLiteral(PLXPETH_BINARY), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

// A file that cannot be opened gives the same empty array as an empty file. Comparisons against
// the bytes of a file known to have content therefore fail when the file has gone.
QByteArray Slurp(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a recording of 3 channels with 2 units from the simulation: the header bytes come first,
// and Generate() appends the blocks to the same vector. The file name carries only the seed, so a
// second call with the same seed in one folder writes to the same path, whatever its length in
// seconds.
QString Recording(const QTemporaryDir &dir, std::uint64_t seed, double seconds)
{
    SimConfig config;
    config.Seed = seed;
    config.Channels = 3;
    config.Units = 2;
    Simulation sim(config);
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(seconds * 1000.0), bytes);
    const QString path = dir.filePath(QStringLiteral("rec%1.plx").arg(seed));
    plxwriter::WriteFile(path.toStdString(), bytes, true);
    return path;
}

// A workspace's viewer window "Window 0" on channel 1, unit 1, with a new window's parameters.
workspace::WorkspaceWindowStruct OneViewer()
{
    workspace::WorkspaceWindowStruct v;
    // The title also decides the name of the window's output: tests below look for "Window 0.json"
    // and "Window 0.png".
    v.Title = "Window 0";
    v.W = 300;
    v.H = 200;
    v.ZOrder = 1;
    v.Param = kNewWindowParam;
    v.Channel = 1;
    v.Unit = 1;
    workspace::SetViewerPlatformFields(v, workspace::ShowState::Normal, true);
    return v;
}

// Goes through double because QJsonValue::toInt() gives its default for numbers above 2147483647,
// while a double holds each 32-bit unsigned value exactly. The numbers must lie in that unsigned
// range, as the cast is undefined outside it. An element that is no number becomes 0.
std::vector<std::uint32_t> Ints(const QJsonArray &a)
{
    std::vector<std::uint32_t> v;
    for (const auto &x : a)
        v.push_back(static_cast<std::uint32_t>(x.toDouble()));
    return v;
}

// GoogleTest makes a new fixture object for each test, so a test starts with an empty folder and a
// store that has read nothing. The folder goes away with the fixture, together with whatever the
// test wrote into it.
class Peth : public ::testing::Test
{
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test goes on with paths
    // in a folder that was not created.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    // The same file, settings and engine in this process: what the window would show.
    TRasterPicture InProcess(const QString &file, const DisplayStruct &param, int channel, int unit)
    {
        // The steps depend on each other: the cache folder is set before the file is opened, and
        // the viewer is given its parameters after the file has been read. The store keeps the
        // file afterwards, which ExpectJsonOfPicture() relies on for its record total.
        Store.SetCacheDirectory(QDir::tempPath().toStdString());
        Store.ReadDataFile(file.toStdString().c_str());
        // Update() is repeated until it returns 0. Stopping earlier would compare plxpeth's
        // finished result with a picture of a partly read recording.
        while (Store.Update() != 0) { }
        TRasterViewer v(Store);
        v.Set(param, channel, unit);
        TRasterPicture picture;
        v.ComputePicture(picture);
        return picture;
    }
    void ExpectJsonOfPicture(const QJsonObject &json, const TRasterPicture &pic, const DisplayStruct &param) const;
    // An until of 0 means no record limit, and a first of 0 counts from the start of the
    // recording. Like InProcess(), this leaves the given file in Store.
    AnalysisResult AnalysedInProcess(
        const QString &file, const AnalysisSettings &s, std::uint32_t until = 0, std::uint32_t first = 0);

    // Declared before Store and therefore destroyed after it, so the folder outlives the store
    // that read files from it.
    QTemporaryDir Dir;
    // The store of the in-process comparisons.
    TPlxData Store;
};

// plxpeth's JSON of a window against the picture of the same window in this process (whose
// store has read the same file).
void Peth::ExpectJsonOfPicture(const QJsonObject &json, const TRasterPicture &pic, const DisplayStruct &param) const
{
    EXPECT_EQ(json.value(QStringLiteral("total_read")).toInt(), static_cast<int>(Store.GetTotalRead()));
    // The counts are asserted rather than expected because the loop below indexes the JSON array
    // by the picture's trial number; with differing counts the later comparisons would mean
    // nothing.
    ASSERT_EQ(json.value(QStringLiteral("trials_drawn")).toInt(), static_cast<int>(pic.Trials));
    const QJsonArray trials = json.value(QStringLiteral("trials")).toArray();
    ASSERT_EQ(trials.size(), static_cast<qsizetype>(pic.Trials));
    const auto width = static_cast<std::size_t>(pic.Width);
    for (std::size_t t = 0; t < pic.Trials; ++t) {
        const QJsonObject trial = trials[static_cast<qsizetype>(t)].toObject();
        EXPECT_EQ(static_cast<std::uint32_t>(trial.value(QStringLiteral("trigger_ms")).toDouble()), pic.TriggerTime[t]);
        // The picture keeps its rasters in one flat array, trial after trial, Width values to a
        // trial. With a width of 90, trial 2 takes elements 180 to 269, while the JSON gives each
        // trial an array of its own.
        const std::vector<std::uint32_t> raster(pic.Raster.begin() + static_cast<std::ptrdiff_t>(t * width),
            pic.Raster.begin() + static_cast<std::ptrdiff_t>((t + 1) * width));
        EXPECT_EQ(Ints(trial.value(QStringLiteral("raster")).toArray()), raster) << "trial " << t;
    }
    EXPECT_EQ(Ints(json.value(QStringLiteral("columns")).toArray()), pic.Columns);
    const QJsonArray bars = json.value(QStringLiteral("bars")).toArray();
    const QJsonArray rates = json.value(QStringLiteral("bar_rates")).toArray();
    // Bars and rates are parallel arrays, so both lengths are settled before one index is used for
    // the two of them.
    ASSERT_EQ(bars.size(), static_cast<qsizetype>(pic.Bars.size()));
    ASSERT_EQ(rates.size(), bars.size());
    for (std::size_t i = 0; i < pic.Bars.size(); ++i) {
        const std::vector<std::uint32_t> bar = Ints(bars[static_cast<qsizetype>(i)].toArray());
        EXPECT_EQ(bar,
            (std::vector<std::uint32_t> {static_cast<std::uint32_t>(pic.Bars[i].X0),
                static_cast<std::uint32_t>(pic.Bars[i].X1), pic.Bars[i].Height}));
        // The bar's length comes from its own columns, both ends included, and not from HBin.
        // Columns 0 to 4 with a Bin of 10 ms give 5 * 10 / 1000 = 0.05 s; 6 spikes over 12 trials
        // are then 6 / (0.05 * 12) = 10 per second.
        const double span = (pic.Bars[i].X1 - pic.Bars[i].X0 + 1) * double(param.Bin) / 1000.0;
        // The tolerance allows for rounding when the same quotient is formed in another order. The
        // division needs at least one trial, so a caller with bars to compare must have made sure
        // of that.
        EXPECT_NEAR(rates[static_cast<qsizetype>(i)].toDouble(),
            static_cast<double>(pic.Bars[i].Spikes) / (span * pic.Trials), 1e-9);
    }
}

// Covers a run without options, which must equal a new window on channel 1 and unit 1, then a
// change of channel and unit alone, then a run that sets the display options together. Each case
// has its own seed and so its own recording file.
TEST_F(Peth, JsonIsWhatTheEngineShows)
{
    struct Case {
        std::uint64_t seed;
        QStringList args;
        // What the options must amount to, not a copy of them. In the third case --hbin 30 with
        // --bin 7 becomes 28, since a histogram bar holds whole bins and 4 * 7 = 28 fits; the
        // event typed as 0x64 is 100.
        DisplayStruct param;
        int channel, unit;
    } cases[] = {
        {1, {}, kNewWindowParam, 1, 1},
        {2, {QStringLiteral("--channel"), QStringLiteral("2"), QStringLiteral("--unit"), QStringLiteral("0")},
            kNewWindowParam, 2, 0},
        {3,
            {QStringLiteral("--bin"), QStringLiteral("7"), QStringLiteral("--hbin"), QStringLiteral("30"),
                QStringLiteral("--center"), QStringLiteral("40"), QStringLiteral("--width"), QStringLiteral("90"),
                QStringLiteral("--rows"), QStringLiteral("25"), QStringLiteral("--scale"), QStringLiteral("200"),
                QStringLiteral("--event"), QStringLiteral("0x64"), QStringLiteral("--mask"), QStringLiteral("0x3"),
                QStringLiteral("--color"), QStringLiteral("0xff"), QStringLiteral("--unit"), QStringLiteral("2")},
            {7, 28, 200, 40, 100, 3, 90, 25, 0xff}, 1, 2},
    };
    for (const Case &c : cases) {
        const QString file = Recording(Dir, c.seed, 90);
        const Outcome run = RunPeth(QStringList {file} + c.args);
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
        const QJsonObject json = QJsonDocument::fromJson(run.Out).object();
        QStringList keys = json.keys();
        // The complete key list is compared as one sorted string, so a key added to the output
        // fails here as surely as one that is lost.
        keys.sort();
        EXPECT_EQ(keys.join(QLatin1Char(',')).toStdString(),
            "ad_frequency,bar_rates,bars,channel,columns,param,total_read,trials,trials_drawn,unit");
        const QJsonObject p = json.value(QStringLiteral("param")).toObject();
        EXPECT_EQ(p.value(QStringLiteral("hbin")).toInt(), static_cast<int>(c.param.HBin));
        EXPECT_EQ(p.value(QStringLiteral("event")).toInt(), static_cast<int>(c.param.Event));
        EXPECT_EQ(json.value(QStringLiteral("channel")).toInt(), c.channel);

        // Has to run before ExpectJsonOfPicture(), because it is what loads this case's file into
        // Store, whose record total is compared there.
        const TRasterPicture pic = InProcess(file, c.param, c.channel, c.unit);
        EXPECT_EQ(json.value(QStringLiteral("ad_frequency")).toInt(), 40000);
        // With no trials the comparison would hold between two empty results and the rates would
        // divide by zero, so the recording must contain the trigger.
        ASSERT_GT(pic.Trials, 0u) << "seed " << c.seed;
        ExpectJsonOfPicture(json, pic, c.param);
    }
}

// Runs the same window twice, since the CSV has no column for the number of trials: the JSON run
// supplies it, and the rates in the CSV are worked out again from their own spike counts.
TEST_F(Peth, CsvRatesFollowTheSpikeCounts)
{
    const QString file = Recording(Dir, 5, 60);
    const Outcome json = RunPeth({file, QStringLiteral("--hbin"), QStringLiteral("50")});
    const Outcome csv = RunPeth(
        {file, QStringLiteral("--hbin"), QStringLiteral("50"), QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(csv.Status, 0) << csv.Err.toStdString();
    const int trials = QJsonDocument::fromJson(json.Out).object().value(QStringLiteral("trials_drawn")).toInt();
    ASSERT_GT(trials, 0);
    const QList<QByteArray> lines = csv.Out.trimmed().split('\n');
    ASSERT_EQ(lines.front(), "x0,x1,start_ms,end_ms,spikes,rate_ips");
    // A new window has 500 columns of 10 ms. A histogram bin of 50 ms takes 5 columns, which makes
    // 100 lines besides the heading.
    ASSERT_EQ(lines.size(), 1 + 500 / 5);
    long total = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        ASSERT_EQ(f.size(), 6);
        const int x0 = f[0].toInt(), x1 = f[1].toInt();
        EXPECT_EQ(x1 - x0 + 1, 5);
        // Column 100 is where the trigger stands, so times are columns counted from there, times
        // 10 ms. A bar over columns 0 to 4 starts at -1000 ms and ends at (4 + 1 - 100) * 10 =
        // -950 ms: the end is the start of the next column.
        EXPECT_EQ(f[2].toInt(), (x0 - 100) * 10);
        EXPECT_EQ(f[3].toInt(), (x1 + 1 - 100) * 10);
        const double spikes = f[4].toDouble();
        total += f[4].toLong();
        // Spikes per trial and per second: 3 spikes in a 50 ms bar over 15 trials give 3 * 1000 /
        // (50 * 15) = 4.
        EXPECT_NEAR(f[5].toDouble(), spikes * 1000.0 / (50.0 * trials), 1e-9);
    }
    // A table of zeros would satisfy each line's rate check, so at least one spike must have been
    // counted.
    EXPECT_GT(total, 0);
}

// Three windows that differ in title, width and channel are saved with the second one active. The
// test then follows them into the output file names, into the size of the pictures and back out
// through --dump-workspace.
TEST_F(Peth, WorkspaceGivesOnePicturePerWindow)
{
    const QString file = Recording(Dir, 7, 60);
    workspace::WorkspaceStruct ws;
    ws.iChildId = 3;
    const char *titles[] = {"Window 0", "視覚野/V1", ""};
    for (int i = 0; i < 3; ++i) {
        workspace::WorkspaceWindowStruct w;
        // The titles in the workspace structure are CP932 bytes, while the literals here are
        // UTF-8. Without the conversion the Japanese title would not come back as 視覚野/V1.
        w.Title = workspace::Utf8ToCp932(titles[i]);
        w.W = 300;
        w.H = 200;
        w.Id = static_cast<std::uint32_t>(i);
        w.ZOrder = static_cast<std::uint16_t>(i + 1);
        w.Param = kNewWindowParam;
        // Widths of 100, 150 and 200 tell the windows apart afterwards: a picture drawn with
        // another window's parameters has the wrong number of columns.
        w.Param.Width = 100 + 50 * i;
        w.Channel = 1 + i;
        w.Unit = 1;
        workspace::SetViewerPlatformFields(w, workspace::ShowState::Normal, true);
        ws.Windows.push_back(w);
    }
    // An index into ws.Windows, where it means the second window. The file puts the active window
    // first, so the dump reports index 0 for the same window.
    ws.Active = 1;
    const QString wsPath = Dir.filePath(QStringLiteral("three.plxws"));
    plxwriter::WriteFile(wsPath.toStdString(), workspace::WriteWorkspaceStream(ws), true);
    const QString out = Dir.filePath(QStringLiteral("out"));
    // plxpeth is given a folder that exists already.
    ASSERT_TRUE(QDir().mkdir(out));

    const Outcome run = RunPeth({file, QStringLiteral("--workspace"), wsPath, QStringLiteral("--outdir"), out,
        QStringLiteral("--format"), QStringLiteral("png")});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    QStringList names = QDir(out).entryList(QDir::Files);
    // QString's own order goes by code unit and not by locale, so the capital W comes before the
    // small w and the Japanese title comes last on any machine.
    names.sort();
    // A slash in a title would separate folders in a path, so it becomes an underscore. An empty
    // title gives window-N, with N the window's place in the file counted from 0.
    EXPECT_EQ(names,
        (QStringList {
            QStringLiteral("Window 0.png"), QStringLiteral("window-1.png"), QStringLiteral("視覚野_V1.png")}));
    // Each drawn with its own window's width (the untitled one is second in the file, after
    // the active window); a trigger marker at column 100 widens a 100-column picture by one.
    EXPECT_EQ(QImage(QDir(out).filePath(QStringLiteral("Window 0.png"))).width(), 101);
    // At 200 columns the marker at column 100 already lies inside the picture, so nothing is added
    // to the width.
    EXPECT_EQ(QImage(QDir(out).filePath(QStringLiteral("window-1.png"))).width(), 200);

    const Outcome dump = RunPeth({QStringLiteral("--dump-workspace"), wsPath});
    ASSERT_EQ(dump.Status, 0) << dump.Err.toStdString();
    const QJsonObject d = QJsonDocument::fromJson(dump.Out).object();
    EXPECT_EQ(d.value(QStringLiteral("window_counter")).toInt(), 3);
    EXPECT_EQ(d.value(QStringLiteral("active")).toInt(), 0) << "the file holds the active window first";
    const QJsonArray windows = d.value(QStringLiteral("windows")).toArray();
    ASSERT_EQ(windows.size(), 3);
    EXPECT_EQ(windows[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("視覚野/V1"));
    EXPECT_EQ(windows[0].toObject().value(QStringLiteral("scroller")).toArray().size(), 15);
    EXPECT_EQ(
        windows[0].toObject().value(QStringLiteral("param")).toObject().value(QStringLiteral("width")).toInt(), 150);
}

// Goes through options out of range, options that contradict each other and files that cannot be
// used. A refusal has to carry the right exit status, a message that names the cause and nothing
// on standard output.
TEST_F(Peth, BadArgumentsAndBadFilesSayWhy)
{
    const QString file = Recording(Dir, 9, 20);
    std::vector<unsigned char> bad;
    plxwriter::AppendFileHeader(bad, plxwriter::MakeHeader(40000));
    plxwriter::AppendBlock(bad, plxwriter::Spike(100, 1, 1));
    PL_DataBlockHeader odd = plxwriter::Spike(200, 1, 1);
    // The second block is an ordinary spike in everything but its type, and 3 is not a type the
    // reader accepts. The good block before it shows that reading fails at the block and not at
    // the header.
    odd.Type = 3;
    plxwriter::AppendBlock(bad, odd);
    AppendTail(bad);
    const QString badFile = Dir.filePath(QStringLiteral("bad.plx"));
    plxwriter::WriteFile(badFile.toStdString(), bad, true);
    const QString junk = Dir.filePath(QStringLiteral("junk.plxws"));
    plxwriter::WriteFile(junk.toStdString(), std::vector<unsigned char> {':', 1, 1, 0, 0, '['}, true);
    // Workspaces that are no regular file, read without waiting for a writer or a device's end;
    // and one larger than any arrangement (sparse: nothing is written to make it).
    const QString fifo = Dir.filePath(QStringLiteral("fifo.plxws"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = Dir.filePath(QStringLiteral("large.plxws"));
    {
        QFile f(large);
        // 64 * 1048576 + 1 = 67108865 bytes, one byte over the limit, so the test holds the
        // boundary itself and not just some very large size.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize((qint64 {64} << 20) + 1));
    }
    const QString png = Dir.filePath(QStringLiteral("big.png"));

    // Status 2 is for arguments and for files refused before reading starts; status 1 is for the
    // recording whose content is bad. The text needs to occur somewhere in standard error, not to
    // be the whole of it.
    struct Case {
        QStringList args;
        int status;
        // The bin messages depend on who chose the value. 500 is no multiple of 7, so the default
        // --pre-ms is named; with --pre-ms 600 given and a bin of 30, the default 1000 of
        // --post-ms is the one that does not divide; a typed 990 with a bin of 20 is faulted
        // directly. In the last case 8000 * 16 = 128000 pixels exceed 16384.
        const char *says;
    } cases[] = {
        {{file, QStringLiteral("--bin"), QStringLiteral("51")}, 2, "--bin: 51 is outside 1 to 50"},
        {{file, QStringLiteral("--channel"), QStringLiteral("0")}, 2, "--channel: 0 is outside 1 to 128"},
        {{file, QStringLiteral("--unit"), QStringLiteral("x")}, 2, "--unit: 'x' is not a number"},
        {{file, QStringLiteral("--color"), QStringLiteral("0x1000000")}, 2, "--color"},
        {{file, QStringLiteral("--format"), QStringLiteral("bmp")}, 2, "--format"},
        {{file, QStringLiteral("--frobnicate")}, 2, "unknown option --frobnicate"},
        {{file, QStringLiteral("-o"), png + QStringLiteral(".jpg")}, 2,
            ".jpg is none of plxpeth's formats (json, csv, svg, png, pdf); name the file so, or give --format"},
        {{file, QStringLiteral("--units"), QStringLiteral("-o"), png + QStringLiteral(".PNG")}, 2,
            ".PNG is none of plxpeth's formats"},
        {{file, QStringLiteral("--cond"), QStringLiteral("1/0"), QStringLiteral("--bin-ms"), QStringLiteral("7")}, 2,
            "plxpeth: --bin-ms: 7 does not divide the default --pre-ms 500; give --pre-ms as a multiple of 7"},
        {{file, QStringLiteral("--cond"), QStringLiteral("1/0"), QStringLiteral("--bin-ms"), QStringLiteral("20"),
             QStringLiteral("--pre-ms"), QStringLiteral("500"), QStringLiteral("--post-ms"), QStringLiteral("990")},
            2, "plxpeth: --post-ms: 1 to 10000 ms, a whole multiple of the bin"},
        {{file, QStringLiteral("--cond"), QStringLiteral("1/0"), QStringLiteral("--bin-ms"), QStringLiteral("30"),
             QStringLiteral("--pre-ms"), QStringLiteral("600")},
            2, "plxpeth: --bin-ms: 30 does not divide the default --post-ms 1000; give --post-ms as a multiple of 30"},
        {{}, 2, "no data file"},
        {{Dir.filePath(QStringLiteral("none.plx"))}, 2, "none.plx: no such file"},
        {{badFile}, 1, "Unknown data type was encounterd. Plexon's failure is suspected."},
        {{QStringLiteral("--dump-workspace"), junk}, 2, "junk.plxws: Error reading workspace file."},
        {{file, QStringLiteral("--workspace"), junk, QStringLiteral("--outdir"), Dir.path()}, 2,
            "Error reading workspace file."},
        {{QStringLiteral("--dump-workspace"), Dir.path()}, 2, ": is a folder, not a file"},
        {{file, QStringLiteral("--workspace"), Dir.path(), QStringLiteral("--outdir"), Dir.path()}, 2,
            ": is a folder, not a file"},
        {{QStringLiteral("--dump-workspace"), fifo}, 2, "fifo.plxws: is not a regular file"},
        {{file, QStringLiteral("--workspace"), fifo, QStringLiteral("--outdir"), Dir.path()}, 2,
            "fifo.plxws: is not a regular file"},
        {{QStringLiteral("--dump-workspace"), QStringLiteral("/dev/zero")}, 2, "/dev/zero: is not a regular file"},
        {{file, QStringLiteral("--workspace"), QStringLiteral("/dev/zero"), QStringLiteral("--outdir"), Dir.path()}, 2,
            "/dev/zero: is not a regular file"},
        {{QStringLiteral("--dump-workspace"), large}, 2, "large.plxws: is larger than 64 MiB"},
        {{file, QStringLiteral("--channel"), QStringLiteral("1"), QStringLiteral("--cond"), QStringLiteral("0/0"),
             QStringLiteral("--size"), QStringLiteral("8000x8000"), QStringLiteral("--scale-image"),
             QStringLiteral("16"), QStringLiteral("-o"), png},
            2,
            "plxpeth: --size 8000x8000 with --scale-image 16: a png of 128000 x 128000 pixels is larger than 16384 x "
            "16384"},
    };
    for (const Case &c : cases) {
        const Outcome run = RunPeth(c.args);
        EXPECT_EQ(run.Status, c.status) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.Err.contains(c.says)) << run.Err.toStdString();
        // Whatever reads plxpeth through a pipe must not receive part of a result together with a
        // failure status.
        EXPECT_TRUE(run.Out.isEmpty()) << c.args.join(QLatin1Char(' ')).toStdString();
    }
    // The requests named these outputs, and the refusal has to come before the output file is
    // created.
    EXPECT_FALSE(QFile::exists(png));
    EXPECT_FALSE(QFile::exists(png + QStringLiteral(".jpg")));
}

// An empty result is still the output, with exit 0, and standard error says why: no such channel
// or unit in the recording, no strobe matching the trigger or a condition. A result with all of
// them says nothing.
TEST_F(Peth, AnEmptyResultSaysWhy)
{
    const QString file = Recording(Dir, 12, 20);
    // Puts the recording's path in front of the options of a case. Latin-1 is enough because the
    // options are plain ASCII, and an empty list gives a run with the file alone.
    const auto args = [&file](std::initializer_list<const char *> more) {
        QStringList a {file};
        for (const char *m : more)
            a << QString::fromLatin1(m);
        return a;
    };
    // The mixed cases show that reasons add up: a missing channel and an unmatched condition give
    // two lines in that order. Conditions are counted from 1 in the order typed, and one that does
    // match is not mentioned.
    struct Case {
        QStringList Args;
        std::vector<std::string> Says; // the lines of standard error, after "plxpeth: "
    } cases[] = {
        {args({"--channel", "9"}), {"no spikes of channel 9 in the recording: its spikes are on channels 1 to 3"}},
        {args({"--channel", "2", "--unit", "4", "--format", "csv"}),
            {"no spikes of unit 4 on channel 2 in the recording: its units there are 0, 1, 2"}},
        {args({"--event", "30000"}), {"no strobe matches the trigger (--event 30000 --mask 0x0)"}},
        {args({"--channel", "9", "--cond", "30000/0:never", "--cond", "0/0xffff"}),
            {"no spikes of channel 9 in the recording: its spikes are on channels 1 to 3",
                "no strobe matches condition 1 (30000/0:never)"}},
        {args({"--units", "--cond", "0/0xffff", "--cond", "30001/0"}), {"no strobe matches condition 2 (30001/0)"}},
        {args({}), {}},
        {args({"--units"}), {}},
        {args({"--cond", "0/0xffff", "--channel", "1", "--unit", "1"}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        const Outcome run = RunPeth(c.Args);
        EXPECT_EQ(run.Status, 0);
        EXPECT_FALSE(run.Out.isEmpty());
        std::string want;
        for (const std::string &line : c.Says)
            want += "plxpeth: " + line + "\n";
        // The whole of standard error is compared, not a part of it. An extra line fails, and a
        // case with no reasons requires silence.
        EXPECT_EQ(run.Err.toStdString(), want);
    }
}

// No output goes over a file read: not the recording, not the workspace, by the same name, a
// symbolic link or a hard link; each is refused before anything is written.
TEST_F(Peth, NeverWritesOverTheFilesItReads)
{
    const QString file = Recording(Dir, 12, 20);
    // The bytes are taken before the first run and compared again after each one, so damage shows
    // up at the command that did it.
    const QByteArray bytes = Slurp(file);
    const QString hard = Dir.filePath(QStringLiteral("hard.plx")), soft = Dir.filePath(QStringLiteral("soft.plx"));
    // A hard link is a second name for the same file, with nothing in the path that points to the
    // first. Comparing names, even after resolving symbolic links, would not recognise it; the
    // file's identity has to be compared.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_TRUE(QFile::link(file, soft));
    workspace::WorkspaceStruct ws;
    ws.Windows = {OneViewer()};
    const QString wsPath = Dir.filePath(QStringLiteral("one.plxws"));
    plxwriter::WriteFile(wsPath.toStdString(), workspace::WriteWorkspaceStream(ws), true);
    const QByteArray wsBytes = Slurp(wsPath);
    // The recording under the name of the workspace's one output.
    const QString out = Dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(out));
    const QString inOut = QDir(out).filePath(QStringLiteral("Window 0.json"));
    // With --outdir the user types no output name: plxpeth forms "Window 0.json" from the window's
    // title. The check therefore has to be made on the derived path too.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(inOut).constData()), 0);

    const QString o = QStringLiteral("-o");
    // One case for each kind of output: the window as JSON and CSV, the records, the unit table,
    // the analysis, the workspace dump and the files of --outdir. A check made in just one of
    // these paths would leave another able to overwrite its input.
    struct Case {
        QStringList args;
        QString says;
    } cases[] = {
        {{file, o, file}, QStringLiteral("-o %1 is the file read").arg(file)},
        {{file, o, hard}, QStringLiteral("-o %1 is the file read").arg(hard)},
        {{file, QStringLiteral("--format"), QStringLiteral("csv"), o, soft},
            QStringLiteral("-o %1 is the file read").arg(soft)},
        {{file, QStringLiteral("--records"), o, hard}, QStringLiteral("-o %1 is the file read").arg(hard)},
        {{file, QStringLiteral("--units"), o, hard}, QStringLiteral("-o %1 is the file read").arg(hard)},
        {{file, QStringLiteral("--channel"), QStringLiteral("1"), QStringLiteral("--cond"), QStringLiteral("0/0"), o,
             hard},
            QStringLiteral("-o %1 is the file read").arg(hard)},
        {{QStringLiteral("--dump-workspace"), wsPath, o, wsPath}, QStringLiteral("-o %1 is the file read").arg(wsPath)},
        {{file, QStringLiteral("--workspace"), wsPath, QStringLiteral("--outdir"), out, QStringLiteral("--format"),
             QStringLiteral("json")},
            QStringLiteral("--outdir's %1 is the file read").arg(inOut)},
    };
    for (const Case &c : cases) {
        const Outcome run = RunPeth(c.args);
        EXPECT_EQ(run.Status, 2) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.Err.contains(c.says.toUtf8())) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
        // Both inputs are compared after each case, also the one that the command did not name.
        EXPECT_EQ(Slurp(file), bytes) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(Slurp(wsPath), wsBytes) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(Peth, WritesNothingButItsOutput)
{
    const QString file = Recording(Dir, 11, 30);
    // Listed after the recording was made and before plxpeth runs, so the difference between the
    // lists is what the run left behind.
    const QStringList before = QDir(Dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    const QString out = Dir.filePath(QStringLiteral("picture.svg"));
    // The folder is the working directory as well, so a file written under a relative name would
    // appear in the listing too.
    const Outcome run = RunPeth({file, QStringLiteral("-o"), out}, Dir.path());
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    QStringList after = QDir(Dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    after.removeOne(QStringLiteral("picture.svg"));
    EXPECT_EQ(after, before);

    // Not even for a while in the temporary folder: with one where nothing can be created
    // (not even by root), the records are still read and rebuilt.
    QProcess p;
    // Starts from a copy of the test's own environment, so that the temporary folder is the one
    // thing that differs for the child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/proc/self"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PLXPETH_BINARY), {file});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Exit status 0 alone could come with an empty result; drawn trials show that the records were
    // really read.
    EXPECT_GT(
        QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("trials_drawn")).toInt(), 0);
}

// An SVG and a PDF open in real renderers and show the histogram's bars.
TEST_F(Peth, PicturesOpenInRealRenderers)
{
    // findExecutable() searches PATH and returns an empty string when nothing is found. Without
    // both tools the test is reported as skipped, not as passed.
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (rsvg.isEmpty() || pdftoppm.isEmpty())
        GTEST_SKIP() << "rsvg-convert or pdftoppm is not installed (scripts/setup installs them)";
    const QString file = Recording(Dir, 13, 90);
    const QString svg = Dir.filePath(QStringLiteral("p.svg"));
    const QString pdf = Dir.filePath(QStringLiteral("p.pdf"));
    ASSERT_EQ(RunPeth({file, QStringLiteral("-o"), svg}).Status, 0);
    ASSERT_EQ(RunPeth({file, QStringLiteral("-o"), pdf}).Status, 0);
    const QString fromSvg = Dir.filePath(QStringLiteral("svg.png"));
    // execute() waits for the program and returns its exit code, or a negative number if it could
    // not start or crashed, so 0 means that the renderer accepted the file.
    ASSERT_EQ(QProcess::execute(rsvg, {QStringLiteral("-o"), fromSvg, svg}), 0);
    // At 72 dots per inch a PDF point becomes one pixel, so the picture keeps its size. With
    // -singlefile no page number is put in the name, and the tool adds the suffix itself: the
    // prefix "pdf" gives pdf.png.
    ASSERT_EQ(QProcess::execute(pdftoppm,
                  {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"),
                      pdf, Dir.filePath(QStringLiteral("pdf"))}),
        0);
    for (const QString &png : {fromSvg, Dir.filePath(QStringLiteral("pdf.png"))}) {
        QImage image(png);
        ASSERT_FALSE(image.isNull()) << png.toStdString();
        image = image.convertToFormat(QImage::Format_RGB32);
        // Bars: dark pixels in the histogram, the lower part of the picture.
        int dark = 0, red = 0;
        // Rows from two thirds of the height downwards; for 300 rows these are 200 to 299. Dark
        // raster marks higher up cannot stand in for missing bars.
        for (int y = image.height() * 2 / 3; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                dark += c.red() < 60 && c.green() < 60 && c.blue() < 60;
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        // Five full rows' worth of dark pixels is more than a base line or some lettering would
        // give. The colour limits leave room for the renderers' smoothing at edges.
        EXPECT_GT(dark, image.width() * 5) << png.toStdString();
        EXPECT_GT(red, 50) << png.toStdString();
    }
}

// --labels: the window's picture unchanged inside the frame rasterscope draws around it, the
// frame's words in the files' text; refused where there is no picture.
TEST_F(Peth, LabelsFrameThePictureUnchanged)
{
    const QString file = Recording(Dir, 13, 90);
    const QString plain = Dir.filePath(QStringLiteral("plain.png"));
    const QString framed = Dir.filePath(QStringLiteral("framed.png"));
    const QString svg = Dir.filePath(QStringLiteral("framed.svg"));
    // The options of one window are shared by the plain, the framed and the refused runs, so a
    // difference in the output can come from --labels alone.
    const QStringList window {file, QStringLiteral("--channel"), QStringLiteral("2"), QStringLiteral("--rows"),
        QStringLiteral("20"), QStringLiteral("--event"), QStringLiteral("3")};
    ASSERT_EQ(RunPeth(window + QStringList {QStringLiteral("-o"), plain}).Status, 0);
    const Outcome labelled = RunPeth(window + QStringList {QStringLiteral("--labels"), QStringLiteral("-o"), framed});
    ASSERT_EQ(labelled.Status, 0) << labelled.Err.toStdString();
    ASSERT_EQ(RunPeth(window + QStringList {QStringLiteral("--labels"), QStringLiteral("-o"), svg}).Status, 0);

    // Repeats --rows 20 and --event 3 for the frame's layout. The channel is missing here because
    // it is no part of the display parameters.
    DisplayStruct p = kNewWindowParam;
    p.Row = 20;
    p.Event = 3;
    const ViewerFrame frame = FrameAround(p);
    const QImage bare(plain);
    const QImage whole(framed);
    ASSERT_FALSE(bare.isNull());
    EXPECT_EQ(whole.size(), QSize(frame.Width(), frame.Height()));
    // Cuts the inner picture out of the framed one at the frame's offsets and compares it pixel by
    // pixel, so a shift by one pixel fails. Both sides are brought to one format first, since
    // images in different formats do not compare equal.
    EXPECT_EQ(whole.copy(frame.Left, frame.Top, bare.width(), bare.height()).convertToFormat(QImage::Format_RGB32),
        bare.convertToFormat(QImage::Format_RGB32));
    const QByteArray text = Slurp(svg);
    // The frame's words must be in the SVG as text that can be searched. The 3 comes from --event,
    // so this also shows that the label follows the options.
    EXPECT_TRUE(text.contains(QStringLiteral("トリガー 3").toUtf8()));
    EXPECT_TRUE(text.contains("imp/s"));
    EXPECT_TRUE(text.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(frame.Width()).arg(frame.Height()).toUtf8()));

    // JSON and CSV hold no picture to put a frame around, so the option is refused rather than
    // ignored.
    for (const char *format : {"json", "csv"}) {
        const Outcome refused = RunPeth(
            window + QStringList {QStringLiteral("--labels"), QStringLiteral("--format"), QString::fromLatin1(format)});
        EXPECT_EQ(refused.Status, 2) << format;
        EXPECT_TRUE(refused.Err.contains("--labels goes with svg, png or pdf")) << refused.Err.toStdString();
    }
}

} // namespace

namespace {

// The analysis of the same file and settings in this process.
AnalysisResult Peth::AnalysedInProcess(
    const QString &file, const AnalysisSettings &s, std::uint32_t until, std::uint32_t first)
{
    // Reads the file again from its beginning on each call, even when Store has just read it, so a
    // result does not depend on which helper ran before.
    Store.SetCacheDirectory(QDir::tempPath().toStdString());
    Store.ReadDataFile(file.toStdString().c_str());
    while (Store.Update() != 0) { }
    TAnalysisEngine engine(Store, s);
    // 0 is this helper's own sign for "no limit" and is not passed on. The limit and the first
    // record are set before Rebuild() and Compute(), so that the result covers just that range of
    // records.
    if (until != 0)
        engine.SetRecordLimit(until);
    engine.SetFirstRecord(first);
    engine.Rebuild();
    return engine.Compute();
}

// A JSON number or null against an optional value, to the last bit.
void ExpectSame(const QJsonValue &j, const std::optional<double> &v, const char *what, int bin)
{
    // A value the engine leaves unset must be null in the JSON and not 0. The comparison has no
    // tolerance, so the text has to carry enough digits to give back the same double. The bin
    // serves the failure message, with -1 for values that belong to no bin.
    if (!v) {
        EXPECT_TRUE(j.isNull()) << what << " " << bin;
    } else {
        EXPECT_EQ(j.toDouble(), *v) << what << " " << bin;
    }
}

// The settings are written twice, as a structure for the engine and as typed options for plxpeth,
// and the two must stay in step: a change to one without the other makes the results differ.
TEST_F(Peth, AnalysisGivesTheEnginesNumbersForTheOptionsTyped)
{
    const QString file = Recording(Dir, 21, 120);
    AnalysisSettings s;
    s.Channel = 2;
    s.Unit = 1;
    // Chosen for their edges: a named condition, one whose value 0xFFFFFF00 does not fit a signed
    // 32-bit integer, and one with a strobe that does not occur and therefore has no trials. The
    // last field, the colour, stays 0 as it is not compared here.
    s.Conditions = {{0, 0, "start", 0}, {0xFFFFFF00u, 0xFFu, "", 0}, {12345, 0, "never", 0}};
    s.Bin = 20;
    s.Pre = 200;
    s.Post = 400;
    s.Smooth = 15;
    s.BaselineFrom = -200;
    s.BaselineTo = -40;
    s.ZThreshold = 2.5;
    s.ZBins = 3;
    s.LastN = 25;
    // The same filter as 12345/0@-50:50 below: value, mask, then the window from -50 to 50 ms.
    s.Exclude = AnalysisFilter {12345, 0, -50, 50};
    const QStringList common = {file, QStringLiteral("--channel"), QStringLiteral("2"), QStringLiteral("--cond"),
        QStringLiteral("0/0:start"), QStringLiteral("--cond"), QStringLiteral("0xFFFFFF00/0xFF"),
        QStringLiteral("--cond"), QStringLiteral("12345/0:never"), QStringLiteral("--bin-ms"), QStringLiteral("20"),
        QStringLiteral("--pre-ms"), QStringLiteral("200"), QStringLiteral("--post-ms"), QStringLiteral("400"),
        QStringLiteral("--smooth-ms"), QStringLiteral("15"), QStringLiteral("--baseline-ms"),
        QStringLiteral("-200:-40"), QStringLiteral("--z-threshold"), QStringLiteral("2.5"), QStringLiteral("--z-bins"),
        QStringLiteral("3"), QStringLiteral("--last-n"), QStringLiteral("25"), QStringLiteral("--exclude"),
        QStringLiteral("12345/0@-50:50")};

    // The first pass takes the whole recording. The second stops at record 5000, which checks that
    // plxpeth and the engine cut at the same record.
    for (const std::uint32_t until : {0u, 5000u}) {
        SCOPED_TRACE(until);
        QStringList args = common;
        if (until != 0)
            args << QStringLiteral("--until-record") << QString::number(until);
        const Outcome run = RunPeth(args);
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
        const QJsonObject j = QJsonDocument::fromJson(run.Out).object();
        const AnalysisResult r = AnalysedInProcess(file, s, until);
        EXPECT_EQ(j[QStringLiteral("total_read")].toDouble(), r.TotalRead);
        if (until != 0) {
            EXPECT_EQ(r.TotalRead, until);
        }
        const QJsonObject set = j[QStringLiteral("settings")].toObject();
        EXPECT_EQ(set[QStringLiteral("baseline")].toArray(), (QJsonArray {-200, -40}));
        // A filter that was not given appears as null, while the given one is an object with its
        // own fields.
        EXPECT_EQ(set[QStringLiteral("require")], QJsonValue(QJsonValue::Null));
        EXPECT_EQ(set[QStringLiteral("exclude")].toObject()[QStringLiteral("from")].toInt(), -50);
        // 200 ms before the trigger and 400 ms after it make 600 / 20 = 30 bins, the first
        // starting at -200 ms.
        EXPECT_EQ(j[QStringLiteral("bin_starts_ms")].toArray().size(), 30);
        const QJsonArray conds = j[QStringLiteral("conditions")].toArray();
        ASSERT_EQ(conds.size(), 3);
        // 0xFFFFFF00 is 4294967040. It would turn negative if it passed through a signed 32-bit
        // integer, so it is read back as a double.
        EXPECT_EQ(conds[1].toObject()[QStringLiteral("value")].toDouble(), 4294967040.0);
        EXPECT_EQ(conds[1].toObject()[QStringLiteral("name")].toString(), QString());
        for (int k = 0; k < 3; ++k) {
            const QJsonObject c = conds[k].toObject();
            const AnalysisConditionResult &cr = r.Conditions[static_cast<std::size_t>(k)];
            EXPECT_EQ(c[QStringLiteral("trials")].toDouble(), static_cast<double>(cr.Trials));
            EXPECT_EQ(c[QStringLiteral("responsive")].toBool(), cr.Responsive);
            ExpectSame(c[QStringLiteral("latency_ms")], cr.LatencyMs, "latency", -1);
            ExpectSame(c[QStringLiteral("baseline_sd")], cr.BaselineSd, "baseline_sd", -1);
            for (int b = 0; b < 30; ++b) {
                const auto i = static_cast<std::size_t>(b);
                ExpectSame(c[QStringLiteral("mean")].toArray()[b], cr.Mean[i], "mean", b);
                ExpectSame(c[QStringLiteral("sem")].toArray()[b], cr.Sem[i], "sem", b);
                ExpectSame(c[QStringLiteral("smoothed")].toArray()[b], cr.Smoothed[i], "smoothed", b);
                ExpectSame(c[QStringLiteral("z")].toArray()[b], cr.Z[i], "z", b);
            }
        }
        EXPECT_GT(r.Conditions[0].Trials, 0u) << "the simulation starts every trial with strobe 0";
        // Having no trials is the reason for this condition: its means and z values are unset, so
        // the loop above also went through the null branch of ExpectSame().
        EXPECT_EQ(r.Conditions[2].Trials, 0u);
    }

    // CSV: a line per condition and bin, nulls as empty fields.
    QStringList csvArgs = common;
    csvArgs << QStringLiteral("--format") << QStringLiteral("csv");
    const Outcome csv = RunPeth(csvArgs);
    ASSERT_EQ(csv.Status, 0) << csv.Err.toStdString();
    const QList<QByteArray> lines = csv.Out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1 + 3 * 30);
    EXPECT_EQ(lines[0],
        "condition,bin_start_ms,mean,sem,smoothed,z,p_value,direction,significant,onset_ms,offset_ms,trials_needed,"
        "log_e_value,e_value,p_live,significant_live,direction_live,trials_needed_live");
    EXPECT_TRUE(lines[1].startsWith("1,-200,"));
    EXPECT_EQ(lines[61], "3,-200,,,,,,,false,,,,0,,1,false,,"); // no trials: no test, ln E 0 and p 1
}

// The analysis picture in each format, through real renderers: the first condition's curve in
// its colour and the trigger in red, at the size asked for.
TEST_F(Peth, AnalysisPicturesOpenInRealRenderers)
{
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (rsvg.isEmpty() || pdftoppm.isEmpty())
        GTEST_SKIP() << "rsvg-convert or pdftoppm is not installed (scripts/setup installs them)";
    const QString file = Recording(Dir, 23, 90);
    const QStringList common
        = {file, QStringLiteral("--cond"), QStringLiteral("0/0:start"), QStringLiteral("--cond"), QStringLiteral("1/0"),
            QStringLiteral("--smooth-ms"), QStringLiteral("20"), QStringLiteral("--size"), QStringLiteral("640x480")};
    const std::uint32_t ref = kConditionColors[0];
    // The colour is packed with red in the lowest byte, then green, then blue, so it is taken
    // apart from the low end. The last shift has no mask and counts on the top byte being 0.
    const QColor curve(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF), static_cast<int>(ref >> 16));
    for (const char *format : {"png", "svg", "pdf"}) {
        SCOPED_TRACE(format);
        const QString out = Dir.filePath(QStringLiteral("a.") + QLatin1String(format));
        // No --format is given, so the format has to follow from the suffix of the output name.
        const Outcome run = RunPeth(QStringList(common) << QStringLiteral("-o") << out);
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
        QString png = out;
        if (QLatin1String(format) == QLatin1String("svg")) {
            png = Dir.filePath(QStringLiteral("svg.png"));
            // rsvg-convert leaves the background transparent unless -b names a colour. Dropping
            // the alpha channel further down would turn such pixels into something other than the
            // page's white.
            ASSERT_EQ(QProcess::execute(rsvg,
                          {QStringLiteral("-b"), QStringLiteral("white"), QStringLiteral("-w"), QStringLiteral("640"),
                              QStringLiteral("-o"), png, out}),
                0);
        } else if (QLatin1String(format) == QLatin1String("pdf")) {
            ASSERT_EQ(QProcess::execute(pdftoppm,
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                              QStringLiteral("-singlefile"), out, Dir.filePath(QStringLiteral("pdf"))}),
                0);
            png = Dir.filePath(QStringLiteral("pdf.png"));
        }
        QImage image(png);
        ASSERT_FALSE(image.isNull());
        // Holds for the three formats alike; for the PDF it means a page of 640 by 480 points,
        // since it was rendered at 72 dots per inch.
        EXPECT_EQ(image.size(), QSize(640, 480));
        image = image.convertToFormat(QImage::Format_RGB32);
        int inCurve = 0, red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The sum of the three channel differences is formed first and then compared with
                // 30, so each pixel adds 1 or 0. The allowance takes in slightly blended pixels
                // and still keeps other colours out.
                inCurve += std::abs(c.red() - curve.red()) + std::abs(c.green() - curve.green())
                        + std::abs(c.blue() - curve.blue())
                    < 30;
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        EXPECT_GT(inCurve, 300);
        EXPECT_GT(red, 200);
    }
}

// --lang chooses the words of the analysis picture: Japanese by default, byte for byte, or
// English as the window's English catalogue gives them; numbers never change with it.
TEST_F(Peth, LangChoosesTheWordsOfThePictures)
{
    const QString file = Recording(Dir, 23, 60);
    // Ends with --format on purpose: the lambda below appends the format's name directly behind it
    // and the language options after that. An option added at the end of this list would be taken
    // for the format.
    const QStringList common = {file, QStringLiteral("--cond"), QStringLiteral("0/0:start"), QStringLiteral("--cond"),
        QStringLiteral("1/0"), QStringLiteral("--size"), QStringLiteral("640x480"), QStringLiteral("--format")};
    const auto run = [&](const char *format, const QStringList &lang) {
        const Outcome o = RunPeth(QStringList(common) << QLatin1String(format) << lang);
        EXPECT_EQ(o.Status, 0) << o.Err.toStdString();
        return o.Out;
    };
    const QByteArray plain = run("svg", {});
    const QByteArray japanese = run("svg", {QStringLiteral("--lang"), QStringLiteral("ja")});
    // Uses the form with an equals sign, where the Japanese run gave the value as a separate
    // argument; both spellings have to work.
    const QByteArray english = run("svg", {QStringLiteral("--lang=en")});
    EXPECT_EQ(japanese, plain);
    // The Japanese words must be present in one picture and gone from the other, so an English
    // picture with some words left untranslated fails.
    for (const char *word : {"条件", "潜時"}) {
        EXPECT_TRUE(japanese.contains(word)) << word;
        EXPECT_FALSE(english.contains(word)) << word;
    }
    for (const char *word : {"Condition", "Latency", "Baseline"})
        EXPECT_TRUE(english.contains(word)) << word;
    EXPECT_EQ(run("json", {QStringLiteral("--lang"), QStringLiteral("en")}), run("json", {}));

    // No condition is given here, so the language is checked even for a run that draws no analysis
    // picture.
    const Outcome refused = RunPeth({file, QStringLiteral("--lang"), QStringLiteral("fr")});
    EXPECT_EQ(refused.Status, 2);
    EXPECT_TRUE(refused.Err.startsWith("plxpeth: --lang: 'fr' is not ja or en")) << refused.Err.toStdString();
}

TEST_F(Peth, AnalysisOptionsOutOfRangeNameTheOption)
{
    const QString file = Recording(Dir, 22, 10);
    // Most cases begin with this valid condition, which leaves the option behind it as the one
    // thing wrong.
    const QString c = QStringLiteral("--cond");
    const QString v = QStringLiteral("0/0");
    // Several limits are worked out, not typed. A bin of 1 ms with --post-ms 2001 and the default
    // 500 ms before the trigger makes 2501 bins, over the 2000 allowed. Ranges given backwards,
    // such as 0:-10 and 5:4, are refused and not swapped, and the last case has nine conditions
    // where eight are the limit.
    struct Case {
        QStringList args;
        const char *says;
    } cases[] = {
        {{c, QStringLiteral("7")}, "--cond: '7' is not V/M[:NAME]"},
        {{c, v, QStringLiteral("--bin-ms"), QStringLiteral("1001")}, "--bin-ms: 1001 is outside 1 to 1000"},
        {{c, v, QStringLiteral("--pre-ms"), QStringLiteral("15")}, "--pre-ms"},
        {{c, v, QStringLiteral("--post-ms"), QStringLiteral("0")}, "--post-ms: 0 is outside 1 to 10000"},
        {{c, v, QStringLiteral("--bin-ms"), QStringLiteral("1"), QStringLiteral("--post-ms"), QStringLiteral("2001")},
            "at most 2000 bins"},
        {{c, v, QStringLiteral("--smooth-ms"), QStringLiteral("1001")}, "--smooth-ms"},
        {{c, v, QStringLiteral("--baseline-ms"), QStringLiteral("0:-10")}, "--baseline-ms"},
        {{c, v, QStringLiteral("--baseline-ms"), QStringLiteral("x")}, "--baseline-ms: 'x' is not B0:B1"},
        {{c, v, QStringLiteral("--z-threshold"), QStringLiteral("0.05")}, "--z-threshold"},
        {{c, v, QStringLiteral("--z-bins"), QStringLiteral("21")}, "--z-bins: 21 is outside 1 to 20"},
        {{c, v, QStringLiteral("--last-n"), QStringLiteral("100001")}, "--last-n"},
        {{c, v, QStringLiteral("--require"), QStringLiteral("1/0@5:4")}, "--require"},
        {{c, v, QStringLiteral("--exclude"), QStringLiteral("1/0@-10001:0")}, "--exclude"},
        {{c, v, QStringLiteral("--until-record"), QStringLiteral("0")}, "--until-record"},
        {{c, v, QStringLiteral("--size"), QStringLiteral("199x300")}, "--size: 199x300 is outside"},
        {{c, v, QStringLiteral("--size"), QStringLiteral("800")}, "--size: '800' is not WxH"},
        {{c, v, QStringLiteral("--raster-rows"), QStringLiteral("201")}, "--raster-rows: 201 is outside 0 to 200"},
        {{c, v, c, v, c, v, c, v, c, v, c, v, c, v, c, v, c, v}, "--cond: at most 8 conditions"},
    };
    for (const Case &k : cases) {
        QStringList args = {file};
        args << k.args;
        const Outcome run = RunPeth(args);
        EXPECT_EQ(run.Status, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.Err.contains(k.says)) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }
}

// A recording's records written in parts to a file are all there, as on standard output.
TEST_F(Peth, RecordsWrittenToAFileAreThoseOfStandardOutput)
{
    // 2400 seconds make the CSV long enough for what is tested. The size is asserted below, since
    // a short recording would pass without a second part being written.
    const QString file = Recording(Dir, 7, 2400);
    const Outcome out = RunPeth({file, QStringLiteral("--records")});
    ASSERT_EQ(out.Status, 0) << out.Err.toStdString();
    ASSERT_GT(out.Out.size(), 2 << 20) << "written in more than one part";
    const QString path = Dir.filePath(QStringLiteral("records.csv"));
    const Outcome toFile = RunPeth({file, QStringLiteral("--records"), QStringLiteral("-o"), path});
    ASSERT_EQ(toFile.Status, 0) << toFile.Err.toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compares inside EXPECT_TRUE so that a mismatch does not print megabytes of CSV into the test
    // log.
    EXPECT_TRUE(written.readAll() == out.Out);
}

// The unit table: every unit with a spike, as --records counts them, and per condition the
// summary that plxpeth's analysis of that one unit prints.
TEST_F(Peth, UnitsAreWhatEachUnitsAnalysisSays)
{
    // Checks the table against two other outputs of plxpeth itself: the spike counts against those
    // counted from --records, and the summary of each condition against a separate run for that
    // one unit.
    const QString file = Recording(Dir, 31, 40);
    const QStringList conds = {QStringLiteral("--cond"), QStringLiteral("101/0"), QStringLiteral("--cond"),
        QStringLiteral("102/0"), QStringLiteral("--cond"), QStringLiteral("0/0xFFFF"), QStringLiteral("--smooth-ms"),
        QStringLiteral("20"), QStringLiteral("--last-n"), QStringLiteral("6")};

    const Outcome records = RunPeth({file, QStringLiteral("--records")});
    ASSERT_EQ(records.Status, 0);
    // The map is ordered by channel and then by unit, which is also the order the table must have.
    std::map<std::pair<int, int>, double> spikes;
    double first = -1, last = 0;
    // mid(1) leaves out the heading. The empty piece after the last line break has one field
    // instead of five and is passed over.
    for (const QByteArray &line : records.Out.split('\n').mid(1)) {
        const QList<QByteArray> f = line.split(',');
        if (f.size() != 5)
            continue;
        // The first and last times are taken from records of any type, because the rate is per
        // length of the recording and not per span between spikes. A first of -1 marks that no
        // record has been seen.
        if (first < 0)
            first = f[2].toDouble();
        last = f[2].toDouble();
        // Type 1 is a spike. Other records count towards the recording's length but not towards a
        // unit.
        if (f[0] == "1")
            ++spikes[{f[3].toInt(), f[4].toInt()}];
    }
    ASSERT_GT(last, first);

    QStringList args = {file, QStringLiteral("--units")};
    const Outcome plain = RunPeth(args);
    ASSERT_EQ(plain.Status, 0) << plain.Err.toStdString();
    const QJsonArray bare = QJsonDocument::fromJson(plain.Out).array();
    ASSERT_EQ(bare.size(), static_cast<qsizetype>(spikes.size()));
    // Without --cond a unit has no conditions key at all, not an empty list.
    EXPECT_FALSE(bare[0].toObject().contains(QStringLiteral("conditions")));

    args << conds;
    const Outcome run = RunPeth(args);
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QJsonArray units = QJsonDocument::fromJson(run.Out).array();
    ASSERT_EQ(units.size(), static_cast<qsizetype>(spikes.size()));
    bool unitZero = false, responsive = false;
    // Moves along with the loop below. The sizes were asserted equal, so it does not run past the
    // end of the map.
    auto want = spikes.begin();
    for (const QJsonValue &v : units) {
        const QJsonObject u = v.toObject();
        const int channel = u[QStringLiteral("channel")].toInt(), unit = u[QStringLiteral("unit")].toInt();
        const std::string what = std::to_string(channel) + ":" + std::to_string(unit);
        ASSERT_EQ(std::make_pair(channel, unit), want->first) << what;
        EXPECT_EQ(u[QStringLiteral("spikes")].toDouble(), want->second) << what;
        // Times are in ms, hence the factor: 80 spikes over 40000 ms are 80 * 1000 / 40000 = 2 Hz.
        EXPECT_DOUBLE_EQ(u[QStringLiteral("rate_hz")].toDouble(), want->second * 1000.0 / (last - first)) << what;
        ++want;
        unitZero = unitZero || unit == 0;

        QStringList one = {file, QStringLiteral("--channel"), QString::number(channel), QStringLiteral("--unit"),
            QString::number(unit)};
        one << conds;
        // A separate process for each unit, given the same conditions, so nothing the table
        // computes for several units together can reach the expected values.
        const Outcome single = RunPeth(one);
        ASSERT_EQ(single.Status, 0) << single.Err.toStdString();
        const QJsonArray expected
            = QJsonDocument::fromJson(single.Out).object()[QStringLiteral("conditions")].toArray();
        const QJsonArray got = u[QStringLiteral("conditions")].toArray();
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (qsizetype k = 0; k < got.size(); ++k) {
            const QJsonObject g = got[k].toObject(), e = expected[k].toObject();
            // The twelve keys compared below and the four that exist in the table alone: q_value,
            // significant, q_live and significant_live. A new key has to be added to this count,
            // and to the list if the single analysis has it as well.
            EXPECT_EQ(g.size(), 16) << what;
            for (const char *key : {"trials", "baseline_rate", "peak_ms", "peak_rate", "latency_ms", "max_z",
                     "responsive", "p_value", "direction", "log_e_value", "p_live", "onset_ms"})
                EXPECT_EQ(g[QLatin1String(key)], e[QLatin1String(key)]) << what << " condition " << k << " " << key;
            // The table tests every unit at once: its q-value is never below the unit's own p-value.
            EXPECT_GE(g[QStringLiteral("q_value")].toDouble(), g[QStringLiteral("p_value")].toDouble() * (1 - 1e-15))
                << what;
            EXPECT_EQ(g[QStringLiteral("significant")].toBool(), g[QStringLiteral("q_value")].toDouble() <= 0.05)
                << what;
            // e-BH over the present e-values: never below the unit's own 1 / E_n.
            const double own = std::min(1.0, std::exp(-g[QStringLiteral("log_e_value")].toDouble()));
            EXPECT_GE(g[QStringLiteral("q_live")].toDouble(), own * (1 - 1e-15)) << what;
            EXPECT_EQ(g[QStringLiteral("significant_live")].toBool(), g[QStringLiteral("q_live")].toDouble() <= 0.05)
                << what;
            responsive = responsive || g[QStringLiteral("responsive")].toBool();
        }
    }
    // Unit 0 must have its own row in the table. Together with the next check this makes sure that
    // the recording contained the cases the loop was meant to see.
    EXPECT_TRUE(unitZero);
    EXPECT_TRUE(responsive) << "the recording must give a response to find";

    args << QStringLiteral("--format") << QStringLiteral("csv");
    const Outcome csv = RunPeth(args);
    ASSERT_EQ(csv.Status, 0);
    const QList<QByteArray> lines = csv.Out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1 + units.size() * 3);
    EXPECT_EQ(lines[0],
        "channel,unit,spikes,rate_hz,condition,trials,baseline_rate,peak_ms,peak_rate,latency_ms,max_z,responsive,"
        "p_value,direction,q_value,significant,log_e_value,p_live,q_live,significant_live,onset_ms");
    const QJsonObject u0 = units[0].toObject();
    const QJsonObject c2 = u0[QStringLiteral("conditions")].toArray()[1].toObject();
    const QList<QByteArray> f = lines[2].split(',');
    ASSERT_EQ(f.size(), 21);
    EXPECT_EQ(f[0].toInt(), u0[QStringLiteral("channel")].toInt());
    EXPECT_EQ(f[4], "2");
    EXPECT_EQ(f[5].toDouble(), c2[QStringLiteral("trials")].toDouble());
    EXPECT_EQ(f[8].toDouble(), c2[QStringLiteral("peak_rate")].toDouble());
    EXPECT_EQ(f[11], c2[QStringLiteral("responsive")].toBool() ? "true" : "false");
    EXPECT_EQ(f[12].toDouble(), c2[QStringLiteral("p_value")].toDouble());
    EXPECT_EQ(f[14].toDouble(), c2[QStringLiteral("q_value")].toDouble());
    EXPECT_EQ(f[15], c2[QStringLiteral("significant")].toBool() ? "true" : "false");
    EXPECT_EQ(f[16].toDouble(), c2[QStringLiteral("log_e_value")].toDouble());
    EXPECT_EQ(f[17].toDouble(), c2[QStringLiteral("p_live")].toDouble());
    EXPECT_EQ(f[18].toDouble(), c2[QStringLiteral("q_live")].toDouble());
    EXPECT_EQ(f[19], c2[QStringLiteral("significant_live")].toBool() ? "true" : "false");
    // A missing onset is null in the JSON and an empty field in the CSV; the two have to agree on
    // whether there is one.
    EXPECT_EQ(f[20].isEmpty(), c2[QStringLiteral("onset_ms")].isNull());

    // The table covers the units of the whole recording, so options that pick one unit, start
    // later, draw a picture or ask for the records contradict it and are refused, not ignored.
    const struct {
        QStringList args;
        const char *says;
    } refused[] = {
        {{QStringLiteral("--channel"), QStringLiteral("2")}, "neither --channel nor --unit"},
        {{QStringLiteral("--unit"), QStringLiteral("0")}, "neither --channel nor --unit"},
        {{QStringLiteral("--format"), QStringLiteral("svg")}, "--units writes json or csv"},
        {{QStringLiteral("--from-record"), QStringLiteral("10")}, "--from-record"},
        {{QStringLiteral("--records")}, "--units goes with neither"},
    };
    for (const auto &k : refused) {
        QStringList bad = {file, QStringLiteral("--units")};
        bad << k.args;
        const Outcome r = RunPeth(bad);
        EXPECT_EQ(r.Status, 2) << bad.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.Err.contains(k.says)) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
    }
}

// A recording of more records than plxpeth keeps in memory as it reads: its numbers are those
// of every record, also where what is shown or counted lies far back in the file (a viewer's
// few triggers, the trial --last-n lets go once the window has moved past it).
TEST_F(Peth, ALongRecordingGivesTheNumbersOfEveryRecord)
{
    // Strobe 7 at 1, 2 and 3 s and 2 s before the end; between, four spikes a millisecond of
    // units 1 and 2 of channel 2 (1.2 million records) and one every 100 ms of channel 1 unit 1.
    constexpr std::uint32_t kEndMs = 300000;
    std::vector<unsigned char> bytes;
    plxwriter::AppendFileHeader(bytes, plxwriter::MakeHeader(40000));
    std::map<std::pair<int, int>, double> spikes;
    // Writes the spike and counts it in one step, so the map holds the true totals without reading
    // the file back.
    const auto spike = [&](std::uint64_t tick, std::int16_t channel, std::int16_t unit) {
        plxwriter::AppendBlock(bytes, plxwriter::Spike(tick, channel, unit));
        ++spikes[{channel, unit}];
    };
    for (std::uint32_t ms = 0; ms < kEndMs; ++ms) {
        // At 40000 ticks a second a millisecond has 40 ticks. The offsets used within it go up to
        // 8 * 4 = 32, so its blocks stay ahead of the next millisecond's.
        const std::uint64_t tick = std::uint64_t {ms} * 40 + 1;
        if (ms == 1000 || ms == 2000 || ms == 3000 || ms == kEndMs - 2000)
            plxwriter::AppendBlock(bytes, plxwriter::Event(tick, kStrobedChannel, 7));
        for (std::uint32_t k = 1; k <= 4; ++k)
            spike(tick + 8 * k, 2, (ms + k) % 3 == 0 ? 2 : 1);
        if (ms % 100 == 3)
            spike(tick + 2, 1, 1);
    }
    AppendTail(bytes);
    const QString file = Dir.filePath(QStringLiteral("long.plx"));
    ASSERT_TRUE(plxwriter::WriteFile(file.toStdString(), bytes, true));
    bytes = {};
    const QStringList common = {file, QStringLiteral("--channel"), QStringLiteral("1")};

    // The viewer, on the four triggers and on the newest alone.
    for (const int rows : {30, 1}) {
        SCOPED_TRACE(rows);
        const Outcome run = RunPeth(common
            + QStringList {
                QStringLiteral("--event"), QStringLiteral("7"), QStringLiteral("--rows"), QString::number(rows)});
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
        DisplayStruct p = kNewWindowParam;
        p.Event = 7;
        p.Row = rows;
        const TRasterPicture pic = InProcess(file, p, 1, 1);
        // With 30 rows the four triggers are drawn, with 1 row just one of them. The triggers
        // needed for the first run lie at the very start of the file.
        EXPECT_EQ(pic.Trials, std::min(rows, 4));
        ExpectJsonOfPicture(QJsonDocument::fromJson(run.Out).object(), pic, p);
    }

    // The analysis of the newest two trials: the oldest of them is let go at the last trial,
    // long after the window has dropped it, and its counts are taken out again.
    AnalysisSettings s;
    // Only what the command names is set. The remaining fields keep their defaults, so this
    // comparison also requires plxpeth's defaults to equal those of AnalysisSettings.
    s.Channel = 1;
    s.Unit = 1;
    s.Conditions = {{7, 0, "", 0}};
    s.LastN = 2;
    const Outcome run = RunPeth(common
        + QStringList {
            QStringLiteral("--cond"), QStringLiteral("7/0"), QStringLiteral("--last-n"), QStringLiteral("2")});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QJsonObject c
        = QJsonDocument::fromJson(run.Out).object()[QStringLiteral("conditions")].toArray()[0].toObject();
    const AnalysisConditionResult r = AnalysedInProcess(file, s).Conditions[0];
    // The trials at 1000 and 2000 ms have given way to those at 3000 and 298000 ms. This is
    // checked on the engine's own result first, so that the comparison with plxpeth rests on the
    // intended trials.
    EXPECT_EQ(r.TriggerMs, (std::vector<std::uint32_t> {3000, kEndMs - 2000}));
    EXPECT_EQ(c[QStringLiteral("trials")].toDouble(), 2.0);
    for (std::size_t b = 0; b < r.Mean.size(); ++b)
        ExpectSame(
            c[QStringLiteral("mean")].toArray()[static_cast<qsizetype>(b)], r.Mean[b], "mean", static_cast<int>(b));

    // Every unit, each trial counted.
    const Outcome units = RunPeth({file, QStringLiteral("--units"), QStringLiteral("--cond"), QStringLiteral("7/0")});
    ASSERT_EQ(units.Status, 0) << units.Err.toStdString();
    const QJsonArray table = QJsonDocument::fromJson(units.Out).array();
    // Channel 1 has unit 1, and channel 2 has units 1 and 2.
    ASSERT_EQ(table.size(), 3);
    for (const QJsonValue &v : table) {
        const QJsonObject u = v.toObject();
        // The extra parentheses are needed because the preprocessor would take the comma inside
        // the braces as the start of another macro argument.
        EXPECT_EQ(u[QStringLiteral("spikes")].toDouble(),
            (spikes[{u[QStringLiteral("channel")].toInt(), u[QStringLiteral("unit")].toInt()}]));
        EXPECT_EQ(u[QStringLiteral("conditions")].toArray()[0].toObject()[QStringLiteral("trials")].toDouble(), 4.0);
    }
}

// A workspace of one viewer window and two analysis windows, one of them reset half-way.
// A FIFO or a folder as the recording blocked plxpeth in open(); a block with an absurd
// waveform size ended the read with exit 0 and most records unread. Both exit 1 and say why;
// --records keeps the records before the damage.
TEST_F(Peth, DamagedBlocksAndWhatIsNoFileSayWhy)
{
    const QString fifo = Dir.filePath(QStringLiteral("fifo.plx"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString folder = Dir.filePath(QStringLiteral("folder.plx"));
    ASSERT_TRUE(QDir().mkdir(folder));

    std::vector<unsigned char> damaged;
    plxwriter::AppendFileHeader(damaged, plxwriter::MakeHeader(40000));
    for (std::uint64_t t = 1; t <= 51; ++t)
        plxwriter::AppendBlock(damaged, plxwriter::Spike(400 * t, 1, 1));
    // The offset at which the damage begins. The message has to name it, along with the number of
    // bytes from there to the end of the file.
    const std::size_t at = damaged.size();
    PL_DataBlockHeader absurd = plxwriter::Spike(30000, 1, 1);
    // 32767 * 32767 words of 2 bytes are 2147352578 bytes, far past the end of this file. The
    // header is written alone, without any words behind it.
    absurd.NumberOfWaveforms = 32767;
    absurd.NumberOfWordsInWaveform = 32767;
    plxwriter::AppendBlockHeader(damaged, absurd);
    // Sound blocks follow the damaged one, so a reader that lost them silently would show up here:
    // the run must fail although the 51 records before the damage can still be printed.
    for (std::uint64_t t = 100; t <= 1300; ++t)
        plxwriter::AppendBlock(damaged, plxwriter::Spike(400 * t, 1, 1));
    AppendTail(damaged);
    const QString damagedFile = Dir.filePath(QStringLiteral("damaged.plx"));
    plxwriter::WriteFile(damagedFile.toStdString(), damaged, true);
    const std::string says = "damaged.plx: " + DamageText(at, damaged.size() - at);

    // A recording whose last block's words run past its end: whole once it is finished.
    std::vector<unsigned char> cut;
    plxwriter::AppendFileHeader(cut, plxwriter::MakeHeader(40000));
    for (std::uint64_t t = 1; t <= 20; ++t)
        plxwriter::AppendBlock(cut, plxwriter::Spike(400 * t, 1, 1, 32));
    // The last block is a header of 16 bytes and 32 words of 2 bytes, so it starts 80 bytes before
    // the end. Cutting 10 bytes off leaves its header intact and its words short; the message then
    // speaks of the 70 bytes that remain.
    const std::size_t cutAt = cut.size() - 16 - 64;
    cut.resize(cut.size() - 10);
    const QString cutFile = Dir.filePath(QStringLiteral("cut.plx"));
    plxwriter::WriteFile(cutFile.toStdString(), cut, true);

    // The cut file is a problem only together with --to-end, which takes the end of the file as
    // final. Its 20th block is then damage, and the 19 whole ones are still printed.
    struct Case {
        QStringList args;
        std::string says;
        int records; // lines --records printed, -1 for no output
    } cases[] = {
        {{fifo}, "fifo.plx: not a regular file", -1},
        {{folder, QStringLiteral("--records")}, "folder.plx: not a regular file", -1},
        {{damagedFile}, says, -1},
        {{damagedFile, QStringLiteral("--to-end")}, says, -1},
        {{damagedFile, QStringLiteral("--records")}, says, 51},
        {{cutFile, QStringLiteral("--to-end"), QStringLiteral("--records")},
            "cut.plx: " + DamageText(cutAt, cut.size() - cutAt), 19},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Outcome run = RunPeth(c.args);
        EXPECT_EQ(run.Status, 1);
        // One line break means one message: the same problem must not be reported again by a later
        // step.
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.startsWith("plxpeth: ")) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QByteArray::fromStdString(c.says))) << run.Err.toStdString();
        if (c.records < 0)
            EXPECT_TRUE(run.Out.isEmpty());
        else
            EXPECT_EQ(run.Out.count('\n'), c.records + 1) << run.Out.toStdString();
    }
    // Without --to-end the cut block waits for the rest of it, as in a growing file.
    const Outcome growing = RunPeth({cutFile, QStringLiteral("--records")});
    EXPECT_EQ(growing.Status, 0) << growing.Err.toStdString();
}

// Each way a file is not a recording to read says its own: one missing, empty or with its header
// cut short (still being started) exits 2; one that is no PLX recording, by its magic number or a
// rate of 0, is refused with exit 1, whatever --records, --units or the window asks.
TEST_F(Peth, EachHeaderProblemSaysItsOwn)
{
    std::vector<unsigned char> whole;
    plxwriter::AppendFileHeader(whole, plxwriter::MakeHeader(40000));
    for (std::uint64_t t = 1; t <= 30; ++t)
        plxwriter::AppendBlock(whole, plxwriter::Spike(400 * t, 1, 1));
    AppendTail(whole);
    // Takes the bytes by value, so a case can pass a freshly built vector or a range of another
    // one, and returns the path so that the file can be written inside the table.
    const auto write = [this](const char *name, std::vector<unsigned char> bytes) {
        const QString path = Dir.filePath(QString::fromLatin1(name));
        plxwriter::WriteFile(path.toStdString(), bytes, true);
        return path;
    };
    std::vector<unsigned char> text(9000, 'x');
    // 14 is the length of the text without its terminating zero. Its first four bytes "# Ra", read
    // as a little-endian number, are 0x61522023, the magic number the message must show.
    std::memcpy(text.data(), "# Rasterscope\n", 14);
    std::vector<unsigned char> noRate;
    plxwriter::AppendFileHeader(noRate, plxwriter::MakeHeader(0));
    AppendTail(noRate);

    // Length and magic number are weighed together. 3000 bytes of a true header, or 4000 zeros,
    // count as a header still being written and give 2. Text gives 1 even at 100 bytes, as its
    // first bytes already rule a recording out, and so do 9000 zeros, which are longer than the
    // 7504 bytes of a header.
    struct Case {
        QString file;
        int status;
        const char *says;
    } cases[] = {
        {Dir.filePath(QStringLiteral("none.plx")), 2, "none.plx: no such file"},
        {write("empty.plx", {}), 2, "empty.plx: empty file, no PLX header yet"},
        {write("cut.plx", {whole.begin(), whole.begin() + 3000}), 2,
            "cut.plx: cut header: 3000 of the PLX header's 7504 bytes"},
        {write("zeros.plx", std::vector<unsigned char>(4000)), 2, "zeros.plx: cut header: 4000 of"},
        {write("readme.plx", text), 1, "readme.plx: not a PLX recording (magic number 0x61522023, not PLEX's"},
        {write("short.plx", {text.begin(), text.begin() + 100}), 1, "short.plx: not a PLX recording"},
        {write("blank.plx", std::vector<unsigned char>(9000)), 1,
            "blank.plx: not a PLX recording (magic number 0x00000000"},
        {write("norate.plx", noRate), 1, "norate.plx: the PLX header's A/D frequency is 0, not a positive rate"},
    };
    // Runs each file through four modes, so a check made in one mode and forgotten in another is
    // found.
    for (const Case &c : cases)
        for (const QStringList &more :
            {QStringList(), QStringList {QStringLiteral("--records")}, QStringList {QStringLiteral("--units")},
                QStringList {QStringLiteral("--cond"), QStringLiteral("1/0")}}) {
            const QStringList args = QStringList {c.file} + more;
            SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
            const Outcome run = RunPeth(args);
            EXPECT_EQ(run.Status, c.status);
            EXPECT_TRUE(run.Err.startsWith("plxpeth: ")) << run.Err.toStdString();
            EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
            EXPECT_TRUE(run.Err.contains(c.says)) << run.Err.toStdString();
            EXPECT_TRUE(run.Out.isEmpty());
        }
    // The counterpart to the refusals: the file that the cut ones were taken from is itself read,
    // with 30 spikes and the heading making 31 lines.
    const Outcome read = RunPeth({write("whole.plx", whole), QStringLiteral("--records")});
    EXPECT_EQ(read.Status, 0) << read.Err.toStdString();
    EXPECT_EQ(read.Out.count('\n'), 31);
}

// Prepares one recording and two workspace files with the same viewer window, the second with two
// analysis windows added. ws and analysis stay available, so a test can change them and write a
// variant of its own.
class PethAnalysisWorkspace : public Peth
{
protected:
    void SetUp() override
    {
        Peth::SetUp();
        File = Recording(Dir, 31, 90);
        // Called for its effect on Store and not for its result: the record total used below for
        // the reset of the second window is known only after the file has been read.
        AnalysedInProcess(File, Settings(0));
        ws.iChildId = 1;
        ws.Windows = {OneViewer()};
        ws.Active = 0;
        for (int k = 0; k < 2; ++k) {
            AnalysisWindowState a;
            // These titles stay UTF-8, unlike those of the viewer windows. One contains a slash
            // and the other is empty, which makes the output names 左_右 and window-2.
            a.Title = k == 0 ? "左/右" : "";
            a.W = 500 + 40 * k;
            a.H = 350;
            a.Stack = 2 + static_cast<std::uint32_t>(k);
            a.Settings = Settings(k);
            // The second window counts from the middle of the recording, as after a reset at that
            // point; the first counts from the start.
            a.CountFrom = k == 0 ? 0 : Store.GetTotalRead() / 2;
            analysis.Windows.push_back(a);
        }
        analysis.NextNumber = 3;
        Plain = Dir.filePath(QStringLiteral("plain.plxws"));
        WithChunk = Dir.filePath(QStringLiteral("analysis.plxws"));
        plxwriter::WriteFile(Plain.toStdString(), workspace::WriteWorkspaceStream(ws), true);
        plxwriter::WriteFile(
            WithChunk.toStdString(), workspace::WriteWorkspaceFile(ws, AnalysisWindowsToJson(analysis)), true);
    }

    // The two windows differ in channel and smoothing, 10 * k being 0 and 10, so settings given to
    // the wrong window are noticed. Bins of 20 ms from -200 to 400 ms suit both.
    static AnalysisSettings Settings(int k)
    {
        AnalysisSettings s;
        s.Channel = 1 + k;
        s.Conditions = {{0, 0, "start", kConditionColors[0]}, {1, 0, "", kConditionColors[1]}};
        s.Bin = 20;
        s.Pre = 200;
        s.Post = 400;
        s.Smooth = static_cast<std::uint32_t>(10 * k);
        return s;
    }

    QString Out(const char *name)
    {
        const QString out = Dir.filePath(QLatin1String(name));
        // mkdir() fails for a folder that exists, so a test has to use a new name for each call.
        // The check is not an ASSERT because that needs a function returning void.
        EXPECT_TRUE(QDir().mkdir(out));
        return out;
    }

    QString File, Plain, WithChunk;
    workspace::WorkspaceStruct ws;
    AnalysisWindowsState analysis;
};

// json: each analysis window's numbers exactly as --cond gives them, counted from its reset;
// after the viewer windows, named by their titles.
TEST_F(PethAnalysisWorkspace, OutdirWritesTheAnalysisWindowsAfterTheViewerWindows)
{
    const QString out = Out("json");
    const Outcome run = RunPeth({File, QStringLiteral("--workspace"), WithChunk, QStringLiteral("--outdir"), out,
        QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    // A sound extension is read without a remark on standard error.
    EXPECT_EQ(run.Err, QByteArray());
    const QString names[]
        = {QStringLiteral("Window 0.json"), QStringLiteral("左_右.json"), QStringLiteral("window-2.json")};
    QStringList listed;
    for (const QString &n : names)
        listed << QDir(out).filePath(n);
    // Standard output lists the path of each file written, one to a line, in the order of the
    // windows.
    EXPECT_EQ(QString::fromUtf8(run.Out).trimmed().split(QLatin1Char('\n')), listed);
    for (std::size_t k = 0; k < 2; ++k) {
        const AnalysisWindowState &a = analysis.Windows[k];
        const AnalysisResult r = AnalysedInProcess(File, a.Settings, 0, a.CountFrom);
        // listed[0] is the viewer window, so analysis window k is found at k + 1. The file is
        // compared as text, which also covers the order of keys and the way numbers are written.
        EXPECT_EQ(Slurp(listed[static_cast<qsizetype>(k) + 1]).toStdString(), AnalysisJson(a.Settings, r)) << k;
        EXPECT_GT(r.Conditions[0].Trials, 5u) << k;
    }
    const AnalysisResult all = AnalysedInProcess(File, analysis.Windows[1].Settings);
    // Counting from the middle should keep about half of the trials. Three quarters leaves room
    // for an uneven spread and still fails if the reset is ignored: of 20 trials, fewer than 15
    // may remain.
    EXPECT_LT(
        AnalysedInProcess(File, analysis.Windows[1].Settings, 0, analysis.Windows[1].CountFrom).Conditions[0].Trials,
        all.Conditions[0].Trials * 3 / 4)
        << "the reset leaves out the first half";

    // Pictures at each window's size.
    const QString png = Out("png");
    const Outcome pictures = RunPeth({File, QStringLiteral("--workspace"), WithChunk, QStringLiteral("--outdir"), png,
        QStringLiteral("--format"), QStringLiteral("png")});
    ASSERT_EQ(pictures.Status, 0) << pictures.Err.toStdString();
    // The sizes stored with the windows, 500 + 40 * k by 350. No --size or --scale-image is given
    // that could change them.
    EXPECT_EQ(QImage(QDir(png).filePath(QStringLiteral("左_右.png"))).size(), QSize(500, 350));
    EXPECT_EQ(QImage(QDir(png).filePath(QStringLiteral("window-2.png"))).size(), QSize(540, 350));
    EXPECT_FALSE(QImage(QDir(png).filePath(QStringLiteral("Window 0.png"))).isNull());
}

// The dump of a file without the chunk is what it always was; with it, the same followed by the
// analysis windows.
TEST_F(PethAnalysisWorkspace, DumpAddsTheAnalysisWindowsAtTheEnd)
{
    const Outcome plain = RunPeth({QStringLiteral("--dump-workspace"), Plain});
    const Outcome chunk = RunPeth({QStringLiteral("--dump-workspace"), WithChunk});
    ASSERT_EQ(plain.Status, 0) << plain.Err.toStdString();
    ASSERT_EQ(chunk.Status, 0) << chunk.Err.toStdString();
    EXPECT_FALSE(plain.Out.contains("analysis"));
    ASSERT_TRUE(plain.Out.endsWith("}\n"));
    // Cuts off the closing brace and the line break. What remains must open the other dump byte
    // for byte, so a program that reads the older output finds it unchanged.
    const QByteArray head = plain.Out.left(plain.Out.size() - 2);
    ASSERT_TRUE(chunk.Out.startsWith(head + ",\"analysis_windows\":[")) << chunk.Out.toStdString();
    const QJsonObject d = QJsonDocument::fromJson(chunk.Out).object();
    // window_counter, active and windows, with the list of analysis windows and their counter
    // added.
    EXPECT_EQ(d.keys().size(), 5);
    EXPECT_EQ(d.value(QStringLiteral("analysis_window_counter")).toInt(), 3);
    const QJsonArray windows = d.value(QStringLiteral("analysis_windows")).toArray();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("左/右"));
    EXPECT_EQ(windows[1].toObject().value(QStringLiteral("count_from")).toInt(),
        static_cast<int>(analysis.Windows[1].CountFrom));
    EXPECT_EQ(
        windows[1].toObject().value(QStringLiteral("settings")).toObject().value(QStringLiteral("smooth")).toInt(), 10);
}

// A damaged extension, or one whose analysis windows cannot be read: the viewer windows are all
// there, the problem is told once, and the exit status is that of success.
TEST_F(PethAnalysisWorkspace, ADamagedExtensionLosesNoViewerWindow)
{
    const Outcome plain = RunPeth({QStringLiteral("--dump-workspace"), Plain});
    const std::string goodJson = AnalysisWindowsToJson(analysis);
    std::string zeroBin = goodJson;
    // Replaces the 8 characters of "bin":20 at their first occurrence, which belongs to the first
    // window; that is why the message speaks of analysis_windows[0]. If the text were not found,
    // replace() would throw, so the test cannot go on with undamaged JSON by accident.
    zeroBin.replace(zeroBin.find("\"bin\":20"), 8, "\"bin\":0");
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *says;
    } cases[] = {
        {"garbage after the stream",
            [&] {
                std::vector<unsigned char> b = workspace::WriteWorkspaceStream(ws);
                b.insert(b.end(), {'x', 'y', 'z'});
                return b;
            }(),
            "does not know"},
        {"cut short",
            [&] {
                std::vector<unsigned char> b = workspace::WriteWorkspaceFile(ws, goodJson);
                // The viewer windows' part stays whole; the 3 bytes are missing from the end of
                // the extension.
                b.resize(b.size() - 3);
                return b;
            }(),
            "cut short"},
        {"a bin of 0", workspace::WriteWorkspaceFile(ws, zeroBin), "analysis_windows[0].settings.bin: 1 to 1000 ms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Dir.filePath(QStringLiteral("damaged.plxws"));
        plxwriter::WriteFile(path.toStdString(), c.bytes, true);
        const Outcome dump = RunPeth({QStringLiteral("--dump-workspace"), path});
        ASSERT_EQ(dump.Status, 0) << dump.Err.toStdString();
        // The dump keeps its beginning and gets the problem as a further key, where a sound file
        // has its analysis windows.
        ASSERT_TRUE(dump.Out.startsWith(plain.Out.left(plain.Out.size() - 2) + ",\"extension_problem\":"))
            << dump.Out.toStdString();
        const QString problem
            = QJsonDocument::fromJson(dump.Out).object().value(QStringLiteral("extension_problem")).toString();
        EXPECT_TRUE(problem.contains(QLatin1String(c.says))) << problem.toStdString();

        const QString out = Dir.filePath(QStringLiteral("damaged"));
        // The cases share one folder. It is removed first because mkdir() fails on an existing
        // one, and because a file left by the previous case could hide a missing output.
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(out));
        const Outcome run = RunPeth({File, QStringLiteral("--workspace"), path, QStringLiteral("--outdir"), out,
            QStringLiteral("--format"), QStringLiteral("json")});
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
        // The viewer window's file is the only one: analysis windows that cannot be read are left
        // out, not written with guessed settings.
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList {QStringLiteral("Window 0.json")});
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.says)) << run.Err.toStdString();
    }
}

} // namespace

namespace {

// A window of the file drawn larger than a png may be is refused with its size, not drawn.
TEST_F(PethAnalysisWorkspace, APngLargerThanTheLimitIsRefused)
{
    // 2000 * 16 = 32000 pixels across is over the limit of 16384, while 1000 * 16 = 16000 down is
    // not, so one side alone is enough for the refusal. The change stays within this test, as the
    // next one gets a new fixture.
    analysis.Windows[0].W = 2000;
    analysis.Windows[0].H = 1000;
    const QString path = Dir.filePath(QStringLiteral("large.plxws"));
    plxwriter::WriteFile(path.toStdString(), workspace::WriteWorkspaceFile(ws, AnalysisWindowsToJson(analysis)), true);
    const QString out = Out("large");
    const Outcome run = RunPeth({File, QStringLiteral("--workspace"), path, QStringLiteral("--outdir"), out,
        QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("--scale-image"), QStringLiteral("16")});
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Err.contains("左_右.png: a png of 32000 x 16000 pixels is larger than 16384 x 16384"))
        << run.Err.toStdString();
    // The refusal has to come before the file is opened, so not even an empty picture may be left
    // under that name.
    EXPECT_FALSE(QDir(out).entryList(QDir::Files).contains(QStringLiteral("左_右.png")));
}

} // namespace
