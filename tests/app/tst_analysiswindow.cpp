// Analysis windows in the shell: opened from the window menu and from a viewer, their settings
// dialog, the reset, copying and printing, the workspace with and without them, and snapshots
// of every window that plxpeth reproduces from the finished file.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <functional>

#include "analysisdialog.h"
#include "analysiswin.h"
#include "countqueue.h"
#include "countslices.h"
#include "dataproc.h"
#include "dialogs.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "painterdc.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "rasterscope.h"
#include "refreshcycle.h"
#include "session.h"
#include "simulation.h"
#include "testprompts.h"
#include "unitoverviewdock.h"
#include "viewerwin.h"
#include "windowmap.h"
#include "workspacefile.h"

namespace {

// A file that cannot be opened reads as an empty array, which a caller cannot tell from an empty
// file.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so an older file of the same name is replaced whole. The
// result is true only when the file opened and write took every byte.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A workspace's extension chunk: the analysis windows' JSON text to its end.
QByteArray Extension(const QByteArray &workspace)
{
    // The search is for the JSON text's first key, so the tag and the length in front of it stay
    // out of what the tests compare. A workspace saved without analysis windows has no such key
    // and gives an empty array.
    const qsizetype at = workspace.indexOf("{\"analysis_windows\"");
    return at < 0 ? QByteArray() : workspace.mid(at);
}

// One fixed seed for all the recordings here: they differ in how far they have been generated, not
// in how the simulator was set up. Two channels are enough for the windows, which are opened on
// channels 1 and 2.
SimConfig Config()
{
    SimConfig c;
    c.Seed = 5;
    c.Channels = 2;
    return c;
}

// A recording grown piece by piece, as an acquisition program appends to it.
class Growing
{
public:
    // The file begins as headers alone. Records follow with Until and the ending with Finish, and
    // the calls have to come in that order because each one only adds to the end of the file.
    explicit Growing(const QString &path) : Path(path.toStdString()), Sim(Config())
    {
        std::vector<unsigned char> bytes = Sim.HeaderBytes();
        plxwriter::WriteFile(Path, bytes, true);
    }
    // The time counts from the start of the recording, not from the last call: the simulator is a
    // member and keeps its place. Until(60) followed by Until(75) asks for ticks up to 75000 ms
    // and appends the 15 seconds between them.
    void Until(double seconds)
    {
        std::vector<unsigned char> bytes;
        Sim.Generate(Sim.MsToTicks(seconds * 1000.0), bytes);
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // records are in the file before the test goes on to trigger a refresh or start plxpeth,
        // both of which read the file by its path.
        std::ofstream(Path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Called once, after the last Until. The tests do this without another refresh, so the store
    // has not read the last records or the tail, and plxpeth has to be told where a snapshot
    // stopped.
    void Finish()
    {
        std::vector<unsigned char> tail;
        AppendTail(tail);
        std::ofstream(Path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char *>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }

private:
    std::string Path;
    Simulation Sim;
};

// Pre 200 and post 400 are 10 and 20 whole bins of 20 ms, as the settings dialog demands. One
// condition is named and one is not, so both ways of writing a condition are covered.
// PethOfTwoConditions and the snapshot test spell the same numbers out as plxpeth arguments:
// change them together.
AnalysisSettings TwoConditions(int channel, int unit)
{
    AnalysisSettings s = TPlxMDIClient::NewAnalysisSettings();
    s.Channel = channel;
    s.Unit = unit;
    s.Conditions = {{101, 0, "left", kConditionColors[0]}, {102, 0, "", kConditionColors[1]}};
    s.Bin = 20;
    s.Pre = 200;
    s.Post = 400;
    s.Smooth = 20;
    return s;
}

// The shell shown on `path` with an analysis window of TwoConditions(1, 1); null when the
// shell never came on screen.
TAnalysisWindow *OpenShown(TPlxApp &app, const QString &path)
{
    app.show();
    if (!QTest::qWaitForWindowExposed(&app))
        return nullptr;
    // The file is read before the window is made, so the window's first count already has records
    // to work on.
    app.ReadDataFile(path);
    return app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
}

// A file that cannot be opened, or text that is no JSON object, gives an empty object. Lookups in
// it yield undefined values, which convert to 0, false or an empty string, so callers also check
// that something is there.
QJsonObject ReadJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// plxpeth's standard output, or its error prefixed with "error: ".
QByteArray RunPethText(const QStringList &args)
{
    // A failure comes back as text instead of stopping the test, because a helper that returns a
    // value cannot use QVERIFY. Plxpeth has 60 seconds to finish. A caller that parses the text as
    // JSON gets no array or object from an error, and its comparison then fails.
    QProcess peth;
    peth.start(QStringLiteral(PLXPETH_BINARY), args);
    if (!peth.waitForFinished(60000) || peth.exitCode() != 0)
        return "error: " + peth.readAllStandardError();
    return peth.readAllStandardOutput();
}

QJsonObject RunPeth(const QStringList &args)
{
    // The error text is carried under the key "error", which callers can look for to show
    // plxpeth's own message. Without that check, the comparison of the other keys fails instead.
    const QByteArray out = RunPethText(args);
    if (out.startsWith("error: "))
        return {{QStringLiteral("error"), QString::fromUtf8(out)}};
    return QJsonDocument::fromJson(out).object();
}

// plxpeth --units with the conditions and settings a unit overview snapshot names, up to its
// records.
QStringList UnitsArgs(const QString &path, const QJsonObject &snap)
{
    // The arguments come from the snapshot alone, not from the test's settings, so the comparison
    // also proves that a snapshot names all that is needed to reproduce it. A condition of value
    // 101, mask 0 and name left becomes 101/0:left; one without a name stops after the mask, as in
    // 102/0.
    QStringList args {path, QStringLiteral("--units")};
    for (const QJsonValue c : snap[QStringLiteral("conditions")].toArray()) {
        const QString name = c[QStringLiteral("name")].toString();
        args << QStringLiteral("--cond")
             << QStringLiteral("%1/%2")
                    .arg(c[QStringLiteral("value")].toInteger())
                    .arg(c[QStringLiteral("mask")].toInteger())
                + (name.isEmpty() ? QString() : QLatin1Char(':') + name);
    }
    const QJsonObject s = snap[QStringLiteral("settings")].toObject();
    // QString::number writes a double with six significant digits, which suits settings such as
    // 2.5 or 0.1 and writes a whole 20 without a decimal point. The record count below goes
    // through toInteger instead: 1234567 records would turn into 1.23457e+06 here.
    const auto number = [&s](const char *key) { return QString::number(s[QLatin1String(key)].toDouble()); };
    // A span is stored as an array of two numbers and passed with a colon between them, so [20,
    // 300] becomes 20:300.
    const auto span = [&s](const char *key) {
        const QJsonArray a = s[QLatin1String(key)].toArray();
        return QStringLiteral("%1:%2").arg(a[0].toInteger()).arg(a[1].toInteger());
    };
    args << QStringLiteral("--bin-ms") << number("bin") << QStringLiteral("--pre-ms") << number("pre")
         << QStringLiteral("--post-ms") << number("post") << QStringLiteral("--smooth-ms") << number("smooth")
         << QStringLiteral("--baseline-ms") << span("baseline") << QStringLiteral("--z-threshold")
         << number("z_threshold") << QStringLiteral("--z-bins") << number("z_bins") << QStringLiteral("--last-n")
         << number("last_n") << QStringLiteral("--response-ms") << span("response") << QStringLiteral("--alpha")
         << number("alpha") << QStringLiteral("--until-record")
         << QString::number(snap[QStringLiteral("total_read")].toInteger());
    return args;
}

// Answers the dialogs a command opens, in order, from the dialog hook.
void AnswerDialogs(std::vector<std::function<int(QDialog &)>> answers)
{
    // The hook outlives this call and std::function copies its callable, so the list of answers is
    // held by a shared pointer: each copy then takes from the same list. A dialog that opens after
    // the list has run out is rejected, which keeps an unexpected one from waiting for a user.
    auto queue = std::make_shared<std::vector<std::function<int(QDialog &)>>>(std::move(answers));
    TestPrompts().AnswerDialog([queue](QDialog &d) {
        if (queue->empty())
            return static_cast<int>(QDialog::Rejected);
        // The answer is copied and taken off the list before it runs. An answer may click a button
        // that opens a second dialog, which calls this hook again from inside the first; by then
        // the front of the list has to be the second answer.
        auto answer = queue->front();
        queue->erase(queue->begin());
        return answer(d);
    });
}

// Fields are found by their object names. A failed QVERIFY leaves only this helper: the test is
// marked as failed, but the answer that called it goes on to its next step.
void Type(QDialog &d, const char *field, const QString &text)
{
    auto *edit = d.findChild<QLineEdit *>(QLatin1String(field));
    QVERIFY(edit);
    edit->setText(text);
}

// The clicked signal's directly connected slots have run when click returns. Answers rely on this:
// they look at Warnings on the line after clicking OK, and expect a dialog opened by a button to
// be finished.
void Click(QDialog &d, const char *button)
{
    auto *b = d.findChild<QPushButton *>(QLatin1String(button));
    QVERIFY(b);
    b->click();
}

// plxpeth on the records an analysis window's snapshot counted, with TwoConditions' settings
// but for the bin.
QJsonObject PethOfTwoConditions(const QString &path, const QJsonObject &snap, int channel, int unit, int bin)
{
    // The snapshot gives both ends of the range: total_read is where plxpeth stops in a file that
    // has grown since, and count_from is where it starts, which is above 0 after a reset. The bin
    // is a parameter because some commands change it from 20 to 25.
    return RunPeth(
        {path, QStringLiteral("--channel"), QString::number(channel), QStringLiteral("--unit"), QString::number(unit),
            QStringLiteral("--cond"), QStringLiteral("101/0:left"), QStringLiteral("--cond"), QStringLiteral("102/0"),
            QStringLiteral("--bin-ms"), QString::number(bin), QStringLiteral("--pre-ms"), QStringLiteral("200"),
            QStringLiteral("--post-ms"), QStringLiteral("400"), QStringLiteral("--smooth-ms"), QStringLiteral("20"),
            QStringLiteral("--until-record"), QString::number(snap[QStringLiteral("total_read")].toInteger()),
            QStringLiteral("--from-record"), QString::number(snap[QStringLiteral("count_from")].toInteger())});
}

} // namespace

// Each test makes its own store and shell and grows its own recording, under a name of its own
// because the folder is shared. The text that prompts would show is gathered in Warnings and
// Messages. Refreshes are triggered by calling EvTimer, so a test decides at which length of the
// file the store reads.
class tst_AnalysisWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The warning and message hooks stay for the whole run and capture nothing but this object.
    // They keep the text instead of showing a box, which would block the test until somebody
    // closed it.
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        TPlxApp::InitApplication();
        TestPrompts().AnswerWarning([this](const QString &, const QString &text) { Warnings << text; });
        TestPrompts().AnswerMessage([this](const QString &, const QString &text) { Messages << text; });
    }
    // Qt Test calls this before each test function and before each data row, so the counts checked
    // below concern the current run only.
    void init()
    {
        Warnings.clear();
        Messages.clear();
    }
    // The dialog hook may capture local variables of the test that has just ended, so it is
    // dropped here even when that test left early on a failure. The check for windows left open
    // comes after the test's own shell is gone.
    void cleanup()
    {
        TestPrompts().AnswerDialog({});
        CheckNoWindowLeftOpen();
    }

    void opensFromTheWindowMenuAndFromAViewer()
    {
        TPlxData store;
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QAction *item = nullptr;
        // The menu is found by its place in the bar, the second. Emitting aboutToShow runs
        // whatever prepares the menu for display, without opening a popup that would hold the
        // test.
        QMenu *menu = app.menuBar()->actions().at(1)->menu();
        Q_EMIT menu->aboutToShow();
        // Only the start of the text is compared, so what may follow the label does not matter.
        // When no action matches, the pointer stays null and the check below fails.
        for (QAction *a : menu->actions())
            if (a->text().startsWith(QStringLiteral("新しい解析ウィンドウ(&K)")))
                item = a;
        QVERIFY(item);
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
        item->trigger();
        QCOMPARE(app.GetClient()->AnalysisWindows().size(), 1);
        TAnalysisWindow *first = app.GetClient()->AnalysisWindows().front();
        QCOMPARE(first->windowTitle(), QStringLiteral("ch1 ユニット 1 の応答")); // titled from its unit
        QCOMPARE(first->Settings(), TPlxMDIClient::NewAnalysisSettings());

        TViewerWindow *viewer = app.GetClient()->CreateChild();
        viewer->GetViewer().SetChannel(2);
        viewer->GetViewer().SetUnit(0);
        // Event 0x65 with mask 0xF0 on channel 2, unit 0: a mask other than 0 and a unit other
        // than a new viewer's 1 show that the analysis takes its channel, unit and single
        // condition from the viewer and not from the settings of a new window.
        DisplayStruct p = viewer->GetViewer().Param();
        p.Event = 0x65;
        p.EventMask = 0xF0;
        viewer->GetViewer().SetParam(p, false);
        for (QAction *a : viewer->actions())
            if (a->text() == QStringLiteral("解析ウィンドウを開く(&K)"))
                a->trigger();
        QCOMPARE(app.GetClient()->AnalysisWindows().size(), 2);
        const TAnalysisWindow *second = app.GetClient()->AnalysisWindows().back();
        QCOMPARE(second->windowTitle(), QStringLiteral("ch2 ユニット 0 の応答"));
        QCOMPARE(second->Settings().Channel, 2);
        QCOMPARE(second->Settings().Unit, 0);
        QCOMPARE(second->Settings().Conditions.size(), std::size_t {1});
        QCOMPARE(second->Settings().Conditions[0].Value, 0x65u);
        QCOMPARE(second->Settings().Conditions[0].Mask, 0xF0u);
        // Both in the window list, after the viewer windows' numbering.
        QCOMPARE(app.GetClient()->subWindowList().size(), 3);
        app.GetClient()->CloseChildren();
        // Objects given to deleteLater go only when a DeferredDelete event is delivered. No event
        // loop runs in this test, so those events are sent by hand before the windows are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(app.GetClient()->AnalysisWindows().size(), 0);
    }

    // Goes through one dialog three times: refused by a field's own range, refused by a rule
    // between two fields, and applied to both windows with conditions picked in a second dialog.
    // The recording is 60 seconds long, so that there are strobes to list.
    void settingsDialogRefusesAndApplies()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("dialog.plx"));
        Growing rec(path);
        rec.Until(60);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.ReadDataFile(path);
        TAnalysisWindow *a = app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
        TAnalysisWindow *b = app.GetClient()->CreateAnalysis(TwoConditions(2, 2));
        const AnalysisSettings before = a->Settings();

        // A bin out of range is refused naming the range; Cancel then changes nothing.
        AnswerDialogs({[](QDialog &d) {
            // The refused OK leaves the dialog open, so Cancel is needed to end it. The 0 returned
            // does not decide the outcome, as the answer that applies settings further down
            // returns 0 too: the buttons clicked do.
            Type(d, "bin", QStringLiteral("0"));
            Click(d, "ok");
            Click(d, "cancel");
            return 0;
        }});
        a->CmSettings();
        QCOMPARE(Warnings, QStringList {QStringLiteral("Value is not in the range 1 to 1000.")});
        QCOMPARE(a->Settings(), before);

        // Pre not a whole number of bins: the rule between the fields is named.
        Warnings.clear();
        // 210 ms is 10.5 bins of 20 ms, so it fails only in relation to the bin. The message
        // therefore starts with the name of the field instead of giving a range.
        AnswerDialogs({[](QDialog &d) {
            Type(d, "pre", QStringLiteral("210"));
            Click(d, "ok");
            Click(d, "cancel");
            return 0;
        }});
        a->CmSettings();
        QCOMPARE(Warnings.size(), 1);
        QVERIFY2(Warnings[0].startsWith(QStringLiteral("Pre: ")), qPrintable(Warnings[0]));

        // The values helper lists the strobes recorded; the ticked ones become the conditions,
        // and apply-to-all gives them to the other analysis window, which keeps its unit.
        std::vector<std::uint32_t> listed;
        // With a bin of 25, pre 250 and post 500 are 10 and 20 whole bins, so the rule between the
        // fields holds. Clicking fromValues opens the second dialog, whose answer is the next in
        // the list and runs to its end inside this one. The conditions are in place by the time
        // applyAll is clicked.
        AnswerDialogs({[](QDialog &d) {
                           Type(d, "bin", QStringLiteral("25"));
                           Type(d, "pre", QStringLiteral("250"));
                           Type(d, "post", QStringLiteral("500"));
                           Click(d, "fromValues");
                           Click(d, "applyAll");
                           return 0;
                       },
            [&listed](QDialog &d) {
                auto *values = d.findChild<QTableWidget *>(QStringLiteral("values"));
                for (int i = 0; i < values->rowCount(); ++i) {
                    // The number is read from the row's user data and not from its displayed text.
                    // All the rows are recorded, but only 101 and 103 are ticked, so 102, a
                    // condition until now, has to disappear from the settings.
                    listed.push_back(values->item(i, 0)->data(Qt::UserRole).toUInt());
                    if (listed.back() == 101 || listed.back() == 103)
                        values->item(i, 0)->setCheckState(Qt::Checked);
                }
                return static_cast<int>(QDialog::Accepted);
            }});
        a->CmSettings();
        // The single warning is still the one about Pre, as the list was not cleared after it. A
        // size of 1 therefore means that applying the settings raised no new one.
        QVERIFY(Warnings.size() == 1);
        std::vector<std::uint32_t> seen;
        for (const StrobeCount &c : CountStrobeValues(store))
            seen.push_back(c.Value);
        // The dialog has to list the same values in the same order as a count made directly on the
        // store. The check for 101 that follows keeps two empty lists from passing as equal.
        QCOMPARE(listed, seen);
        QVERIFY(std::find(seen.begin(), seen.end(), 101u) != seen.end());
        for (TAnalysisWindow *w : {a, b}) {
            QCOMPARE(w->Settings().Bin, 25u);
            QCOMPARE(w->Settings().Conditions.size(), std::size_t {2});
            QCOMPARE(w->Settings().Conditions[0].Value, 101u);
            QCOMPARE(w->Settings().Conditions[1].Value, 103u);
        }
        QCOMPARE(b->Settings().Channel, 2);
        QCOMPARE(b->Settings().Unit, 2);
        // New settings start a new count, so the result is read only after the queue has finished.
        QVERIFY(Counted(app.GetSession().Counts()));
        QVERIFY(a->Result().Conditions[0].Trials > 0);
    }

    // The response span and alpha: refused out of range (the span's order and length by the
    // rule between the fields), kept as typed, and a span left as the default one unset, so that
    // it follows post.
    void settingsDialogTakesTheResponseTest()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("response.plx"));
        Growing rec(path);
        rec.Until(20);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.ReadDataFile(path);
        TAnalysisWindow *a = app.GetClient()->CreateAnalysis(TwoConditions(1, 1)); // post 400
        const QString span = QStringLiteral("Response span: R0:R1 with 0 <= R0 < R1 <= post and R1 - R0 <= 2000.");
        const QString alphaRange = QStringLiteral("Value is not in the range 0.000001 to 0.5.");
        // For an accepted case, from and to are what the settings must store, with nothing stored
        // when the span equals the default, while r1 is the end that applies after the default has
        // been worked out. A refused case leaves those members alone, since only its warning is
        // compared.
        struct Case {
            const char *name;
            std::vector<std::pair<const char *, const char *>> typed;
            QString warning; // empty: accepted
            std::optional<std::int32_t> from = std::nullopt, to = std::nullopt;
            double alpha = 0.05;
            std::int32_t r1 = 400; // the span's end in effect
        };
        // The default span ends at post or at 500, whichever is less: post 300 gives 300 and post
        // 1000 gives 500. Typing 0 and 500 with post 600 matches it and is stored as unset,
        // whereas a typed start of 20 fixes the end at 400 as well. From 1000 to 3000 is exactly
        // 2000 ms and passes; 0 to 2001 is one too long. Range messages use the post typed in the
        // same dialog, hence 0 to 300 for a new post of 300.
        const Case cases[] = {
            {"as shown", {}, {}, std::nullopt, std::nullopt, 0.05, 400},
            {"post changed, the span as shown", {{"post", "300"}}, {}, std::nullopt, std::nullopt, 0.05, 300},
            {"post longer: the default ends at 500", {{"post", "1000"}}, {}, std::nullopt, std::nullopt, 0.05, 500},
            {"typed", {{"responseFrom", "50"}, {"responseTo", "250"}, {"alpha", "0.01"}}, {}, 50, 250, 0.01, 250},
            {"the default typed", {{"post", "600"}, {"responseFrom", "0"}, {"responseTo", "500"}}, {}, std::nullopt,
                std::nullopt, 0.05, 500},
            {"a start alone", {{"responseFrom", "20"}}, {}, 20, 400, 0.05, 400},
            {"the longest span", {{"post", "3000"}, {"responseFrom", "1000"}, {"responseTo", "3000"}}, {}, 1000, 3000,
                0.05, 3000},
            {"the smallest alpha", {{"alpha", "0.000001"}}, {}, std::nullopt, std::nullopt, 0.000001, 400},
            {"the largest alpha", {{"alpha", " 0.5 "}}, {}, std::nullopt, std::nullopt, 0.5, 400},
            {"start below 0", {{"responseFrom", "-10"}}, QStringLiteral("Value is not in the range 0 to 400.")},
            {"end beyond post", {{"responseTo", "401"}}, QStringLiteral("Value is not in the range 0 to 400.")},
            {"end beyond a new post", {{"post", "300"}, {"responseTo", "350"}},
                QStringLiteral("Value is not in the range 0 to 300.")},
            {"end not a number", {{"responseTo", "x"}}, QStringLiteral("Value is not in the range 0 to 400.")},
            {"start not before the end", {{"responseFrom", "200"}, {"responseTo", "200"}}, span},
            {"longer than 2000 ms", {{"post", "3000"}, {"responseFrom", "0"}, {"responseTo", "2001"}}, span},
            {"alpha 0", {{"alpha", "0"}}, alphaRange},
            {"alpha above 0.5", {{"alpha", "0.51"}}, alphaRange},
            {"alpha not a number", {{"alpha", "a"}}, alphaRange},
        };
        for (const Case &c : cases) {
            // Each case starts from the same settings, since an accepted case would otherwise
            // leave its post or span to the next.
            a->SetSettings(TwoConditions(1, 1), a->Look());
            Warnings.clear();
            QString focused;
            AnswerDialogs({[&](QDialog &d) {
                for (const auto &[field, text] : c.typed)
                    Type(d, field, QString::fromUtf8(text));
                Click(d, "ok");
                // A warning means that the dialog has refused and is still open. The focused field
                // is noted before Cancel, because the focus tells the user which field to correct,
                // and Cancel then ends the dialog without a change.
                if (!Warnings.isEmpty()) {
                    if (QWidget *f = d.focusWidget())
                        focused = f->objectName();
                    Click(d, "cancel");
                }
                return 0;
            }});
            a->CmSettings();
            if (!c.warning.isEmpty()) {
                QVERIFY2(Warnings == QStringList {c.warning},
                    qPrintable(QString::fromUtf8(c.name) + QStringLiteral(": ") + Warnings.join(QLatin1Char('|'))));
                // The focus has to be in a field at fault: alpha for the alpha range, otherwise
                // one of the two response fields, whose names share their beginning. With no focus
                // the name is empty and the check fails.
                QVERIFY2(focused.startsWith(QLatin1String(c.warning == alphaRange ? "alpha" : "response")), c.name);
                QVERIFY2(a->Settings() == TwoConditions(1, 1), c.name);
                continue;
            }
            QVERIFY2(Warnings.isEmpty(),
                qPrintable(QString::fromUtf8(c.name) + QStringLiteral(": ") + Warnings.join(QLatin1Char('|'))));
            const AnalysisSettings &s = a->Settings();
            QVERIFY2(s.ResponseFrom == c.from && s.ResponseTo == c.to, c.name);
            // An exact comparison of doubles holds here because the text typed and the number in
            // the table are the same decimal, so both convert to the same double. The case typed
            // as 0.5 with spaces around it also shows that they are ignored.
            QVERIFY2(s.Alpha == c.alpha, c.name);
            QVERIFY2(s.R1() == c.r1, c.name);

            // Shown again as set: the span in effect and alpha.
            QStringList shown;
            // The dialog is opened again only to read its fields. It shows the span that applies
            // even when none is stored: after the first case, 0, 400 and 0.05. Cancel must then
            // leave the settings equal, which shows that displaying a default does not store it.
            AnswerDialogs({[&shown](QDialog &d) {
                for (const char *field : {"responseFrom", "responseTo", "alpha"})
                    shown << d.findChild<QLineEdit *>(QLatin1String(field))->text();
                Click(d, "cancel");
                return 0;
            }});
            a->CmSettings();
            QCOMPARE(shown,
                (QStringList {QString::number(s.R0()), QString::number(s.R1()), QString::number(c.alpha, 'g', 12)}));
            QVERIFY2(a->Settings() == s, c.name);
        }
    }

    // The reset is proved from both sides: no trial remains directly after it, and trials come
    // again once the file has grown. The recording is 40 seconds long before the reset and 80
    // after, so each half has triggers to count.
    void resetCountsFromTheNextTrigger()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("reset.plx"));
        Growing rec(path);
        rec.Until(40);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.ReadDataFile(path);
        TAnalysisWindow *a = app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
        QVERIFY(Counted(app.GetSession().Counts()));
        QVERIFY(a->Result().Conditions[0].Trials > 0);
        a->CmReset();
        // The window counts from the number of records the store had read at the reset. Those
        // records stay in the store, and just this window leaves them out.
        QCOMPARE(a->CountFrom(), store.GetTotalRead());
        QCOMPARE(a->Result().Conditions[0].Trials, std::uint64_t {0});
        rec.Until(80);
        app.GetRefresh()->EvTimer(kRefreshTimerId);
        // The result is copied before a second engine counts the same store from its first record
        // with the same settings. That engine sees the triggers of both halves, so its number of
        // trials has to be the larger one.
        const AnalysisResult r = a->Result();
        QVERIFY(r.Conditions[0].Trials > 0);
        // Only triggers after the reset count.
        TAnalysisEngine whole(store, a->Settings());
        whole.Rebuild();
        QVERIFY(r.Conditions[0].Trials < whole.Compute().Conditions[0].Trials);
    }

    void copiesAndPrintsItsPicture()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("copy.plx"));
        Growing rec(path);
        rec.Until(40);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        TAnalysisWindow *a = OpenShown(app, path);
        QVERIFY(a);
        QByteArray svg;
        bool image = false;
        // The hook stands between the window and the clipboard. It reads the formats first and
        // hands the data on last, because setMimeData gives the object to the clipboard, which may
        // delete it later.
        TestPrompts().TakeClipboard([&](QMimeData *mime) {
            svg = mime->data(QStringLiteral("image/svg+xml"));
            image = mime->hasImage();
            QGuiApplication::clipboard()->setMimeData(mime);
        });
        a->CmEditCopy();
        TestPrompts().TakeClipboard({});
        // The legend of the named condition and the unit of the rate axis must be found as text,
        // so the SVG has to hold its labels as characters and not as drawn outlines. The bitmap is
        // offered next to it for programs that do not take SVG.
        QVERIFY(svg.contains("left ("));
        QVERIFY(svg.contains("imp/s"));
        QVERIFY(image);

        // Printing applies to the active window of the shell, so the analysis window is made
        // active first. The print hook gives a file name, and the page goes to a PDF in the test's
        // folder instead of a printer.
        app.GetClient()->setActiveSubWindow(a);
        const QString pdf = Dir.filePath(QStringLiteral("analysis.pdf"));
        TestPrompts().AnswerPrint([&](const QString &) { return pdf; });
        app.CmPrint();
        TestPrompts().AnswerPrint({});
        QVERIFY(Messages.isEmpty());
        // The size is only a floor, which tells a PDF with content from an empty file.
        QVERIFY(QFileInfo(pdf).size() > 1000);
    }

    // The window keeps its picture between repaints: what it shows must be what drawing it
    // anew gives, after new trials, a new look and a new size alike.
    // Saved at a chosen size, the picture is the window's drawing at that size, its table
    // included; a name that is not png, svg or pdf is refused and nothing is written.
    void savesItsPictureAtAChosenSize()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("save.plx"));
        Growing rec(path);
        rec.Until(40);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        TAnalysisWindow *a = OpenShown(app, path);
        QVERIFY(a);
        // Answers both the file name and the size dialog for one save, then removes both hooks
        // because they refer to local variables. It returns the size that the dialog offered
        // before it was overwritten. If the dialog did not open or lacks its fields, that size
        // stays invalid and does not equal the window's.
        const auto save = [&](const QString &file, QSize size) {
            QSize offered;
            TestPrompts().AnswerSaveFile([&](const QString &) { return file; });
            TestPrompts().AnswerDialog([&](QDialog &d) {
                auto *width = d.findChild<QSpinBox *>(QStringLiteral("width"));
                auto *height = d.findChild<QSpinBox *>(QStringLiteral("height"));
                if (!width || !height)
                    return static_cast<int>(QDialog::Rejected);
                offered = QSize(width->value(), height->value());
                width->setValue(size.width());
                height->setValue(size.height());
                return static_cast<int>(QDialog::Accepted);
            });
            a->CmSavePicture();
            TestPrompts().AnswerSaveFile({});
            TestPrompts().AnswerDialog({});
            return offered;
        };
        const QString png = Dir.filePath(QStringLiteral("analysis.png"));
        QCOMPARE(save(png, QSize(820, 610)), a->Client()->size()); // offered at the window's size
        // The expected picture is drawn by the window's own DrawPicture at the chosen size on a
        // white ground. At 820 by 610 it is not simply the picture on screen, so a stretched copy
        // of the window would differ.
        QImage expected(820, 610, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            // The block ends the painter before the image is compared: a QPainter has to be
            // finished with its device before the pixels are read.
            QPainter painter(&expected);
            TPainterDC dc(painter);
            a->DrawPicture(dc, expected.size());
        }
        // Images of different pixel formats do not compare as equal even when they look the same,
        // so the PNG is converted to the format of the expected image.
        QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32), expected);
        const QString svg = Dir.filePath(QStringLiteral("analysis.svg"));
        save(svg, QSize(900, 700));
        QFile f(svg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // Two words of the table and the legend of the first condition, looked for as text: this
        // shows that the table is part of the saved file and not just of the window.
        for (const char *word : {"条件", "潜時", "left ("})
            QVERIFY2(text.contains(word), word);
        QVERIFY(Messages.isEmpty());

        QString refusal;
        TestPrompts().AnswerError([&](const QString &t) {
            refusal = t;
            return true;
        });
        const QString jpg = Dir.filePath(QStringLiteral("analysis.jpg"));
        // The ending alone decides here, since the name and the size are answered just as in the
        // saves that succeed. The refusal has to name the three kinds allowed and the file asked
        // for, and no file may be left behind.
        save(jpg, QSize(400, 300));
        TestPrompts().AnswerError({});
        QVERIFY2(refusal.contains(QStringLiteral("png、svg、pdf")) && refusal.contains(jpg), qPrintable(refusal));
        QVERIFY(!QFile::exists(jpg));
    }

    // What the window shows is compared pixel by pixel with a new drawing after each change that
    // could leave a kept picture out of date. Each step also checks that the picture changed at
    // all; otherwise a window that redrew nothing could pass.
    void showsThePictureItWouldDrawAnew()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("kept.plx"));
        Growing rec(path);
        rec.Until(20);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        TAnalysisWindow *a = OpenShown(app, path);
        QVERIFY(a && QTest::qWaitForWindowExposed(a));
        // Grabbing the client goes through its normal painting, and so through the picture it
        // keeps. The function below calls DrawPicture on an image of its own, which gives the two
        // sides to compare.
        const auto shown = [a] { return a->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        const auto anew = [a] {
            QImage image(a->Client()->size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            // A painter on an image starts with the application's default font. The client's font
            // is set so that the text has the same size and place in both pictures.
            painter.setFont(a->Client()->font());
            TPainterDC dc(painter);
            a->DrawPicture(dc, image.size());
            return image;
        };
        const QImage first = shown();
        QCOMPARE(first, anew());
        // The second grab follows with no change in between, so the painting that reuses the kept
        // picture is compared too.
        QCOMPARE(shown(), first); // again, from what it kept

        rec.Until(40);
        app.GetRefresh()->EvTimer(kRefreshTimerId);
        const QImage grown = shown();
        QVERIFY(grown != first);
        QCOMPARE(grown, anew());

        // The look is no number the engine gives: a fixed top of the rate axis must show too.
        AnalysisLook look = a->Look();
        look.RateMax = 1000;
        // The settings are passed unchanged and the look alone is new. No number of the engine
        // changes with it, so the kept picture has to be dropped on account of the look.
        a->SetSettings(a->Settings(), look);
        const QImage scaled = shown();
        QVERIFY(scaled != grown);
        QCOMPARE(scaled, anew());

        // Fewer raster rows: what a window opened with that look draws.
        const auto drawn = [](TAnalysisWindow *w, QSize size) {
            // Draws either window at a size given by the test. Two windows in the shell need not
            // be equally large, and their pictures can be compared only at one common size.
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(w->Client()->font());
            TPainterDC dc(painter);
            w->DrawPicture(dc, size);
            return image;
        };
        look.Rows = 2;
        a->SetSettings(a->Settings(), look);
        // The second window counts the same records with the same settings and look, so its
        // picture is the reference for a window that came by that look later. It has to have
        // finished counting, or it would be drawn without its trials.
        TAnalysisWindow *b = app.GetClient()->CreateAnalysis(a->Settings(), look);
        QVERIFY(b && !b->IsCounting());
        QVERIFY(drawn(a, QSize(500, 400)) != scaled.scaled(500, 400));
        QCOMPARE(drawn(a, QSize(500, 400)), drawn(b, QSize(500, 400)));

        a->resize(a->size() + QSize(40, 30));
        // The new size reaches the client through layout and resize events, so they are processed
        // before the next grab.
        QCoreApplication::processEvents();
        const QImage larger = shown();
        QVERIFY(larger.size() != scaled.size());
        QCOMPARE(larger, anew());
    }

    // Saves without and with analysis windows, restores into a second shell, and then restores a
    // damaged copy. The blocks end one shell before the next opens on the same store, so what
    // comes back can only have come from the file.
    void workspaceKeepsAnalysisWindowsInItsExtension()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("ws.plx"));
        Growing rec(path);
        rec.Until(30);
        const QString plain = Dir.filePath(QStringLiteral("plain.plxws"));
        const QString with = Dir.filePath(QStringLiteral("with.plxws"));
        AnalysisWindowsState saved;
        {
            TPlxApp app(store);
            CountAtOnce(app.GetSession().Counts());
            app.ReadDataFile(path);
            app.GetClient()->CreateChild();
            app.GetClient()->CreateChild()->GetViewer().SetChannel(2);
            TestPrompts().AnswerSaveFile([&](const QString &) { return plain; });
            app.CmSaveWorkspace();
            // Without analysis windows: the object stream alone, byte for byte.
            const std::vector<unsigned char> stream
                = workspace::WriteWorkspaceStream(WindowMap::Describe(*app.GetClient(), app.GetClient()->GetChildId()));
            QFile f(plain);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(),
                QByteArray(reinterpret_cast<const char *>(stream.data()), static_cast<qsizetype>(stream.size())));

            // The title, the look and the start of the count are all given values that a new
            // window would not have. If one of them were missing from the file, the restored
            // window would show the default and the comparison below would fail.
            TAnalysisWindow *a = app.GetClient()->CreateAnalysis(TwoConditions(1, 1), {7, 80});
            a->setWindowTitle(QStringLiteral("左の応答"));
            a->CmReset();
            // The second window carries a response span and an alpha of its own, while the first
            // leaves them unset. Together they show that an unset span comes back unset and not as
            // the numbers it stood for.
            AnalysisSettings tested = TwoConditions(2, 1);
            tested.ResponseFrom = 30;
            tested.ResponseTo = 250;
            tested.Alpha = 0.01;
            app.GetClient()->CreateAnalysis(tested);
            TestPrompts().AnswerSaveFile([&](const QString &) { return with; });
            app.CmSaveWorkspace();
            TestPrompts().AnswerSaveFile({});
            // The description is taken while the first shell still exists, and kept outside the
            // block to be compared with what the second shell describes.
            saved = WindowMap::DescribeAnalysis(*app.GetClient(), app.GetClient()->GetAnalysisId());
            QCOMPARE(saved.Windows.size(), std::size_t {2});
        }
        {
            TPlxApp app(store);
            CountAtOnce(app.GetSession().Counts());
            app.ReadDataFile(path);
            QVERIFY(app.ReadWorkspace(with));
            QVERIFY(Messages.isEmpty());
            QCOMPARE(app.GetClient()->ViewerWindows().size(), 2);
            const AnalysisWindowsState back
                = WindowMap::DescribeAnalysis(*app.GetClient(), app.GetClient()->GetAnalysisId());
            QCOMPARE(back.Windows.size(), std::size_t {2});
            QCOMPARE(back.NextNumber, saved.NextNumber);
            for (std::size_t i = 0; i < 2; ++i) {
                QCOMPARE(back.Windows[i].Title, saved.Windows[i].Title);
                QCOMPARE(back.Windows[i].Settings, saved.Windows[i].Settings);
                QCOMPARE(back.Windows[i].Look, saved.Windows[i].Look);
                QCOMPARE(back.Windows[i].CountFrom, saved.Windows[i].CountFrom);
            }
            // A comparison of two zeros would prove nothing about the saved start of the count. It
            // is above 0 because the first window was reset after records had been read.
            QVERIFY(back.Windows[0].CountFrom > 0);
            // The response test's span and alpha with them; the defaults where none was set.
            QCOMPARE(back.Windows[1].Settings.ResponseTo, std::optional<std::int32_t>(250));
            QCOMPARE(back.Windows[1].Settings.Alpha, 0.01);
            QVERIFY(!back.Windows[0].Settings.ResponseFrom && !back.Windows[0].Settings.ResponseTo);
            QCOMPARE(back.Windows[0].Settings.Alpha, 0.05);
        }
        // A damaged extension loses no viewer window and is reported once.
        QFile f(with);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        const qsizetype json = bytes.indexOf("{\"analysis_windows\"");
        QVERIFY(json > 0);
        // Counting from the opening brace, the quotation mark is at 1, the letter a at 2 and the
        // letter n at 3. Overwriting that n with a control character makes the JSON text invalid,
        // as a string may not hold one unescaped, while the length of the chunk still fits. The
        // damage is thus in the text alone.
        bytes[json + 3] = '\x01';
        const QString damaged = Dir.filePath(QStringLiteral("damaged.plxws"));
        QVERIFY(WriteBytes(damaged, bytes));
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.ReadDataFile(path);
        QVERIFY(app.ReadWorkspace(damaged));
        QCOMPARE(app.GetClient()->ViewerWindows().size(), 2);
        QCOMPARE(Messages.size(), 1);
    }

    // Snapshots taken while the file grows are the numbers plxpeth gives for the finished file
    // up to the records each snapshot had.
    // Analysis windows are titled from their unit and follow it until the user gives a title;
    // those opened from the overview too; a workspace keeps titles as they show and gives a
    // restored window's unit title its following back, and an older workspace's "Analysis N"
    // stays the user's.
    void titlesFollowTheUnitUntilTheUserSetsOne()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("titles.plx"));
        Growing rec(path);
        rec.Until(30);
        const QString ws = Dir.filePath(QStringLiteral("titles.plxws"));
        const QString again = Dir.filePath(QStringLiteral("titles-again.plxws"));
        {
            TPlxApp app(store);
            CountAtOnce(app.GetSession().Counts());
            app.ReadDataFile(path);
            TAnalysisWindow *a = app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
            QCOMPARE(a->windowTitle(), QStringLiteral("ch1 ユニット 1 の応答"));
            QVERIFY(a->FollowsUnit());
            // The settings dialog's new channel and unit, and those of "apply to all", retitle it.
            a->SetSettings(TwoConditions(2, 3), a->Look());
            // The settings are set directly, without the dialog, and the title has to follow at
            // once: going from channel 1, unit 1 to channel 2, unit 3 changes both numbers in it.
            QCOMPARE(a->windowTitle(), QStringLiteral("ch2 ユニット 3 の応答"));

            TAnalysisWindow *named = app.GetClient()->CreateAnalysis(TwoConditions(1, 2));
            // The title is typed into the first line edit of the dialog that asks for it, and
            // Accepted closes it. From then on the window keeps this title, which the change to
            // channel 2, unit 1 below puts to the test.
            TestPrompts().AnswerDialog([](QDialog &d) {
                auto *edit = d.findChild<QLineEdit *>();
                if (!edit)
                    return static_cast<int>(QDialog::Rejected);
                edit->setText(QStringLiteral("左の応答"));
                return static_cast<int>(QDialog::Accepted);
            });
            named->CmSetTitle();
            TestPrompts().AnswerDialog({});
            QVERIFY(!named->FollowsUnit());
            named->SetSettings(TwoConditions(2, 1), named->Look());
            QCOMPARE(named->windowTitle(), QStringLiteral("左の応答"));
            // A title given as Cancel changes nothing: the window still follows.
            TestPrompts().AnswerDialog([](QDialog &) { return static_cast<int>(QDialog::Rejected); });
            a->CmSetTitle();
            TestPrompts().AnswerDialog({});
            QVERIFY(a->FollowsUnit());

            // Channel 2, unit 3 is asked for although the first window already shows it, so the
            // last of the three needs a title that tells the two apart.
            app.GetClient()->CreateAnalysesFor({{1, 2}, {2, 4}, {2, 3}}, TwoConditions(1, 1));
            QElapsedTimer making;
            making.start();
            // The windows are made from the event loop, one slice after another, so it has to run
            // until the two present and the three new ones add up to 5. After 5 seconds the loop
            // gives up, and the comparison of the titles fails instead of the test hanging.
            while (app.GetClient()->AnalysisWindows().size() < 5 && making.elapsed() < 5000)
                QCoreApplication::processEvents();
            // A second window of one unit is numbered apart (the overview follows a window by its title).
            QStringList titles;
            for (const TAnalysisWindow *w : app.GetClient()->AnalysisWindows())
                titles << w->windowTitle();
            QCOMPARE(titles,
                (QStringList {QStringLiteral("ch2 ユニット 3 の応答"), QStringLiteral("左の応答"),
                    QStringLiteral("ch1 ユニット 2 の応答"), QStringLiteral("ch2 ユニット 4 の応答"),
                    QStringLiteral("ch2 ユニット 3 の応答 (2)")}));
            // The viewer's "Window %d" stays.
            QCOMPARE(app.GetClient()->CreateChild()->windowTitle(), QStringLiteral("Window 0"));
            TestPrompts().AnswerSaveFile([&](const QString &) { return ws; });
            app.CmSaveWorkspace();
            TestPrompts().AnswerSaveFile({});
        }
        {
            TPlxApp app(store);
            CountAtOnce(app.GetSession().Counts());
            app.ReadDataFile(path);
            QVERIFY(app.ReadWorkspace(ws));
            const QList<TAnalysisWindow *> windows = app.GetClient()->AnalysisWindows();
            QCOMPARE(windows.size(), qsizetype {5});
            QVERIFY(windows[0]->FollowsUnit());
            QVERIFY(!windows[1]->FollowsUnit());
            QVERIFY(windows[4]->FollowsUnit());
            QCOMPARE(windows[4]->windowTitle(), QStringLiteral("ch2 ユニット 3 の応答 (2)"));
            // Following has to work after the restore, not just be reported by FollowsUnit, so the
            // unit is changed once more and the title read again.
            windows[0]->SetSettings(TwoConditions(1, 4), windows[0]->Look());
            QCOMPARE(windows[0]->windowTitle(), QStringLiteral("ch1 ユニット 4 の応答"));
            // The window goes back to channel 2, unit 3, and so to its saved title, before the
            // workspace is saved again. Without this step the two files would rightly differ.
            windows[0]->SetSettings(TwoConditions(2, 3), windows[0]->Look());
            // Saved again unchanged: the same analysis windows, byte for byte.
            TestPrompts().AnswerSaveFile([&](const QString &) { return again; });
            app.CmSaveWorkspace();
            TestPrompts().AnswerSaveFile({});
        }
        QCOMPARE(Extension(ReadBytes(again)), Extension(ReadBytes(ws)));

        // A workspace whose window is "Analysis 1", as older versions titled a new one.
        QByteArray old = ReadBytes(ws);
        // The replacement reaches each place where this text occurs, including the title that ends
        // in (2), which becomes "Analysis 1 (2)". The titles get shorter in the process, so the
        // length stored in front of the text no longer fits and is written anew below.
        const QByteArray autoTitle = QStringLiteral("ch2 ユニット 3 の応答").toUtf8();
        QVERIFY(old.contains(autoTitle));
        old.replace(autoTitle, QByteArrayLiteral("Analysis 1"));
        // The chunk's length after its tag, little-endian.
        const qsizetype tag = old.indexOf("RSCPEXT1");
        QVERIFY(tag > 0);
        // The tag takes 8 bytes and the length 4, so the text is what follows those 12 bytes to
        // the end of the file. With the tag at 1000 in a file of 5000 bytes, the length is 3988,
        // which is 0xF94, and the loop writes the bytes 94, 0F, 00 and 00.
        const auto length = static_cast<std::uint32_t>(old.size() - tag - 12);
        for (int i = 0; i < 4; ++i)
            old[tag + 8 + i] = static_cast<char>((length >> (8 * i)) & 0xFFu);
        const QString older = Dir.filePath(QStringLiteral("titles-older.plxws"));
        const QString resaved = Dir.filePath(QStringLiteral("titles-older-again.plxws"));
        QVERIFY(WriteBytes(older, old));
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.ReadDataFile(path);
        QVERIFY(app.ReadWorkspace(older));
        TAnalysisWindow *first = app.GetClient()->AnalysisWindows().front();
        QCOMPARE(first->windowTitle(), QStringLiteral("Analysis 1"));
        // The title is not the one made from the window's unit, so it counts as given by the user,
        // and the window does not follow its unit.
        QVERIFY(!first->FollowsUnit());
        TestPrompts().AnswerSaveFile([&](const QString &) { return resaved; });
        app.CmSaveWorkspace();
        TestPrompts().AnswerSaveFile({});
        // Saving the restored workspace gives the same text again, so opening an older file does
        // not change its titles without being asked.
        QCOMPARE(Extension(ReadBytes(resaved)), Extension(old));
    }

    // A command that counts afresh (a new window, new settings, new settings for every window)
    // leaves the event loop free while it counts: a timer keeps firing, the windows show what
    // they had, a refresh lands in the middle, and the finished numbers are plxpeth's on the
    // same records, no trial lost or counted twice.
    void countsAfreshInSlices_data()
    {
        // The names of the rows tell what the user did and the strings choose the branch taken
        // below. Four rows end in analysis windows that count and two in the unit overview, which
        // is checked through its own snapshot.
        QTest::addColumn<QString>("command");
        QTest::newRow("open") << QStringLiteral("open");
        QTest::newRow("open from the overview") << QStringLiteral("units");
        QTest::newRow("settings") << QStringLiteral("settings");
        QTest::newRow("apply to all") << QStringLiteral("apply to all");
        QTest::newRow("overview conditions") << QStringLiteral("overview");
        QTest::newRow("overview shown after a while hidden") << QStringLiteral("show");
    }
    void countsAfreshInSlices()
    {
        TPlxData store;
        QFETCH(QString, command);
        const QString path = Dir.filePath(QStringLiteral("slices.plx"));
        Growing rec(path);
        rec.Until(60);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        TAnalysisWindow *a = OpenShown(app, path);
        QVERIFY(a);
        TAnalysisWindow *b = app.GetClient()->CreateAnalysis(TwoConditions(2, 2));
        QVERIFY(Counted(app.GetSession().Counts()));
        const SnapshotSource source {path.toStdString(), "test"};
        const std::string aBefore = a->Numbers(source, NumbersFormat::Json),
                          bBefore = b->Numbers(source, NumbersFormat::Json);

        // Made only after the first counts are done, so that the command under test is the one
        // spread over many slices. It is a named object because it has to last for the whole test.
        const SmallSlices slices(app.GetSession().Counts());
        auto *label = app.findChild<QLabel *>(QStringLiteral("countProgress"));
        QVERIFY(label);
        // The windows the command sets counting, each with the bin it must have at the end. The
        // loops below run over this list, which stays empty for the two overview commands.
        std::vector<std::pair<TAnalysisWindow *, int>> counted; // windows, with the bin they count
        TUnitOverviewDock *dock = app.GetOverview();
        const bool overview = command == QLatin1String("overview");
        const bool showing = command == QLatin1String("show");
        QByteArray unitsBefore;
        std::uint32_t binBefore = 0;
        // The panel was hidden while the file was read and has taken in nothing, so showing it
        // starts a count from the first record. Until that is done it reports 0 records read.
        if (showing) { // it read nothing while hidden, and shows nothing until it has counted
            QVERIFY(dock->isHidden());
            app.OverviewItem()->trigger();
            QVERIFY(!dock->isHidden() && dock->IsCounting());
            QCOMPARE(dock->Overview().TotalRead(), 0u);
            binBefore = dock->Overview().Analysis()->Bin;
        } else if (overview) {
            app.OverviewItem()->trigger();
            QVERIFY(Counted(app.GetSession().Counts()));
            QVERIFY(!dock->isHidden() && !dock->IsCounting());
            const QString file = Dir.filePath(QStringLiteral("unitsbefore.json"));
            QVERIFY(app.WriteOverviewNumbers(file));
            // Only the table's rows are kept for the comparison during the count. They are turned
            // into text, so that one comparison covers all the units.
            unitsBefore = QJsonDocument(ReadJson(file)[QStringLiteral("units")].toArray()).toJson();
            binBefore = dock->Overview().Analysis()->Bin;
            // The new bin has to differ from the old one, or the later check that the old bin is
            // still in use while counting would hold without proving anything.
            QVERIFY(binBefore != 25);
            AnalysisSettings own = TwoConditions(1, 1);
            own.Bin = 25;
            dock->SetOwnSettings(own);
            QVERIFY(dock->IsCounting());
        } else if (command == QLatin1String("open")) {
            // A new window has no older numbers to show. It counts with the bin of 20 from
            // TwoConditions, the same one the check during the count expects.
            counted = {{app.GetClient()->CreateAnalysis(TwoConditions(2, 1)), 20}};
            QVERIFY(counted[0].first);
        } else if (command == QLatin1String("units")) {
            app.GetClient()->CreateAnalysesFor({{1, 2}, {2, 1}}, TwoConditions(1, 1));
            // Made a slice at a time, ahead of their counts.
            QElapsedTimer making;
            making.start();
            // Two windows exist already and two are being made, so the wait ends at 4. The timer
            // bounds it at 5 seconds, and the comparison after the loop reports a shortfall.
            while (app.GetClient()->AnalysisWindows().size() < 4 && making.elapsed() < 5000)
                QCoreApplication::processEvents();
            QCOMPARE(app.GetClient()->AnalysisWindows().size(), qsizetype {4});
            const QList<TAnalysisWindow *> all = app.GetClient()->AnalysisWindows();
            // The list is in the order in which the windows were made: the two older ones come
            // first, so the new ones are at 2 and 3.
            counted = {{all[2], 20}, {all[3], 20}};
        } else {
            AnswerDialogs({[&command](QDialog &d) {
                // A bin of 25 divides the unchanged pre of 200 and post of 400 into 8 and 16 whole
                // bins, so the dialog accepts it with no other field touched.
                Type(d, "bin", QStringLiteral("25"));
                Click(d, command == QLatin1String("settings") ? "ok" : "applyAll");
                return 0;
            }});
            a->CmSettings();
            counted = {{a, 25}};
            if (command != QLatin1String("settings"))
                counted.push_back({b, 25});
        }
        // If the count were already finished here, the rest of the test would watch nothing, so it
        // has to be still under way.
        QVERIFY(app.GetSession().Counts().IsCounting());
        for (const auto &[w, bin] : counted)
            QVERIFY(w->IsCounting());
        if (overview) { // the table shows what it had
            const QString file = Dir.filePath(QStringLiteral("unitsduring.json"));
            QVERIFY(app.WriteOverviewNumbers(file));
            QCOMPARE(QJsonDocument(ReadJson(file)[QStringLiteral("units")].toArray()).toJson(), unitsBefore);
            QCOMPARE(dock->Overview().Analysis()->Bin, binBefore);
        }
        // Meanwhile the windows show the numbers they had.
        QCOMPARE(a->Numbers(source, NumbersFormat::Json), aBefore);
        QCOMPARE(b->Numbers(source, NumbersFormat::Json), bBefore);

        // A timer of 0 ms fires whenever the event loop gets round to it. That it fires at least
        // three times before the count ends shows that the count gives control back between
        // slices, as a user's clicks and repaints need.
        int fired = 0;
        bool refreshedWhileCounting = false, progressShown = false;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++fired; });
        timer.start(0);
        QElapsedTimer t;
        t.start();
        while (app.GetSession().Counts().IsCounting() && t.elapsed() < 20000) {
            QCoreApplication::processEvents();
            // The label is looked at on each pass and a single sighting is enough: it appears and
            // goes with the count, so there is no fixed moment at which to look for it.
            progressShown = progressShown || (label->isVisible() && label->text().contains(QLatin1Char('%')));
            // Three firings put the refresh in the middle of the count. The file grows from 60 to
            // 75 seconds first, so the running count and the numbers on display both meet records
            // that were not there at the start. The flag records whether the count was still going
            // after the refresh, and that has to be so.
            if (fired >= 3 && !refreshedWhileCounting) {
                rec.Until(75);
                app.GetRefresh()->EvTimer(kRefreshTimerId);
                refreshedWhileCounting = app.GetSession().Counts().IsCounting();
                // The refresh reaches what the windows show, still of the settings they had.
                for (const auto &[w, bin] : counted) {
                    // A window has one set of numbers on display and another being counted. The
                    // refresh goes into the one on display, so the bin is still 20 even where 25
                    // is being counted.
                    const QJsonObject shown
                        = QJsonDocument::fromJson(QByteArray::fromStdString(w->Numbers(source, NumbersFormat::Json)))
                              .object();
                    QCOMPARE(shown[QStringLiteral("settings")][QStringLiteral("bin")].toInteger(), qint64 {20});
                }
                // The new records have to show at once, without waiting for the count to finish,
                // so the text of the first window can no longer be the old one.
                QVERIFY(a->Numbers(source, NumbersFormat::Json) != aBefore);
                if (overview)
                    QCOMPARE(dock->Overview().Analysis()->Bin, binBefore);
                if (showing)
                    QCOMPARE(dock->Overview().TotalRead(), 0u);
            }
        }
        QVERIFY(!app.GetSession().Counts().IsCounting());
        QVERIFY(refreshedWhileCounting);
        QVERIFY(fired >= 3);
        QVERIFY(progressShown);
        QVERIFY(label->isHidden());
        // The refresh may still have windows to bring up to date after the count has ended.
        // Numbers are compared only once it is through.
        while (app.GetRefresh()->IsRefreshing())
            QCoreApplication::processEvents();

        // The file grows once more and is closed, with no refresh after it. The store has read to
        // 75 seconds while plxpeth is given a file of 80, so the two agree only if plxpeth stops
        // at the record count the snapshot names.
        rec.Until(80);
        rec.Finish();
        for (const auto &[w, bin] : counted) {
            QVERIFY(!w->IsCounting());
            QCOMPARE(w->Settings().Bin, static_cast<std::uint32_t>(bin));
            const QJsonObject snap
                = QJsonDocument::fromJson(QByteArray::fromStdString(w->Numbers(source, NumbersFormat::Json))).object();
            QVERIFY(snap[QStringLiteral("total_read")].toInteger() > 0);
            // The finished count has to cover all that the store has read, including the records
            // of the refresh that came in the middle. Ones lost at the change to the new numbers
            // would show here or in the comparison of the conditions.
            QCOMPARE(snap[QStringLiteral("total_read")].toInteger(), static_cast<qint64>(store.GetTotalRead()));
            const QJsonObject p = PethOfTwoConditions(path, snap, w->Settings().Channel, w->Settings().Unit, bin);
            QVERIFY2(!p.contains(QStringLiteral("error")), qPrintable(p[QStringLiteral("error")].toString()));
            // The keys listed are compared one by one, since a window's snapshot also names things
            // such as the program version that are no result of counting.
            for (const char *key : {"total_read", "newest_ms", "settings", "bin_starts_ms", "conditions"})
                QCOMPARE(p[QLatin1String(key)], snap[QLatin1String(key)]);
        }
        if (overview || showing) {
            QVERIFY(!dock->IsCounting());
            QCOMPARE(dock->Overview().Analysis()->Bin, overview ? 25u : binBefore);
            const QString file = Dir.filePath(QStringLiteral("unitsafter.json"));
            QVERIFY(app.WriteOverviewNumbers(file));
            const QJsonObject snap = ReadJson(file);
            QCOMPARE(snap[QStringLiteral("total_read")].toInteger(), static_cast<qint64>(store.GetTotalRead()));
            const QJsonDocument peth = QJsonDocument::fromJson(RunPethText(UnitsArgs(path, snap)));
            // An empty table would equal an empty answer, so the snapshot has to hold units before
            // it is compared.
            QVERIFY(!snap[QStringLiteral("units")].toArray().isEmpty());
            QCOMPARE(peth.array(), snap[QStringLiteral("units")].toArray());
        }
    }

    // Esc while a command counts leaves every window as it was: new settings are dropped, a
    // window being opened goes again.
    void escapeLeavesTheWindowsAsTheyWere()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("escape.plx"));
        Growing rec(path);
        rec.Until(60);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        TAnalysisWindow *a = OpenShown(app, path);
        QVERIFY(a);
        QVERIFY(Counted(app.GetSession().Counts()));
        // A shortcut answers only in the active window, so the shell has to be active before Esc
        // is pressed.
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        const SnapshotSource source {path.toStdString(), "test"};
        const std::string before = a->Numbers(source, NumbersFormat::Json);
        const AnalysisSettings settings = a->Settings();

        // Small slices keep the counts going long enough to be interrupted. The first window was
        // counted before this, so it has finished numbers to return to.
        const SmallSlices slices(app.GetSession().Counts());
        AnalysisSettings other = settings;
        // A bin of 40 fits the unchanged pre and post, as 5 and 10 whole bins. The look is changed
        // in the same call, so that Esc has to take back both and not just the part that needs
        // counting.
        other.Bin = 40;
        const std::uint32_t rowsBefore = a->Look().Rows;
        AnalysisLook look = a->Look();
        look.Rows = rowsBefore + 3;
        a->SetSettings(other, look);
        TAnalysisWindow *made = app.GetClient()->CreateAnalysis(TwoConditions(2, 1));
        QVERIFY(made);
        QVERIFY(made->IsCounting() && a->IsCounting());
        // The guarded pointer turns null when the window is deleted, so the test can see it go
        // without touching a deleted object.
        const QPointer<TAnalysisWindow> opened = made;
        TUnitOverviewDock *dock = app.GetOverview();
        app.OverviewItem()->trigger();
        const AnalysisSettings ownBefore = dock->OwnSettings();
        // The panel's settings are changed while it is still counting what it missed when hidden.
        // Esc then has two things to undo in it: the new settings and its being shown.
        AnalysisSettings own = ownBefore;
        own.Bin = 40;
        dock->SetOwnSettings(own);
        QVERIFY(dock->IsCounting());
        // Windows for three units from the overview, made a slice at a time: those made go, the
        // others are never made.
        app.GetClient()->CreateAnalysesFor({{1, 1}, {1, 2}, {2, 1}}, TwoConditions(1, 1));
        QCoreApplication::processEvents();
        // The first window, the one being opened and three from the overview would make 5. After
        // one pass of the event loop there are fewer, so Esc comes while some of the three have
        // yet to be made.
        QVERIFY(app.GetClient()->AnalysisWindows().size() < 5);
        QTest::keyClick(&app, Qt::Key_Escape);
        QVERIFY(!app.GetSession().Counts().IsCounting());
        QVERIFY(a->Settings() == settings);
        QCOMPARE(a->Look().Rows, rowsBefore);
        // Comparing the whole text covers the trials and the rates as well as the settings: the
        // interrupted count must have left nothing in the numbers on display.
        QCOMPARE(a->Numbers(source, NumbersFormat::Json), before);
        QVERIFY(!dock->IsCounting());
        QVERIFY(dock->OwnSettings() == ownBefore);
        QVERIFY(*dock->Overview().Analysis() == ownBefore);
        // It was being shown, counting what it had not read while hidden: hidden again, as it was.
        QVERIFY(dock->isHidden());
        QVERIFY(!app.OverviewItem()->isChecked());
        // The window goes through the event loop and not during the key press itself, so the check
        // is repeated until it holds or its time runs out. After that only the first window is
        // left.
        QTRY_VERIFY(!opened);
        QCOMPARE(app.GetClient()->AnalysisWindows().size(), qsizetype {1});
    }

    void snapshotsAreReproducedByPlxpeth_data()
    {
        QTest::addColumn<bool>("oneWindowAtATime");
        QTest::newRow("windows fold at once") << false;
        // The analysis window folds at the tick, the viewer from the event loop, which the test
        // does not run: a snapshot must still show every record read, and a tick waits.
        QTest::newRow("one window a slice") << true;
    }

    void snapshotsAreReproducedByPlxpeth()
    {
        TPlxData store;
        QFETCH(bool, oneWindowAtATime);
        const QString path = Dir.filePath(QStringLiteral("snap.plx"));
        Growing rec(path);
        rec.Until(5);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.show(); // a viewer takes in each refresh as it paints
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(path);
        if (oneWindowAtATime)
            app.GetRefresh()->SetFoldSliceMs(0);
        TAnalysisWindow *analysis = app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
        TViewerWindow *viewer = app.GetClient()->CreateChild();
        // The viewer keeps unit 1 and shows channel 2, while the analysis window is on channel 1.
        // The two snapshots of one step thus come from different spikes of the same recording.
        viewer->GetViewer().SetChannel(2);
        struct Snap {
            QString Viewer, Analysis;
        };
        std::vector<Snap> snaps;
        // The lengths reached are 12.3, 19.6, 26.9, 34.2, 41.5 and 48.8 seconds. Steps of 7.3
        // seconds let the refreshes fall at uneven places in the recording.
        double seconds = 5;
        for (int step = 0; step < 6; ++step) {
            seconds += 7.3;
            rec.Until(seconds);
            app.GetRefresh()->EvTimer(kRefreshTimerId);
            // The reset falls between snapshots: those of steps 0 and 2 count from the beginning,
            // those of steps 4 and 5 from the records read at step 3.
            if (step == 3)
                analysis->CmReset();
            // True at steps 0, 2, 4 and 5, which gives four pairs of files. Both are written
            // straight after the refresh, without running the event loop in between.
            if (step % 2 == 0 || step == 5) {
                Snap s {Dir.filePath(QStringLiteral("v%1.json").arg(step)),
                    Dir.filePath(QStringLiteral("a%1.json").arg(step))};
                QVERIFY(app.WriteNumbers(viewer, s.Viewer));
                QVERIFY(app.WriteNumbers(analysis, s.Analysis));
                snaps.push_back(s);
            }
        }
        // With 20 more seconds and the tail, even the last snapshot is older than the file plxpeth
        // reads, so none of them can match by simply reading to the end.
        rec.Until(seconds + 20);
        rec.Finish();
        int compared = 0;
        for (const Snap &s : snaps) {
            const QJsonObject v = ReadJson(s.Viewer);
            QCOMPARE(v[QStringLiteral("file")].toString(), path);
            QVERIFY(v.contains(QStringLiteral("program_version")));
            const QString until = QString::number(v[QStringLiteral("total_read")].toInteger());
            // A viewer that says it has dropped something no longer holds all that plxpeth finds
            // in the file, so that snapshot is left out of the comparison. The number of
            // comparisons is kept for the check after the loop.
            if (!v[QStringLiteral("dropped")].toBool()) {
                const QJsonObject p = RunPeth(
                    {path, QStringLiteral("--channel"), QStringLiteral("2"), QStringLiteral("--until-record"), until});
                for (const char *key : {"total_read", "trials_drawn", "trials", "columns", "bars", "bar_rates"})
                    QCOMPARE(p[QLatin1String(key)], v[QLatin1String(key)]);
                ++compared;
            }
            const QJsonObject a = ReadJson(s.Analysis);
            // The record to start from comes from the snapshot, so one call serves the snapshots
            // before and after the reset. The other arguments repeat the numbers of TwoConditions.
            const QJsonObject p = RunPeth({path, QStringLiteral("--channel"), QStringLiteral("1"),
                QStringLiteral("--unit"), QStringLiteral("1"), QStringLiteral("--cond"), QStringLiteral("101/0:left"),
                QStringLiteral("--cond"), QStringLiteral("102/0"), QStringLiteral("--bin-ms"), QStringLiteral("20"),
                QStringLiteral("--pre-ms"), QStringLiteral("200"), QStringLiteral("--post-ms"), QStringLiteral("400"),
                QStringLiteral("--smooth-ms"), QStringLiteral("20"), QStringLiteral("--until-record"),
                QString::number(a[QStringLiteral("total_read")].toInteger()), QStringLiteral("--from-record"),
                QString::number(a[QStringLiteral("count_from")].toInteger())});
            for (const char *key : {"total_read", "newest_ms", "settings", "bin_starts_ms", "conditions"})
                QCOMPARE(p[QLatin1String(key)], a[QLatin1String(key)]);
            ++compared;
        }
        // Four comparisons come from the analysis window, so at least two of the viewer's must
        // have taken place as well. Skipping all of its snapshots would otherwise go unnoticed.
        QVERIFY(compared >= 6);
        QVERIFY(ReadJson(snaps.back().Analysis)[QStringLiteral("count_from")].toInteger() > 0);

        // Every window at once, named as plxpeth names a workspace's outputs.
        const QString folder = Dir.filePath(QStringLiteral("all"));
        QVERIFY(QDir().mkpath(folder));
        TestPrompts().AnswerFolder([&](const QString &) { return folder; });
        app.CmSaveAllNumbers();
        TestPrompts().AnswerFolder({});
        // Each file is named after its window's title. QDir lists names without regard to case by
        // default, so ch1 comes before Window 0.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
            (QStringList {QStringLiteral("ch1 ユニット 1 の応答.json"), QStringLiteral("Window 0.json")}));
    }

    // The unit overview's snapshots, taken from its menu while the file grows, are plxpeth
    // --units of the finished file up to the records each had, with the panel's conditions and
    // settings; the command for every window saves the panel's too while it is shown.
    void overviewSnapshotsAreReproducedByPlxpeth()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("units.plx"));
        Growing rec(path);
        rec.Until(5);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(path);
        app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
        TUnitOverviewDock *dock = app.GetOverview();
        AnalysisSettings own = TwoConditions(1, 1);
        // A third condition and values unlike the defaults for the response test and the z
        // threshold: had the snapshot left one of them out, plxpeth would count with its own
        // default and the tables would differ.
        own.Conditions.push_back({103, 0, "up", kConditionColors[2]});
        own.ResponseFrom = 20;
        own.ResponseTo = 300;
        own.Alpha = 0.1;
        own.ZThreshold = 2.5;
        dock->SetOwnSettings(own);
        app.OverviewItem()->trigger();
        // The action is looked up by name and must also be among the view's own actions. It is
        // triggered directly, so no context menu has to be opened.
        QAction *save = dock->View()->findChild<QAction *>(QStringLiteral("saveNumbers"));
        QVERIFY(save);
        QVERIFY(dock->View()->actions().contains(save)); // in the panel's context menu

        QStringList snaps;
        QString suggested;
        double seconds = 5;
        for (int step = 0; step < 5; ++step) {
            seconds += 25.3; // a few trials of each condition a step
            rec.Until(seconds);
            app.GetRefresh()->EvTimer(kRefreshTimerId);
            const QString file = Dir.filePath(QStringLiteral("units%1.json").arg(step));
            // Steps 0, 2 and 4 save through the menu action, steps 1 and 3 through the shell's
            // function. Both ways have to write snapshots that plxpeth reproduces, and the menu
            // also has to pass the panel's title to the file dialog.
            if (step % 2 == 0) {
                TestPrompts().AnswerSaveFile([&](const QString &title) {
                    suggested = title;
                    return file;
                });
                save->trigger();
                TestPrompts().AnswerSaveFile({});
                QCOMPARE(suggested, dock->windowTitle());
            } else {
                QVERIFY(app.WriteOverviewNumbers(file));
            }
            snaps << file;
        }
        QVERIFY(Messages.isEmpty());
        const QString csv = Dir.filePath(QStringLiteral("units.csv"));
        // Written with no refresh after the last JSON snapshot, so it covers the same records. The
        // arguments built from that snapshot can therefore serve for the CSV as well.
        QVERIFY(app.WriteOverviewNumbers(csv));

        // Every window's and the panel's, named as the windows' files are; the snapshot signal's
        // (SaveAllNumbers alone) leaves the panel out.
        const QString folder = Dir.filePath(QStringLiteral("units-all"));
        const QString windowsOnly = Dir.filePath(QStringLiteral("units-windows"));
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(windowsOnly));
        TestPrompts().AnswerFolder([&](const QString &) { return folder; });
        app.CmSaveAllNumbers();
        TestPrompts().AnswerFolder({});
        QCOMPARE(QDir(folder).entryList(QDir::Files),
            (QStringList {
                QStringLiteral("ch1 ユニット 1 の応答.json"), dock->windowTitle() + QStringLiteral(".json")}));
        // The whole objects are equal, the record count included, because the store has read
        // nothing since the last step.
        QCOMPARE(
            ReadJson(QDir(folder).filePath(dock->windowTitle() + QStringLiteral(".json"))), ReadJson(snaps.back()));
        // The list returned is empty when nothing failed. The folder is a separate one, so the
        // panel's file from the command above cannot be mistaken for one written here.
        QVERIFY(app.SaveAllNumbers(windowsOnly).isEmpty());
        QCOMPARE(QDir(windowsOnly).entryList(QDir::Files), QStringList {QStringLiteral("ch1 ユニット 1 の応答.json")});

        rec.Until(seconds + 20);
        rec.Finish();
        qint64 before = 0;
        int tested = 0, significant = 0;
        for (const QString &file : snaps) {
            const QJsonObject snap = ReadJson(file);
            QCOMPARE(snap[QStringLiteral("file")].toString(), path);
            QCOMPARE(snap[QStringLiteral("program_version")].toString(), QCoreApplication::applicationVersion());
            const qint64 read = snap[QStringLiteral("total_read")].toInteger();
            // Each snapshot has to have more records than the one before, which shows that the
            // refreshes did read the growing file and that the five comparisons are five different
            // ones.
            QVERIFY(read > before);
            before = read;
            const QJsonObject s = snap[QStringLiteral("settings")].toObject();
            QCOMPARE(s[QStringLiteral("response")].toArray(), (QJsonArray {20, 300}));
            QCOMPARE(s[QStringLiteral("alpha")].toDouble(), 0.1);
            QCOMPARE(snap[QStringLiteral("conditions")].toArray().size(), 3);
            const QJsonDocument peth = QJsonDocument::fromJson(RunPethText(UnitsArgs(path, snap)));
            QVERIFY2(peth.isArray(), qPrintable(file));
            const QJsonArray units = snap[QStringLiteral("units")].toArray();
            QVERIFY(!units.isEmpty());
            QCOMPARE(peth.array(), units);
            for (const QJsonValue u : units)
                for (const QJsonValue c : u[QStringLiteral("conditions")].toArray()) {
                    // A q value is a number only where a test could be made, so its type tells the
                    // tested conditions from the others. The two counts keep the comparison from
                    // passing on tables in which nothing was tested or nothing was significant.
                    tested += c[QStringLiteral("q_value")].isDouble() ? 1 : 0;
                    significant += c[QStringLiteral("significant")].toBool() ? 1 : 0;
                }
        }
        // The comparison covered tests and significant ones.
        QVERIFY(tested > 0);
        QVERIFY(significant > 0);
        // The CSV is plxpeth's too.
        QStringList args = UnitsArgs(path, ReadJson(snaps.back()));
        // The format is added to the same arguments, and the two texts are compared byte for byte,
        // so the order of the columns, the writing of the numbers and the line ends have to agree
        // too.
        args << QStringLiteral("--format") << QStringLiteral("csv");
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), RunPethText(args));
    }

private:
    // Holds the recordings, workspaces and snapshots of the whole run. QTemporaryDir removes the
    // folder with its contents when this object goes, after the last test.
    QTemporaryDir Dir;
    QStringList Warnings;
    QStringList Messages;
};

// Supplies the main function, with the application object that the widgets need. The class is
// declared in a source file, so the code moc generates for its slots has to be included below it.
QTEST_MAIN(tst_AnalysisWindow)
#include "tst_analysiswindow.moc"
