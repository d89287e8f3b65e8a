// rasterscope's File > Export to NWB against plxnwb --until-record of the same records, settings
// and metadata: the same file but for its identifier, creation date and object ids; the dialog
// remembered, a bad value refused in place, and Esc writing nothing.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "countqueue.h"
#include "dataproc.h"
#include "leftopen.h"
#include "plxapp.h"
#include "plxwriter.h"
#include "refreshcycle.h"
#include "session.h"
#include "simulation.h"
#include "testprompts.h"
#include "unitoverviewdock.h"

namespace {

// The seed is fixed, so the name alone keeps the recordings apart. It matters for the tests too:
// the dialog proposes it, without its extension, as the session id.
QString Simulated(const QTemporaryDir &dir, const QString &name, double seconds, int channels)
{
    SimConfig config;
    config.Seed = 9;
    config.Channels = channels;
    Simulation sim(config);
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(seconds * 1000.0), bytes);
    const QString path = dir.filePath(name);
    plxwriter::WriteFile(path.toStdString(), bytes, true);
    return path;
}

// The shell on screen with the recording read; false when it never came on screen.
bool ShowReading(TPlxApp &app, const QString &path)
{
    app.show();
    if (!QTest::qWaitForWindowExposed(&app))
        return false;
    app.ReadDataFile(path);
    // The recording is read in turns of the event loop, so events are processed here until the
    // window has caught up; the tests then see a settled record count.
    while (app.GetRefresh()->IsCatchingUp())
        QCoreApplication::processEvents();
    return true;
}

// Looks a field up by its object name. findChild gives null for an unknown name and the callers
// use the result at once, so the names here must match those the dialog sets.
QLineEdit *Edit(QDialog &d, const char *name)
{
    return d.findChild<QLineEdit *>(QLatin1String(name));
}

// A Status of -1 stands for a program that has not run or did not exit normally.
struct Run {
    int Status = -1;
    QString Out;
};

// Runs a program to its end, for at most two minutes. A crash becomes -1, so a test for 0 fails;
// the output holds standard output first and then standard error, for the failure message.
Run Start(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// The same settings are spelled out as plxnwb's options in the first test (100/0:left, 101/0, bin
// 20, pre 200, post 400); a change here needs the same change there.
AnalysisSettings LeftRight()
{
    AnalysisSettings s;
    s.Conditions = {{100, 0, "left", 0}, {101, 0, "", 0}};
    s.Bin = 20;
    s.Pre = 200;
    s.Post = 400;
    return s;
}

} // namespace

// The tests run in the order they are declared and share Dir with its settings, and the second
// relies on that: it expects the dialog to show what the first one entered.
class tst_NwbExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        // Set before any window exists, as setPath acts only on QSettings objects created later.
        // The user's own settings are thus neither read nor changed, and the first test starts
        // from none.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath(QStringLiteral("settings")));
        TPlxApp::InitApplication();
        // These two answers stay for the whole run and only collect texts, which cleanup empties;
        // the answers for the dialog and the file name are set by each test.
        TestPrompts().AnswerMessage([this](const QString &, const QString &text) { Messages << text; });
        TestPrompts().AnswerWarning([this](const QString &, const QString &text) { Warnings << text; });
    }
    void cleanup()
    {
        // The answers capture local variables of the test by reference, and those are gone once it
        // returns, so the answers are dropped here, also after a failed check.
        TestPrompts().AnswerDialog({});
        TestPrompts().AnswerSaveFile({});
        Messages.clear();
        Warnings.clear();
        CheckNoWindowLeftOpen();
    }

    // The records read, with the overview's conditions and settings: plxnwb --until-record's file.
    void theFileEqualsPlxnwbs()
    {
        const QString path = Simulated(Dir, QStringLiteral("session7.plx"), 60, 2);
        const QString out = Dir.filePath(QStringLiteral("window.nwb"));
        TPlxData store;
        TPlxApp app(store);
        QVERIFY(ShowReading(app, path));
        app.GetOverview()->SetOwnSettings(LeftRight());
        QString sessionId;
        // Plays the user while CmExportNwb has the dialog open. The session id is read before
        // anything is typed, to see what the dialog proposes.
        TestPrompts().AnswerDialog([&](QDialog &d) {
            sessionId = Edit(d, "sessionId")->text();
            Edit(d, "subjectId")->setText(QStringLiteral("M1"));
            Edit(d, "species")->setText(QStringLiteral("Macaca mulatta"));
            d.findChild<QComboBox *>(QStringLiteral("sex"))->setCurrentText(QStringLiteral("F"));
            Edit(d, "experimenters")->setText(QStringLiteral("Ito; Sato"));
            Edit(d, "lab")->setText(QStringLiteral("Vision"));
            Edit(d, "timezone")->setText(QStringLiteral("+09:00"));
            // A bad age keeps the dialog open with a warning; a good one closes it.
            Edit(d, "age")->setText(QStringLiteral("90 days"));
            d.accept();
            // If the bad age was accepted, or did not give exactly one warning, the dialog is
            // rejected, so no file is written and the checks below fail.
            if (d.result() == QDialog::Accepted || Warnings.size() != 1)
                return static_cast<int>(QDialog::Rejected);
            Edit(d, "age")->setText(QStringLiteral("P90D"));
            d.accept();
            return d.result();
        });
        TestPrompts().AnswerSaveFile([&out](const QString &) { return out; });
        // The count becomes plxnwb's --until-record, so both programs take the same records.
        const std::uint32_t records = store.GetTotalRead();
        app.CmExportNwb();
        // The export goes on after CmExportNwb returns, so the file can be looked at only once
        // this turns false.
        QTRY_VERIFY_WITH_TIMEOUT(!app.IsExportingNwb(), 30000);
        QCOMPARE(Messages, QStringList());
        QCOMPARE(sessionId, QStringLiteral("session7"));
        // value(0) gives an empty string when there was no warning, so the check fails instead of
        // reading past the list.
        QVERIFY(Warnings.value(0).contains(QStringLiteral("ISO 8601")));
        QVERIFY(QFile::exists(out));

        const QString theirs = Dir.filePath(QStringLiteral("plxnwb.nwb"));
        // The options repeat the dialog's fields one for one; "Ito; Sato" in its single field
        // corresponds to two --experimenter options.
        const Run tool = Start(QStringLiteral(PLXNWB_BINARY),
            {path, QStringLiteral("--out"), theirs, QStringLiteral("--until-record"), QString::number(records),
                QStringLiteral("--cond"), QStringLiteral("100/0:left"), QStringLiteral("--cond"),
                QStringLiteral("101/0"), QStringLiteral("--bin-ms"), QStringLiteral("20"), QStringLiteral("--pre-ms"),
                QStringLiteral("200"), QStringLiteral("--post-ms"), QStringLiteral("400"),
                QStringLiteral("--subject-id"), QStringLiteral("M1"), QStringLiteral("--species"),
                QStringLiteral("Macaca mulatta"), QStringLiteral("--sex"), QStringLiteral("F"), QStringLiteral("--age"),
                QStringLiteral("P90D"), QStringLiteral("--experimenter"), QStringLiteral("Ito"),
                QStringLiteral("--experimenter"), QStringLiteral("Sato"), QStringLiteral("--lab"),
                QStringLiteral("Vision"), QStringLiteral("--timezone"), QStringLiteral("+09:00"),
                QStringLiteral("--session-id"), QStringLiteral("session7")});
        QVERIFY2(tool.Status == 0, qPrintable(tool.Out));
        // A comparison byte by byte would fail on the identifier, the creation date and the object
        // ids, so a script compares the two files.
        const Run same = Start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(NWB_SAME), out, theirs});
        QVERIFY2(same.Status == 0, qPrintable(same.Out));
        const Run valid = Start(QStringLiteral(NWB_VALIDATE), {out});
        QVERIFY2(valid.Status == 0 && valid.Out.contains(QStringLiteral("0 error(s)")), qPrintable(valid.Out));
    }

    // The dialog as it was left, the session id the recording's name; Esc while the records are
    // counted writes nothing.
    void escWritesNothing()
    {
        const QString path = Simulated(Dir, QStringLiteral("long.plx"), 1500, 8);
        const QString out = Dir.filePath(QStringLiteral("dropped.nwb"));
        TPlxData store;
        TPlxApp app(store);
        QVERIFY(ShowReading(app, path));
        // More than 3 * 65536 = 196608 records, so that the export is still under way when Esc is
        // pressed.
        QVERIFY2(store.GetTotalRead() > 3 * (1u << 16), "several steps of the export");
        QStringList shown;
        // Nothing is typed: the fields are noted as they open and accepted. The sex is added last,
        // which is why F ends the expected list.
        TestPrompts().AnswerDialog([&](QDialog &d) {
            for (const char *name : {"subjectId", "species", "age", "experimenters", "lab", "timezone", "sessionId"})
                shown << Edit(d, name)->text();
            shown << d.findChild<QComboBox *>(QStringLiteral("sex"))->currentText();
            d.accept();
            return d.result();
        });
        TestPrompts().AnswerSaveFile([&out](const QString &) { return out; });
        TCountQueue &counts = app.GetSession().Counts();
        counts.SetSliceMs(0); // one step a turn of the event loop
        app.CmExportNwb();
        // All but the session id come from the first test; that one follows the new file's name,
        // long, and not the session7 of before.
        QCOMPARE(shown,
            QStringList({QStringLiteral("M1"), QStringLiteral("Macaca mulatta"), QStringLiteral("P90D"),
                QStringLiteral("Ito; Sato"), QStringLiteral("Vision"), QStringLiteral("+09:00"), QStringLiteral("long"),
                QStringLiteral("F")}));
        // Without this check, an export that had already ended would make the key press prove
        // nothing.
        QVERIFY(app.IsExportingNwb());
        QTest::keyClick(&app, Qt::Key_Escape);
        QTRY_VERIFY(!app.IsExportingNwb());
        // Dropping the export is the user's own choice, so no message may appear.
        QCOMPARE(Messages, QStringList());
        // The files of the first test may still be in Dir, so the list need not be empty. The
        // patterns also match hidden names and longer endings, to find a partial file left beside
        // the target.
        const QStringList left
            = QDir(Dir.path())
                  .entryList({QStringLiteral("*.nwb*"), QStringLiteral(".*.nwb*")}, QDir::Files | QDir::Hidden);
        QVERIFY2(!left.contains(QStringLiteral("dropped.nwb")), qPrintable(left.join(QLatin1Char(' '))));
        // Filters by the bare name, so a leftover with something before or after dropped.nwb is
        // caught as well.
        QCOMPARE(left.filter(QStringLiteral("dropped")), QStringList());
    }

private:
    // One directory for all tests, removed with the test object; it holds the settings, the
    // recordings and the exported files.
    QTemporaryDir Dir;
    QStringList Messages, Warnings;
};

// Supplies main with the application object the windows need. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_NwbExport)
#include "tst_nwbexport.moc"
