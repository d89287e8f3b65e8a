// The unit overview in the shell: hidden it reads nothing and changes no menu; shown, its rows come
// with each unit's first spike and keep the selection; sorting, the filters, the p and q columns,
// the windows it opens, the conditions it follows, the workspace and a new file.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "analysisdialog.h"
#include "analysisstate.h"
#include "analysiswin.h"
#include "countqueue.h"
#include "countslices.h"
#include "dataproc.h"
#include "dialogs.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "refreshcycle.h"
#include "session.h"
#include "testprompts.h"
#include "unitoverviewdock.h"
#include "unitoverviewmodel.h"
#include "viewerwin.h"

namespace {

// The header's 40000 ticks a second over 1000. The recording is planned in milliseconds and
// written in ticks: 500 ms is tick 20000.
constexpr std::uint64_t kTicksPerMs = 40;

// A hand-made recording, grown in steps: a trial a second alternating the strobes 101 and 102;
// channel 2 unit 1 answers 101, channel 5 unit 2 answers 102, channel 12 unit 1 fires without
// answering; channel 3's unit 0 fires only once Late() is written.
class Recording
{
public:
    // Even the empty recording ends with a tail, because Until() cuts kTailSize bytes off the file
    // before it adds anything.
    explicit Recording(const QString &path) : Path(path.toStdString())
    {
        std::vector<unsigned char> b;
        plxwriter::AppendFileHeader(b, plxwriter::MakeHeader(40000));
        AppendTail(b);
        plxwriter::WriteFile(Path, b, true);
    }
    // Up to `ms`, with or without channel 3's unit 0.
    void Until(std::uint32_t ms, bool late = false)
    {
        // Trials and background are made one after the other but must be written in time order.
        // The map sorts them by tick, and as a multimap it keeps several entries on the same tick.
        std::multimap<std::uint64_t, std::pair<std::int16_t, std::int16_t>> ev; // tick -> channel, unit
        for (std::uint32_t t = Now; t < ms; t += 1000) {
            // Half a second in, so that even the first trial's window lies within the recording.
            const bool left = (t / 1000) % 2 == 0;
            const std::uint64_t trigger = t + 500;
            // One tick past the millisecond, so that the strobe shares no tick with a spike: the
            // first trial has its strobe at tick 20001. For channel 257 the second number is the
            // strobe's value, not a unit.
            ev.insert({trigger * kTicksPerMs + 1, {257, static_cast<std::int16_t>(left ? 101 : 102)}});
            // The answer is a burst of 20 spikes, 5 ms apart: 50 to 145 ms after the trigger for
            // 101, 100 to 195 ms for 102. The latency checks of conditionsSortingAndFilters() rest
            // on these starts.
            for (std::uint32_t s = 0; s < 100; s += 5)
                ev.insert({(trigger + (left ? 50 : 100) + s) * kTicksPerMs,
                    {static_cast<std::int16_t>(left ? 2 : 5), static_cast<std::int16_t>(left ? 1 : 2)}});
        }
        // The background, in steps of 10 to 89 ms, gives the units spikes in their baselines as
        // well. One random number is drawn per step whether `late` is set or not, so the flag does
        // not shift the other units' spikes.
        for (std::uint32_t t = Now; t < ms; t += 10 + static_cast<std::uint32_t>(Rng() % 80)) {
            ev.insert({std::uint64_t {t} * kTicksPerMs, {2, 1}});
            ev.insert({std::uint64_t {t + 3} * kTicksPerMs, {5, 2}});
            ev.insert({std::uint64_t {t + 7} * kTicksPerMs, {12, 1}});
            if (late)
                ev.insert({std::uint64_t {t + 9} * kTicksPerMs, {3, 0}});
        }
        std::vector<unsigned char> b;
        for (const auto &[tick, what] : ev) {
            // The offsets of 3, 7 and 9 ms can carry a background spike past the end: with `ms` at
            // 12000, a step at 11995 puts channel 12's spike at 12002. It is dropped, since the
            // next stretch begins at 12000 and blocks already written would then lie later than
            // new ones.
            if (tick >= std::uint64_t {ms} * kTicksPerMs)
                continue;
            if (what.first == 257) {
                plxwriter::AppendBlock(b, plxwriter::Event(tick, 257, what.second));
            } else {
                plxwriter::AppendBlock(b, plxwriter::Spike(tick, what.first, what.second));
                // Counted here, after the cut at the end, so the numbers are those of the spikes
                // in the file.
                ++Spikes[{what.first, what.second}];
            }
        }
        AppendTail(b);
        // The order matters: the old tail goes first, then the new blocks and a new tail are
        // appended. Otherwise a tail would be left in the middle of the blocks. The false makes
        // WriteFile() add to the file where the constructor's true started it.
        std::filesystem::resize_file(Path, std::filesystem::file_size(Path) - kTailSize);
        plxwriter::WriteFile(Path, b, false);
        Now = ms;
    }
    // Spikes written so far for each unit, which the tests compare with the overview's spike
    // column. Looking up a unit that has none yet adds it with 0.
    std::map<UnitKey, std::uint64_t> Spikes;

private:
    std::string Path;
    std::uint32_t Now = 0;
    // A fixed seed: the same calls of Until() give the same file on each run, so the exact
    // expectations of the tests hold.
    std::mt19937 Rng {7};
};

// The settings most tests work with, one condition for each strobe. conditionsSortingAndFilters()
// types the same values, names and order into the dialog and compares the outcome with this, so a
// change here needs the same change there.
AnalysisSettings LeftRight()
{
    AnalysisSettings s = TPlxMDIClient::NewAnalysisSettings();
    s.Conditions = {{101, 0, "left", kConditionColors[0]}, {102, 0, "right", kConditionColors[1]}};
    s.Bin = 20;
    s.Pre = 200;
    s.Post = 400;
    return s;
}

// Lets the reading of the file go on through the event loop until it is through. There is no time
// limit here, so reading that didn't come to an end would hold the test in this loop.
void WaitCaughtUp(TPlxApp &app)
{
    while (app.GetRefresh()->IsCatchingUp())
        QCoreApplication::processEvents();
}

// The units of the view's rows, top to bottom.
std::vector<UnitKey> Shown(const TUnitOverviewDock &dock)
{
    // Taken from the view's model and not from dock.Model(), so that the order and the filters on
    // screen are what the tests see.
    std::vector<UnitKey> units;
    const QAbstractItemModel *m = dock.View()->model();
    for (int r = 0; r < m->rowCount(); ++r)
        units.push_back({static_cast<std::int16_t>(m->index(r, TUnitOverviewModel::ColChannel).data().toInt()),
            static_cast<std::int16_t>(m->index(r, TUnitOverviewModel::ColUnit).data().toInt())});
    return units;
}

// The row counts in the view's present order, so the answer changes with sorting and filtering. A
// row outside the view throws from at() rather than giving a wrong unit.
UnitKey UnitAt(const TUnitOverviewDock &dock, int row)
{
    return Shown(dock).at(static_cast<std::size_t>(row));
}

// -1 if the unit is filtered out or has no row. An index made from that row is invalid and its
// data empty.
int RowOf(const TUnitOverviewDock &dock, UnitKey unit)
{
    const std::vector<UnitKey> units = Shown(dock);
    const auto at = std::find(units.begin(), units.end(), unit);
    return at == units.end() ? -1 : static_cast<int>(at - units.begin());
}

// The signal is sent by hand so that what the menu fills in on opening is there without a popup on
// screen. Separators become "-", which lets the tests compare the whole layout as a list of texts.
QStringList MenuTexts(TPlxApp &app)
{
    QMenu *menu = app.menuBar()->actions().at(1)->menu();
    Q_EMIT menu->aboutToShow();
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// In ascending order of channel, as the overview lists them by default. The expected lists below
// are written in this order and compared row by row.
const UnitKey kLeft {2, 1}, kLate {3, 0}, kRight {5, 2}, kQuiet {12, 1};

} // namespace

class tst_UnitOverview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        TPlxApp::InitApplication();
        // No message or warning is expected in these tests. QFAIL returns from the lambda alone:
        // the test is marked as failed but runs on. cleanup() leaves these two answers in place
        // for all tests.
        TestPrompts().AnswerMessage([](const QString &, const QString &text) { QFAIL(qPrintable(text)); });
        TestPrompts().AnswerWarning([](const QString &, const QString &text) { QFAIL(qPrintable(text)); });
    }
    void cleanup()
    {
        // The tests' answers hold references to their local variables, so they must be gone before
        // the next test could call them.
        TestPrompts().AnswerDialog({});
        TestPrompts().AnswerSaveFile({});
        CheckNoWindowLeftOpen();
    }

    // Hidden, the overview reads nothing and the window menu is what it was; shown, it reads
    // everything so far, and a unit comes with its first spike, in its place, the selection kept.
    void hiddenCostsNothingShownRowsComeWithTheirFirstSpike()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("rows.plx"));
        Recording rec(path);
        rec.Until(12000);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.show();
        // Active and not merely exposed, because the Ctrl+U further down is a shortcut and works
        // in the active window.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        app.ReadDataFile(path);
        WaitCaughtUp(app);
        // Two windows, so that the menu has a window list whose place and numbering can be checked
        // around the overview's item.
        app.GetClient()->CreateChild();
        app.GetClient()->CreateChild();
        TUnitOverviewDock *dock = app.GetOverview();
        QVERIFY(dock->isHidden());
        QCOMPARE(dock->Overview().TotalRead(), 0u);
        QCOMPARE(dock->Model()->rowCount(), 0);
        const QStringList texts = MenuTexts(app);
        // The first ten entries are left out of this check; the later compares with `texts` take
        // in the whole menu.
        QCOMPARE(texts.mid(10),
            (QStringList {QStringLiteral("-"), QStringLiteral("ユニット一覧(&U)\tCtrl + U"), QStringLiteral("-"),
                QStringLiteral("&1 Window 0"), QStringLiteral("&2 Window 1")}));
        QVERIFY(!app.OverviewItem()->isChecked());
        rec.Until(14000);
        // A refresh tick called directly, so the test needn't wait for the timer. The file has
        // grown by two seconds, and the hidden overview still must not read them.
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(dock->Overview().TotalRead(), 0u);

        QTest::keySequence(&app, QKeySequence(Qt::CTRL | Qt::Key_U));
        QVERIFY(!dock->isHidden());
        QVERIFY(app.OverviewItem()->isChecked());
        // No tick lies between the key and this check: showing the overview has to read all that
        // the store has read, at once.
        QCOMPARE(dock->Overview().TotalRead(), store.GetTotalRead());
        // Channel 3 is missing, as its unit 0 has no spike in the file yet.
        QCOMPARE(Shown(*dock), (std::vector<UnitKey> {kLeft, kRight, kQuiet}));
        const QAbstractItemModel *m = dock->View()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            QCOMPARE(m->index(r, TUnitOverviewModel::ColSpikes).data().toULongLong(), rec.Spikes[UnitAt(*dock, r)]);
        // The window list is the same with the overview shown.
        QCOMPARE(MenuTexts(app), texts);

        dock->View()->setFocus();
        dock->View()->setCurrentIndex(m->index(RowOf(*dock, kRight), 0));
        // A persistent index moves along when rows are inserted. The right unit is in row 1 now
        // and in row 2 once channel 3 comes in above it; a plain index would still say row 1.
        QPersistentModelIndex before = dock->View()->currentIndex();
        // Watched on the dock's own model. A reset would also end in the right rows, but it would
        // lose the selection, so the test asks for no reset and a single insertion.
        QSignalSpy resets(dock->Model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(dock->Model(), &QAbstractItemModel::rowsInserted);
        rec.Until(16000, true);
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(Shown(*dock), (std::vector<UnitKey> {kLeft, kLate, kRight, kQuiet}));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 1);
        // The first and the last row inserted: both 1, so exactly one row, between channels 2 and
        // 5.
        QCOMPARE(inserts[0][1].toInt(), 1);
        QCOMPARE(inserts[0][2].toInt(), 1);
        QCOMPARE(dock->View()->currentIndex(), QModelIndex(before));
        QCOMPARE(UnitAt(*dock, dock->View()->currentIndex().row()), kRight);
        QCOMPARE(dock->View()->selectionModel()->selectedRows().size(), 1);
        for (int r = 0; r < m->rowCount(); ++r)
            QCOMPARE(m->index(r, TUnitOverviewModel::ColSpikes).data().toULongLong(), rec.Spikes[UnitAt(*dock, r)]);

        // Hidden again by its item: the ticks leave it as it was.
        app.OverviewItem()->trigger();
        QVERIFY(dock->isHidden());
        // The overview has read data by now, so the hidden state is checked against this number
        // and not against 0 as at the start.
        const std::uint32_t read = dock->Overview().TotalRead();
        rec.Until(18000, true);
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(dock->Overview().TotalRead(), read);
        QCOMPARE(MenuTexts(app), texts);
    }

    // The conditions dialog sets the overview's own conditions (channel and unit left alone);
    // then the best condition, sorting with missing values last, and both filters.
    void conditionsSortingAndFilters()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("sort.plx"));
        Recording rec(path);
        rec.Until(30000, true);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(path);
        WaitCaughtUp(app);
        app.OverviewItem()->trigger();
        TUnitOverviewDock *dock = app.GetOverview();

        bool unitFieldsOff = false, applyAllHidden = false;
        // Set before the button is clicked, since the dialog runs inside the click. Any other
        // dialog is rejected, which leaves the two flags false and fails the checks after it.
        TestPrompts().AnswerDialog([&](QDialog &d) {
            auto *dialog = qobject_cast<TAnalysisDialog *>(&d);
            if (!dialog)
                return static_cast<int>(QDialog::Rejected);
            // The overview covers all units, so the dialog must not let one be chosen here.
            unitFieldsOff = !d.findChild<QLineEdit *>(QStringLiteral("channel"))->isEnabled()
                && !d.findChild<QLineEdit *>(QStringLiteral("unit"))->isEnabled();
            applyAllHidden = d.findChild<QPushButton *>(QStringLiteral("applyAll"))->isHidden();
            QTableWidget *conditions = dialog->ConditionTable();
            conditions->item(0, 0)->setText(QStringLiteral("101"));
            conditions->item(0, 2)->setText(QStringLiteral("left"));
            // The table starts with one row; the second has to be added before its cells can be
            // filled.
            d.findChild<QPushButton *>(QStringLiteral("addCondition"))->click();
            conditions->item(1, 0)->setText(QStringLiteral("102"));
            conditions->item(1, 2)->setText(QStringLiteral("right"));
            d.findChild<QLineEdit *>(QStringLiteral("bin"))->setText(QStringLiteral("20"));
            d.findChild<QLineEdit *>(QStringLiteral("pre"))->setText(QStringLiteral("200"));
            d.findChild<QLineEdit *>(QStringLiteral("post"))->setText(QStringLiteral("400"));
            d.findChild<QLineEdit *>(QStringLiteral("baselineFrom"))->setText(QStringLiteral("-200"));
            d.findChild<QPushButton *>(QStringLiteral("ok"))->click();
            return static_cast<int>(QDialog::Accepted);
        });
        dock->findChild<QPushButton *>(QStringLiteral("conditions"))->click();
        QVERIFY(unitFieldsOff);
        QVERIFY(applyAllHidden);
        AnalysisSettings want = LeftRight();
        // Checked in two places: what the dock keeps as its own conditions, and what the overview
        // really calculates with.
        QCOMPARE(dock->OwnSettings(), want);
        QCOMPARE(dock->Overview().Analysis(), std::optional(want));

        const QAbstractItemModel *m = dock->View()->model();
        // Looks the unit's row up on each call, so it stays right after sorting. For a unit
        // filtered out it gives an empty value.
        const auto cell = [&](UnitKey u, int column, int role = Qt::DisplayRole) {
            return m->index(RowOf(*dock, u), column).data(role);
        };
        QCOMPARE(cell(kLeft, TUnitOverviewModel::ColCondition).toString(), QStringLiteral("left"));
        QCOMPARE(cell(kRight, TUnitOverviewModel::ColCondition).toString(), QStringLiteral("right"));
        QCOMPARE(cell(kLeft, TUnitOverviewModel::ColResponsive).toString(), QStringLiteral("✓"));
        QCOMPARE(cell(kQuiet, TUnitOverviewModel::ColResponsive).toString(), QString());
        // 30 seconds make 30 trials, and every other one has the strobe 101.
        QCOMPARE(cell(kLeft, TUnitOverviewModel::ColTrials).toInt(), 15);
        const QString tip = cell(kRight, TUnitOverviewModel::ColChannel, Qt::ToolTipRole).toString();
        QVERIFY2(
            tip.contains(QStringLiteral("left: 15")) && tip.contains(QStringLiteral("right: 15")), qPrintable(tip));
        // SortRole gives the number behind the displayed text. The burst starts 50 ms after the
        // trigger, and with bins of 20 ms that falls into the one from 40 to 60.
        const double latency = cell(kLeft, TUnitOverviewModel::ColLatency, TUnitOverviewModel::SortRole).toDouble();
        QVERIFY2(latency >= 40 && latency <= 60, qPrintable(QString::number(latency)));

        // By spikes, both ways; by latency, the units without one last both ways.
        const auto column = [&](int c) {
            std::vector<double> v;
            for (int r = 0; r < m->rowCount(); ++r)
                v.push_back(m->index(r, c).data(TUnitOverviewModel::SortRole).toDouble());
            return v;
        };
        dock->View()->sortByColumn(TUnitOverviewModel::ColSpikes, Qt::DescendingOrder);
        std::vector<double> spikes = column(TUnitOverviewModel::ColSpikes);
        QVERIFY(std::is_sorted(spikes.rbegin(), spikes.rend()));
        // Equal numbers would count as sorted in either order, so the ends must differ for the
        // check to mean something.
        QVERIFY(spikes.front() > spikes.back());
        dock->View()->sortByColumn(TUnitOverviewModel::ColSpikes, Qt::AscendingOrder);
        spikes = column(TUnitOverviewModel::ColSpikes);
        QVERIFY(std::is_sorted(spikes.begin(), spikes.end()));
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            dock->View()->sortByColumn(TUnitOverviewModel::ColLatency, order);
            const std::vector<UnitKey> units = Shown(*dock);
            // The two units that answer have a latency and take the first two rows in both orders.
            // A plain reversal of the ascending order would bring the empty ones to the top.
            QCOMPARE(std::set<UnitKey>(units.begin(), units.begin() + 2), (std::set<UnitKey> {kLeft, kRight}));
            QVERIFY(!m->index(2, TUnitOverviewModel::ColLatency).data(TUnitOverviewModel::SortRole).isValid());
            QVERIFY(!m->index(3, TUnitOverviewModel::ColLatency).data(TUnitOverviewModel::SortRole).isValid());
            // The bursts start at 50 and 100 ms, so the two latencies differ and the comparison is
            // true for ascending and false for descending order.
            QCOMPARE(m->index(0, TUnitOverviewModel::ColLatency).data(TUnitOverviewModel::SortRole).toDouble()
                    < m->index(1, TUnitOverviewModel::ColLatency).data(TUnitOverviewModel::SortRole).toDouble(),
                order == Qt::AscendingOrder);
        }
        dock->View()->sortByColumn(TUnitOverviewModel::ColChannel, Qt::AscendingOrder);

        // The filters by typing and by the check box, through the keyboard.
        const auto sorted = [&] {
            // The filter checks ask which units are left, not in what order.
            std::vector<UnitKey> units = Shown(*dock);
            std::sort(units.begin(), units.end());
            return units;
        };
        dock->ResponsiveOnly()->setChecked(true);
        QCOMPARE(sorted(), (std::vector<UnitKey> {kLeft, kRight}));
        dock->ResponsiveOnly()->setChecked(false);
        struct Case {
            const char *text;
            std::vector<UnitKey> units;
        };
        // Commas and blanks both separate, and a range takes in what lies between its ends. "12"
        // must find channel 12 and not channel 2. "6-7" is a good list that no unit is on, so it
        // empties the view, while an empty text shows all.
        const Case cases[] = {
            {"1-4", {kLeft, kLate}},
            {"12", {kQuiet}},
            {" 3, 5 12", {kLate, kRight, kQuiet}},
            {"2-x", {kLeft}}, // not a list: the filter of what was typed before, "2", stays
            {"", {kLeft, kLate, kRight, kQuiet}},
            {"6-7", {}},
        };
        for (const Case &c : cases) {
            dock->ChannelFilter()->setFocus();
            // Emptied and typed key by key, so the filter runs on each unfinished text as well:
            // "1-4" passes through "1" and "1-". Setting the whole text at once would skip those
            // states.
            dock->ChannelFilter()->selectAll();
            QTest::keyClick(dock->ChannelFilter(), Qt::Key_Backspace);
            QTest::keyClicks(dock->ChannelFilter(), QString::fromUtf8(c.text));
            QVERIFY2(sorted() == c.units, c.text);
        }
        dock->ChannelFilter()->clear();

        // p and q of the row's best condition, three digits, the smallest as a bound; sorted by
        // q through the header both ways; only the units with a significant condition.
        for (const UnitRow &row : dock->Overview().Rows()) {
            // The columns show one condition of the row, picked by ShownCondition(). at() throws
            // if there is none, instead of reading outside the list.
            const AnalysisSummary &best
                = row.Conditions.at(static_cast<std::size_t>(TUnitOverviewModel::ShownCondition(row)));
            const std::pair<int, std::optional<double>> columns[] = {{TUnitOverviewModel::ColP, best.PValue},
                {TUnitOverviewModel::ColQ, best.QValue}, {TUnitOverviewModel::ColQLive, best.QLive}};
            // The onset beside the threshold latency, as the unit's own analysis gives it.
            const QVariant onset = cell(row.Unit, TUnitOverviewModel::ColOnset, TUnitOverviewModel::SortRole);
            // An onset that was not found must be an invalid value and not 0: a 0 would be sorted
            // as the earliest of all.
            QCOMPARE(onset.isValid(), best.OnsetMs.has_value());
            if (best.OnsetMs)
                QCOMPARE(onset.toDouble(), static_cast<double>(*best.OnsetMs));
            for (const auto &[col, value] : columns) {
                QVERIFY(value); // every unit has spikes in its baselines here
                QCOMPARE(cell(row.Unit, col, TUnitOverviewModel::SortRole).toDouble(), *value);
                const QString shown = cell(row.Unit, col).toString();
                if (*value < 0.001) {
                    QCOMPARE(shown, QStringLiteral("< 0.001"));
                } else {
                    // One digit, a point and decimals: this keeps out the exponent form that small
                    // numbers can turn into.
                    QVERIFY2(
                        QRegularExpression(QStringLiteral("^\\d\\.\\d+$")).match(shown).hasMatch(), qPrintable(shown));
                    // Three significant digits, but at least two decimals. 0.0234 has the
                    // logarithm -1.63, rounded down to -2, which gives 2 + 2 = 4 decimals and
                    // "0.0234"; 0.5 gives three and "0.500"; 1 gives two and "1.00".
                    QCOMPARE(shown,
                        QString::number(
                            *value, 'f', std::max(2, 2 - static_cast<int>(std::floor(std::log10(*value))))));
                }
            }
        }
        QCOMPARE(cell(kLeft, TUnitOverviewModel::ColP).toString(), QStringLiteral("< 0.001"));
        QVERIFY(
            cell(kLeft, TUnitOverviewModel::ColChannel, Qt::ToolTipRole).toString().contains(QStringLiteral(", 有意")));
        QHeaderView *header = dock->View()->horizontalHeader();
        const auto clickHeader = [&](int col) {
            // The column may be scrolled out of the view, and a click at its position would then
            // miss the header's visible part.
            dock->View()->scrollTo(m->index(0, col));
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2));
        };
        for (const int sortedBy : {TUnitOverviewModel::ColQ, TUnitOverviewModel::ColQLive})
            for (int click = 0; click < 2; ++click) {
                // Two clicks on the same column give both orders. Which comes first is not laid
                // down: the list is turned round when the indicator says descending.
                clickHeader(sortedBy);
                QCOMPARE(header->sortIndicatorSection(), sortedBy);
                std::vector<double> q = column(sortedBy);
                if (header->sortIndicatorOrder() == Qt::DescendingOrder)
                    std::reverse(q.begin(), q.end());
                QVERIFY(std::is_sorted(q.begin(), q.end()));
                QVERIFY(q.front() < q.back());
            }
        dock->View()->sortByColumn(TUnitOverviewModel::ColChannel, Qt::AscendingOrder);
        // Collected from the overview itself and first compared with the two units that answer, so
        // the filter below is held to a list that has been checked.
        std::vector<UnitKey> significant;
        for (const UnitRow &row : dock->Overview().Rows())
            if (TUnitOverviewModel::Significant(row))
                significant.push_back(row.Unit);
        QCOMPARE(significant, (std::vector<UnitKey> {kLeft, kRight}));
        QTest::mouseClick(dock->SignificantOnly(), Qt::LeftButton);
        // A click can miss the box, so its state is checked before the filter's result.
        QVERIFY(dock->SignificantOnly()->isChecked());
        QCOMPARE(sorted(), significant);
        dock->SignificantOnly()->setChecked(false);
        QCOMPARE(sorted(), (std::vector<UnitKey> {kLeft, kLate, kRight, kQuiet}));

        // The filters hold at the next refresh too.
        dock->ResponsiveOnly()->setChecked(true);
        // Two more seconds bring new spikes and trials for all units. The refresh must not let the
        // filtered rows back in.
        rec.Until(32000, true);
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(sorted(), (std::vector<UnitKey> {kLeft, kRight}));
    }

    // Enter and a double-click open a viewer window on the row's unit and best condition; the
    // selected rows open analysis windows with the overview's settings, tiled.
    void rowsOpenWindows()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("open.plx"));
        Recording rec(path);
        rec.Until(30000, true);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        app.resize(1200, 800);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(path);
        WaitCaughtUp(app);
        TUnitOverviewDock *dock = app.GetOverview();
        // Set while the overview is still hidden; they take effect when it is shown on the next
        // line.
        dock->SetOwnSettings(LeftRight());
        app.OverviewItem()->trigger();
        QTableView *view = dock->View();
        const QAbstractItemModel *m = view->model();

        view->setFocus();
        view->setCurrentIndex(m->index(0, 0));
        // Two steps down from row 0, past channel 3, to the right unit in row 2.
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(UnitAt(*dock, view->currentIndex().row()), kRight);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(app.GetClient()->ViewerWindows().size(), 1);
        TViewerWindow *v = app.GetClient()->ViewerWindows().back();
        QCOMPARE(v->GetViewer().GetChannel(), 5);
        QCOMPARE(v->GetViewer().GetUnit(), 2);
        // The right unit answers 102, so that condition is its best one and becomes the window's
        // trigger. The bin comes from the defaults for new windows and not from the overview's
        // settings.
        QCOMPARE(v->GetViewer().Param().Event, 102u);
        QCOMPARE(v->GetViewer().Param().EventMask, 0u);
        QCOMPARE(v->GetViewer().Param().Bin, kNewWindowParam.Bin);

        // Whichever condition the quiet unit's max z is largest in triggers its window.
        int best = -1;
        for (const UnitRow &row : dock->Overview().Rows())
            if (row.Unit == kQuiet)
                best = row.Best;
        QVERIFY(best >= 0);
        const QRect quiet = view->visualRect(m->index(RowOf(*dock, kQuiet), 1));
        // QTest's double-click alone presses no button first, as a real one does.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, quiet.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, quiet.center());
        // One window more than before: the single click must not have opened another.
        QCOMPARE(app.GetClient()->ViewerWindows().size(), 2);
        v = app.GetClient()->ViewerWindows().back();
        QCOMPARE(v->GetViewer().GetChannel(), 12);
        QCOMPARE(v->GetViewer().GetUnit(), 1);
        QCOMPARE(v->GetViewer().Param().Event, LeftRight().Conditions[static_cast<std::size_t>(best)].Value);
        QCOMPARE(v->GetViewer().Param().EventMask, 0u);

        // Two rows with Shift+Down, then the button.
        view->setFocus();
        // Back to row 0, which also drops the earlier selection. Shift+Down then extends it to row
        // 1, the units of channels 2 and 3.
        view->setCurrentIndex(m->index(0, 0));
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
        dock->findChild<QPushButton *>(QStringLiteral("openAnalysisButton"))->click();
        // Made a slice at a time, then tiled.
        QTRY_VERIFY(!app.GetSession().Counts().IsCounting());
        const QList<TAnalysisWindow *> analysis = app.GetClient()->AnalysisWindows();
        QCOMPARE(analysis.size(), 2);
        // The windows come in the order of the selected rows. They take over all of the overview's
        // settings apart from the channel and the unit, which are the row's.
        for (int i = 0; i < 2; ++i) {
            AnalysisSettings want = LeftRight();
            want.Channel = UnitAt(*dock, i).Channel;
            want.Unit = UnitAt(*dock, i).Unit;
            QCOMPARE(analysis[i]->Settings(), want);
        }
        // Tiled: four windows in a 2 x 2 grid from the area's corner, none overlapping; a column
        // is widened past its share where an analysis window's table needs it (the area scrolls).
        QList<QMdiSubWindow *> all = app.GetClient()->subWindowList();
        // Two viewer windows from before and two analysis windows: tiling arranges all of them,
        // not just the new ones.
        QCOMPARE(all.size(), 4);
        const QRect area = app.GetClient()->viewport()->rect();
        for (QMdiSubWindow *a : all) {
            // Half of the area, less one pixel for rounding.
            QVERIFY(a->width() >= area.width() / 2 - 1);
            QVERIFY(a->x() >= 0 && a->y() >= 0);
            for (QMdiSubWindow *b : all)
                QVERIFY(a == b || !a->geometry().intersects(b->geometry()));
        }
        // The context menu's command opens them too.
        view->selectionModel()->select(
            m->index(RowOf(*dock, kQuiet), 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The action is triggered directly, without the menu on screen. It works on the selection,
        // which is the quiet unit's row alone.
        view->findChild<QAction *>(QStringLiteral("openAnalysis"))->trigger();
        QTRY_COMPARE(app.GetClient()->AnalysisWindows().size(), 3);
        QCOMPARE(app.GetClient()->AnalysisWindows().back()->Settings().Channel, 12);
    }

    // Following an analysis window: its settings, changes to them, its closing; the workspace
    // keeps the choice; one without a changed overview has no extension; a new file starts over.
    void followsAWindowAndTheWorkspaceKeepsIt()
    {
        TPlxData store;
        const QString path = Dir.filePath(QStringLiteral("follow.plx"));
        Recording rec(path);
        rec.Until(20000, true);
        const QString plain = Dir.filePath(QStringLiteral("plain.plxws"));
        const QString kept = Dir.filePath(QStringLiteral("kept.plxws"));
        // Outside both blocks, because the second application is compared with what the first one
        // saved. The block's end destroys the first application, so the second starts without its
        // windows and shares only the store.
        std::optional<OverviewState> saved;
        {
            TPlxApp app(store);
            CountAtOnce(app.GetSession().Counts());
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            app.ReadDataFile(path);
            WaitCaughtUp(app);
            app.GetClient()->CreateChild();
            TestPrompts().AnswerSaveFile([&](const QString &) { return plain; });
            app.CmSaveWorkspace();
            QFile file(plain);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A hidden overview with unchanged settings must leave no trace in the workspace file.
            // The same file serves at the end to set the overview back.
            QVERIFY(!file.readAll().contains("RSCPEXT1"));

            TUnitOverviewDock *dock = app.GetOverview();
            app.OverviewItem()->trigger();
            AnalysisSettings own = LeftRight();
            // Made to differ from `other` in the number of conditions, the bin and more, so the
            // checks can tell whether the overview follows the window or uses its own settings.
            own.Conditions.pop_back();
            own.ResponseFrom = 40;
            own.ResponseTo = 200;
            own.Alpha = 0.2;
            dock->SetOwnSettings(own);
            AnalysisSettings other = LeftRight();
            other.Channel = 5;
            other.Bin = 10;
            // A window that isn't followed, so that picking the right one is tested. With the
            // overview's own conditions at index 0, the followed window is at index 2.
            app.GetClient()->CreateAnalysis(TPlxMDIClient::NewAnalysisSettings());
            TAnalysisWindow *followed = app.GetClient()->CreateAnalysis(other);
            QComboBox *box = dock->SourceBox();
            box->showPopup();
            box->hidePopup();
            QCOMPARE(box->count(), 3);
            QCOMPARE(box->itemText(2), QStringLiteral("ch5 ユニット 1 の応答"));
            box->setCurrentIndex(2);
            // setCurrentIndex() does not send activated(), which Qt keeps for a choice by the
            // user, so the test sends it.
            Q_EMIT box->activated(2);
            QCOMPARE(dock->Source(), followed);
            AnalysisSettings want = other;
            // The window is on channel 5, but the overview covers all units and takes no channel
            // from it: its settings keep the 1.
            want.Channel = 1;
            QCOMPARE(dock->Overview().Analysis(), std::optional(want));
            QCOMPARE(dock->Overview().Rows().front().Conditions.size(), std::size_t {2});
            // The window's new settings reach the overview at the next refresh.
            other.Conditions.pop_back();
            followed->SetSettings(other, followed->Look());
            rec.Until(22000, true);
            app.GetRefresh()->EvTimer(0);
            QCOMPARE(dock->Overview().Analysis()->Conditions.size(), std::size_t {1});

            app.addDockWidget(Qt::LeftDockWidgetArea, dock);
            TestPrompts().AnswerSaveFile([&](const QString &) { return kept; });
            app.CmSaveWorkspace();
            saved = app.DescribeOverview();
            QVERIFY(saved);
            // The followed window is kept by its title, since a pointer would mean nothing to the
            // next run. The overview's own settings are kept beside it, although they are not in
            // use while it follows.
            QCOMPARE(saved->Source, std::string("ch5 ユニット 1 の応答"));
            QCOMPARE(saved->Dock, OverviewState::Area::Left);
            QVERIFY(saved->Shown);
            QCOMPARE(saved->Settings, std::optional(own));

            // Closed, the window leaves the overview on its own conditions.
            followed->close();
            // Closing leaves the deletion to a posted event. It is delivered here so that the
            // window is really gone when the next tick looks at it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            rec.Until(24000, true);
            app.GetRefresh()->EvTimer(0);
            QVERIFY(!dock->Source());
            QCOMPARE(box->currentIndex(), 0);
            QCOMPARE(dock->Overview().Analysis(), std::optional(own));
        }
        {
            TPlxApp app(store);
            CountAtOnce(app.GetSession().Counts());
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            app.ReadDataFile(path);
            WaitCaughtUp(app);
            QVERIFY(app.ReadWorkspace(kept));
            TUnitOverviewDock *dock = app.GetOverview();
            QVERIFY(!dock->isHidden());
            QCOMPARE(app.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
            // The workspace has opened its windows again, and the saved title has led the overview
            // back to the right one. It is a new window, so the test goes by title and not by
            // pointer.
            QVERIFY(dock->Source());
            QCOMPARE(dock->Source()->windowTitle(), QStringLiteral("ch5 ユニット 1 の応答"));
            QCOMPARE(dock->OwnSettings(), *saved->Settings);
            std::optional<OverviewState> again = app.DescribeOverview();
            QVERIFY(again);
            // The size depends on how the new main window lays out its docks, so it is left out of
            // the compare.
            again->W = saved->W;
            again->H = saved->H;
            QCOMPARE(*again, *saved);
            QCOMPARE(dock->Overview().TotalRead(), store.GetTotalRead());

            // A workspace without one sets the overview back as new.
            QVERIFY(app.ReadWorkspace(plain));
            // Not merely left alone: the overview was shown and following a window until this
            // workspace was read.
            QVERIFY(dock->isHidden());
            QVERIFY(!app.DescribeOverview());

            // Another file: the overview starts over on its units alone.
            app.OverviewItem()->trigger();
            // There must be rows of the old file to begin with, or the check after the new file
            // would prove less.
            QVERIFY(!dock->Overview().Rows().empty());
            const QString other = Dir.filePath(QStringLiteral("other.plx"));
            {
                std::vector<unsigned char> b;
                plxwriter::AppendFileHeader(b, plxwriter::MakeHeader(40000));
                // A spike every 7 ms from 1 to 1996, 286 in all, on a channel and unit that the
                // first recording doesn't have. A row left over from that one would show up in the
                // compare below.
                for (std::uint64_t t = 1; t < 2000; t += 7)
                    plxwriter::AppendBlock(b, plxwriter::Spike(t * kTicksPerMs, 40, 3));
                AppendTail(b);
                plxwriter::WriteFile(other.toStdString(), b, true);
            }
            app.ReadDataFile(other);
            WaitCaughtUp(app);
            QCOMPARE(Shown(*dock), (std::vector<UnitKey> {{40, 3}}));
        }
    }

private:
    // Shared by the tests, so each gives its files names of their own. The folder goes with the
    // test object, after the last test.
    QTemporaryDir Dir;
};

QTEST_MAIN(tst_UnitOverview)
#include "tst_unitoverview.moc"
