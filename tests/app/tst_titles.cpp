// The captions as the X server has them. On its way there Qt may add to a caption (the
// application's display name) or fill an empty one (the application's name), so they are read
// back from the server rather than from the widgets.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "dataproc.h"
#include "errorreport.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxwriter.h"
#include "testprompts.h"
#include "viewerwin.h"

namespace {

// A failure comes back as a text of its own instead of an empty string, so the compare in the test
// fails and prints what xdotool said.
QString ServerCaption(const QWidget *w)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(w->winId())});
    if (!xdotool.waitForFinished(5000) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return QStringLiteral("<xdotool failed: %1>").arg(QString::fromLocal8Bit(xdotool.readAllStandardError()));
    QString name = QString::fromUtf8(xdotool.readAllStandardOutput());
    // One line end is taken off and nothing more: trimming the text would turn the blank that
    // stands for an empty caption into nothing.
    if (name.endsWith(QLatin1Char('\n')))
        name.chop(1);
    return name;
}

// The server's caption once it reads `expected`, or the last one seen after five seconds.
QString SettledCaption(QWidget *w, const QString &expected)
{
    QElapsedTimer clock;
    clock.start();
    QString shown;
    // Events are processed before each reading, as a title set on the widget may still have to go
    // out to the server. The clock is looked at between readings, so a slow xdotool can stretch
    // the five seconds.
    do {
        QCoreApplication::processEvents();
        shown = ServerCaption(w);
    } while (shown != expected && clock.elapsed() < 5000);
    return shown;
}

// One spike is enough, since mainWindow() looks at the path in the caption and not at the data.
QString WriteRecording(const QTemporaryDir &dir)
{
    std::vector<unsigned char> bytes;
    plxwriter::AppendFileHeader(bytes, plxwriter::MakeHeader(40000));
    plxwriter::AppendBlock(bytes, plxwriter::Spike(40000, 1, 1));
    plxwriter::AppendBlock(bytes, plxwriter::Slow(0, 0, 92)); // keeps the spike clear of the end margin
    const QString path = dir.filePath(QStringLiteral("rec.plx"));
    plxwriter::WriteFile(path.toStdString(), bytes, true);
    return path;
}

} // namespace

class tst_Titles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // With another platform plugin xdotool would not find the windows on the X server. A
        // failure here keeps the tests from running.
        QVERIFY(Dir.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        TPlxApp::InitApplication(); // as the program starts
    }

    // Runs after each row of dialogs() too, so the answers set for one command don't reach the
    // next.
    void cleanup()
    {
        TestPrompts().AnswerPrint({});
        TestPrompts().AnswerError({});
        CheckNoWindowLeftOpen();
    }

    void mainWindow()
    {
        // Declared before the application that works on it, and so destroyed after it.
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(SettledCaption(&app, QStringLiteral("Rasterscope")), QStringLiteral("Rasterscope"));
        const QString path = WriteRecording(Dir);
        app.ReadDataFile(path);
        const QString withFile = QStringLiteral("Rasterscope : ") + path;
        QCOMPARE(SettledCaption(&app, withFile), withFile);
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("caption"); // as the program sets it; " " is shown for an empty one
        QTest::newRow("display parameters") << QStringLiteral("param") << QStringLiteral("表示設定");
        QTest::newRow("channel: empty caption") << QStringLiteral("channel") << QString();
        QTest::newRow("window title") << QStringLiteral("title") << QStringLiteral("title");
        QTest::newRow("status report") << QStringLiteral("status") << QStringLiteral("Status Report");
        QTest::newRow("about") << QStringLiteral("about") << QStringLiteral("本プログラムについて");
        QTest::newRow("help contents") << QStringLiteral("help") << QStringLiteral("目次");
        QTest::newRow("print failure") << QStringLiteral("print") << QStringLiteral("Error");
    }

    void dialogs()
    {
        TPlxData store;
        QFETCH(QString, command);
        QFETCH(QString, caption);
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TViewerWindow *w = app.GetClient()->CreateChild();
        QVERIFY(w);
        // The folder does not exist, so the PDF can't be written and CmPrint() comes to its error
        // box.
        TestPrompts().AnswerPrint(
            [this](const QString &) { return Dir.filePath(QStringLiteral("no folder/out.pdf")); });
        TestPrompts().AnswerError([](const QString &) { return true; });

        // An empty caption reaches the server as a blank: Qt would put the program's name there.
        const QString expected = caption.isEmpty() ? QStringLiteral(" ") : caption;
        // The command below opens a modal dialog and returns once it is closed, so reading and
        // closing are left to a timer that is started first and fires in the dialog's own event
        // loop.
        bool opened = false;
        QString own, shown;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Stopped first: the waits below process events, and another timeout would enter this
            // function again for the same dialog.
            poll.stop();
            opened = true;
            own = modal->windowTitle();
            // If the window isn't exposed, `shown` stays empty and the last compare fails, as
            // `expected` is at least a blank. A QVERIFY here would leave the dialog open and the
            // command waiting.
            if (QTest::qWaitForWindowExposed(modal))
                shown = SettledCaption(modal, expected);
            modal->close();
        });
        poll.start();
        if (command == QLatin1String("param"))
            w->CmChangeParam();
        else if (command == QLatin1String("channel"))
            w->CmSetChannel();
        else if (command == QLatin1String("title"))
            w->CmSetTitle();
        else if (command == QLatin1String("status"))
            w->CmGetStatus();
        else if (command == QLatin1String("about"))
            app.About();
        else if (command == QLatin1String("help"))
            app.CmHelpContents();
        else if (command == QLatin1String("print")) {
            // The failed print makes Qt warn. The test counts on it: without this message it would
            // fail.
            QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
            app.CmPrint();
        }
        QVERIFY(opened);
        QCOMPARE(own, caption);
        QCOMPARE(shown, expected);
    }

private:
    QTemporaryDir Dir;
};

QTEST_MAIN(tst_Titles)
#include "tst_titles.moc"
