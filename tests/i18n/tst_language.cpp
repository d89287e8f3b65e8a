// The interface in both languages: without a catalogue the programs show the texts their sources
// hold, with the English one every menu, dialog and box speaks English, each label keeping its
// mnemonic (unique where it is chosen from) and fitting the room its dialog template gives it;
// with the Japanese one no English is left, the messages of the layers without Qt included.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "analysisdialog.h"
#include "analysiswin.h"
#include "countslices.h"
#include "dataproc.h"
#include "dialogs.h"
#include "errorreport.h"
#include "language.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "pictureoptions.h"
#include "plexon.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "recordingdc.h"
#include "refreshcycle.h"
#include "session.h"
#include "testprompts.h"
#include "unitoverviewdock.h"
#include "viewerwin.h"
#include "viewoptions.h"
#include "workspacefile.h"

namespace {

// Each menu text in the sources and in English, in menu order. A title starts a menu; keys
// stay as the menus write them in both languages.
struct MenuRow {
    const char *Japanese;
    const char *English;
};
const MenuRow kMainMenus[] = {
    {"ファイル(&F)", "&File"},
    {"開く(&O)...\tCtrl + O", "&Open...\tCtrl + O"},
    {"最近使ったファイル(&R)", "&Recent files"},
    {"NWB に書き出す(&B)...", "Export to NW&B..."},
    {"印刷設定(&S)...", "Print &setup..."},
    {"印刷(&P)\tCtrl + P", "&Print\tCtrl + P"},
    {"終了(&X)\tAlt + F4", "E&xit\tAlt + F4"},
    {"ウィンドウ(&W)", "&Window"},
    {"開く(&N)\tF4", "&New\tF4"},
    {"新しい解析ウィンドウ(&K)\tCtrl + K", "New analysis window (&K)\tCtrl + K"},
    {"全て閉じる(&l)", "C&lose all"},
    {"アイコンを整列(&I)", "Arrange &icons"},
    {"重ねて表示(&A)\tShift + F5", "C&ascade\tShift + F5"},
    {"並べて表示(&T)\tShift + F4", "&Tile\tShift + F4"},
    {"全ウィンドウの数値を保存(&E)...", "Save every window's numb&ers..."},
    {"ユニット一覧(&U)\tCtrl + U", "&Unit overview\tCtrl + U"},
    {"作業状態(&S)", "Work&space"},
    {"作業状態の保存(&S)", "&Save workspace"},
    {"作業状態の上書き保存(&O)\tCtrl + S", "Save workspace &again\tCtrl + S"},
    {"作業状態の復元(&R)\tF3", "&Retrieve workspace\tF3"},
    {"ヘルプ(&H)", "&Help"},
    {"目次(&T)", "&Contents"},
    {"この項目について(&W)", "&What's this?"},
    {"本プログラムについて(&A)", "&About Rasterscope"},
};
const MenuRow kViewerMenu[] = {
    {"表示設定(&D)\tCtrl + D", "&Display parameters\tCtrl + D"},
    {"チャンネル(&C)", "&Channel"},
    {"ユニット(&U)", "&Unit"},
    {"ウィンドウタイトルの変更(&T)", "Window &title"},
    {"Unit 0 (未ソート)", "Unit 0 (unsorted)"},
    {"Unit 1", "Unit 1"},
    {"Unit 2", "Unit 2"},
    {"Unit 3", "Unit 3"},
    {"Unit 4", "Unit 4"},
    {"内容を消去(&L)\tF9", "C&lear\tF9"},
    {"全ウィンドウの内容を消去(&A)\tShift + F9", "Clear &all windows\tShift + F9"},
    {"ウィンドウの内容をクリップボードにコピー(&O)\tCtrl + C", "C&opy picture\tCtrl + C"},
    {"状態", "Status"},
    {"目盛りとラベル(&B)", "Axes and la&bels"},
    {"ウィンドウに合わせる(&W)", "Fit to &window"},
    {"解析ウィンドウを開く(&K)", "Open an analysis window (&K)"},
    {"数値を保存(&N)...", "Save the &numbers..."},
    {"画像を保存(&G)...", "Save &picture..."},
};

// The unit overview's context menu.
const MenuRow kOverviewMenu[] = {
    {"ビューアウィンドウを開く", "Open a viewer window"},
    {"解析ウィンドウを開く", "Open analysis windows"},
    {"数値を保存(&N)...", "Save the &numbers..."},
};

QStringList Column(const auto &rows, bool english)
{
    QStringList texts;
    for (const MenuRow &row : rows)
        texts << QString::fromUtf8(english ? row.English : row.Japanese);
    return texts;
}

// The menu bar's titles, each followed by its items, separators left out (and the window
// menu's list of windows, which holds their captions).
QStringList MainMenuTexts(const TPlxApp &app)
{
    QStringList texts;
    for (QAction *title : app.menuBar()->actions()) {
        texts << title->text();
        for (const QAction *a : title->menu()->actions())
            if (!a->isSeparator())
                texts << a->text();
    }
    return texts;
}

// The items of a viewer window's own menu: its actions, less the system menu's of the frame.
QStringList ViewerTexts(const TViewerWindow *viewer)
{
    const QList<QAction *> system = viewer->systemMenu() ? viewer->systemMenu()->actions() : QList<QAction *>();
    QStringList texts;
    for (QAction *a : viewer->actions())
        if (!system.contains(a))
            texts << a->text();
    return texts;
}

// The items of the unit overview's context menu, separators left out.
QStringList OverviewTexts(const TPlxApp &app)
{
    QStringList texts;
    for (const QAction *a : app.GetOverview()->View()->actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

// A group of texts (one menu, one dialog) as they show: one per item.
using Group = QStringList;

QStringList MenuGroups(const TPlxApp &app, std::vector<Group> &groups)
{
    QStringList titles;
    for (QAction *title : app.menuBar()->actions()) {
        titles << title->text();
        Group items;
        for (const QAction *a : title->menu()->actions())
            if (!a->isSeparator())
                items << a->text();
        groups.push_back(items);
    }
    groups.push_back(titles);
    return titles;
}

// The mnemonic letter of a text ('&' before it, "&&" being a plain ampersand), or none.
QChar Mnemonic(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        ++i;
    }
    return {};
}

QString Shown(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

// Every text of the widget and its children a user can read: labels, buttons, the caption,
// what's-this and tool tips.
QStringList Readable(const QWidget *root)
{
    QStringList texts {root->windowTitle(), root->whatsThis(), root->toolTip()};
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        texts << w->whatsThis() << w->toolTip();
        if (const auto *label = qobject_cast<const QLabel *>(w))
            texts << label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            texts << button->text();
    }
    texts.removeAll(QString());
    return texts;
}

// Texts with a character outside ASCII: a text the catalogue left Japanese.
QStringList NotEnglish(const QStringList &texts)
{
    QStringList found;
    for (const QString &t : texts)
        for (const QChar c : t)
            if (c.unicode() > 0x7e) {
                found << t;
                break;
            }
    return found;
}

// Texts with a word in Latin letters that is not a name, a unit, a key or a file type: a text
// the Japanese catalogue left English. Markup is left out.
QStringList NotJapanese(const QStringList &texts)
{
    static const QSet<QString> kWords {QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("Alt"),
        QStringLiteral("Enter"), QStringLiteral("Tab"), QStringLiteral("Esc"), QStringLiteral("Unit"),
        QStringLiteral("Window"), QStringLiteral("Rasterscope"), QStringLiteral("Plexon"), QStringLiteral("MAP"),
        QStringLiteral("Version"), QStringLiteral("PLX"), QStringLiteral("plx"), QStringLiteral("plxws"),
        QStringLiteral("SVG"), QStringLiteral("PNG"), QStringLiteral("JSON"), QStringLiteral("json"),
        QStringLiteral("CSV"), QStringLiteral("csv"), QStringLiteral("NWB"), QStringLiteral("nwb"),
        QStringLiteral("SEM"), QStringLiteral("Wilcoxon"), QStringLiteral("ch"), QStringLiteral("imp"),
        QStringLiteral("s"), QStringLiteral("ms"), QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("x"),
        QStringLiteral("OK"), QStringLiteral("ToDec"), QStringLiteral("z"), QStringLiteral("N"),
        // An analysis window's title, a name a workspace keeps and its snapshot is named after.
        QStringLiteral("Analysis")};
    // Markup, mnemonics, keys ("Ctrl+O"; a menu item's after its tab), paths.
    static const QRegularExpression kMarkup(
        QStringLiteral("<[^>]*>|&[a-z]+;|&.|\\t.*$|(Ctrl|Shift|Alt) ?\\+ ?[A-Z0-9]+|F[0-9]+|0x|/[^ :]+"));
    static const QRegularExpression kWord(QStringLiteral("[A-Za-z]+"));
    QStringList found;
    for (const QString &t : texts) {
        const QString plain = QString(t).replace(kMarkup, QStringLiteral(" "));
        for (const QRegularExpressionMatch &m : kWord.globalMatch(plain))
            if (!kWords.contains(m.captured())) {
                found << m.captured() + QStringLiteral(": ") + t;
                break;
            }
    }
    return found;
}

// The texts of the first modal window `command` opens, which is then closed.
QStringList ModalTexts(const std::function<void()> &command)
{
    QStringList texts;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer.stop();
            texts = Readable(modal);
            static_cast<QDialog *>(modal)->reject();
        }
    });
    timer.start();
    command();
    return texts;
}

// The catalogue of the test row's language (its column "english").
bool InstallRowLanguage()
{
    QFETCH(bool, english);
    return Language::Install(english ? Language::Lang::English : Language::Lang::Japanese);
}

// The interface open at once: the main window with a viewer and an analysis window, and the
// display parameter, number and analysis dialogs, in the language installed.
struct Interface {
    TPlxData Store;
    TPlxApp App {Store};
    TViewerWindow *Viewer = nullptr;
    TAnalysisWindow *Analysis = nullptr;
    DisplayStruct Param = kNewWindowParam;
    TDisplayParamDialog Display {&App, 2, Param};
    std::uint32_t Number = 1;
    QByteArray Channel = QCoreApplication::translate("TViewerWindow", "Channel").toUtf8(); // as the viewer asks
    TNumberDialog NumberDialog {&App, 1, Number, Channel.constData(), 1, 128};
    AnalysisSettings Settings = TPlxMDIClient::NewAnalysisSettings();
    AnalysisLook Look;
    TAnalysisDialog AnalysisDialog {&App, Settings, Look, {}};
    std::vector<Group> Groups; // the menus', the viewer's and the overview's items

    Interface()
    {
        CountAtOnce(App.GetSession().Counts());
        Viewer = App.GetClient()->CreateChild();
        MenuGroups(App, Groups);
        Groups.push_back(ViewerTexts(Viewer));
        Groups.push_back(OverviewTexts(App));
        NumberDialog.show(); // its label is filled as it shows
        Analysis = App.GetClient()->CreateAnalysis(Settings);
    }

    // Every text a user reads there, the About box and the help page among them.
    QStringList Texts()
    {
        QStringList all;
        for (const Group &g : Groups)
            all << g;
        all << Readable(&App) << Readable(Viewer) << Readable(&Display) << Readable(&NumberDialog)
            << Readable(&AnalysisDialog) << Readable(Analysis);
        for (const QAction *a : Analysis->actions())
            all << a->text();
        all << ModalTexts([&] { App.About(); });
        all << ModalTexts([&] { App.CmHelpContents(); });
        return all;
    }
};

} // namespace

class tst_Language : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TPlxApp::InitApplication(); }

    void cleanup()
    {
        // Back to the sources' texts for the next test.
        for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        qunsetenv("RASTERSCOPE_LANG");
        CheckNoWindowLeftOpen();
    }

    void takeOption_data()
    {
        QTest::addColumn<QByteArrayList>("args");
        QTest::addColumn<QByteArray>("env"); // null: unset
        QTest::addColumn<int>("lang"); // -1: refused
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QByteArrayList>("left");
        QTest::addColumn<QString>("kept"); // the language the settings keep; null: none
        QTest::addColumn<bool>("given"); // chosen by --lang, and so to be kept
        using L = QByteArrayList;
        const QByteArray unset;
        const QString unkept;
        const int ja = int(Language::Lang::Japanese), en = int(Language::Lang::English);
        QTest::newRow("default") << L {"a.plx"} << unset << ja << QByteArray() << L {"a.plx"} << unkept << false;
        QTest::newRow("option") << L {"--lang", "en", "a.plx"} << unset << en << QByteArray() << L {"a.plx"} << unkept
                                << true;
        QTest::newRow("option=") << L {"-platform", "xcb", "--lang=en"} << unset << en << QByteArray()
                                 << L {"-platform", "xcb"} << unkept << true;
        QTest::newRow("ja") << L {"--lang", "ja"} << unset << ja << QByteArray() << L {} << unkept << true;
        QTest::newRow("variable") << L {} << QByteArray("en") << en << QByteArray() << L {} << unkept << false;
        QTest::newRow("option wins") << L {"--lang", "ja"} << QByteArray("en") << ja << QByteArray() << L {} << unkept
                                     << true;
        QTest::newRow("last option wins")
            << L {"--lang=ja", "--lang", "en"} << unset << en << QByteArray() << L {} << unkept << true;
        QTest::newRow("empty variable") << L {} << QByteArray("") << ja << QByteArray() << L {} << unkept << false;
        QTest::newRow("after --") << L {"--", "--lang", "en"} << unset << ja << QByteArray() << L {"--", "--lang", "en"}
                                  << unkept << false;
        QTest::newRow("unknown") << L {"--lang", "fr"} << unset << -1
                                 << QByteArray("unknown language fr for --lang (ja or en)") << L {} << unkept << false;
        QTest::newRow("upper case") << L {"--lang=EN"} << unset << -1
                                    << QByteArray("unknown language EN for --lang (ja or en)") << L {} << unkept
                                    << false;
        QTest::newRow("no value") << L {"a.plx", "--lang"} << unset << -1
                                  << QByteArray("--lang needs a language (ja or en)") << L {} << unkept << false;
        QTest::newRow("bad variable") << L {} << QByteArray("english") << -1
                                      << QByteArray("unknown language english in RASTERSCOPE_LANG (ja or en)") << L {}
                                      << unkept << false;
        QTest::newRow("option over a bad variable")
            << L {"--lang", "en"} << QByteArray("de") << en << QByteArray() << L {} << unkept << true;
        QTest::newRow("kept") << L {} << unset << en << QByteArray() << L {} << QStringLiteral("en") << false;
        QTest::newRow("unknown kept") << L {} << unset << ja << QByteArray() << L {} << QStringLiteral("fr") << false;
        QTest::newRow("option over kept")
            << L {"--lang", "ja"} << unset << ja << QByteArray() << L {} << QStringLiteral("en") << true;
        QTest::newRow("variable over kept")
            << L {} << QByteArray("ja") << ja << QByteArray() << L {} << QStringLiteral("en") << false;
    }

    void takeOption()
    {
        QFETCH(QByteArrayList, args);
        QFETCH(QByteArray, env);
        QFETCH(int, lang);
        QFETCH(QByteArray, error);
        QFETCH(QByteArrayList, left);
        QFETCH(QString, kept);
        QFETCH(bool, given);
        if (!env.isNull())
            qputenv("RASTERSCOPE_LANG", env);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        if (!kept.isNull())
            settings.setValue(QStringLiteral("language"), kept);
        args.prepend("prog");
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = int(args.size());
        std::string message;
        const std::optional<Language::Choice> taken
            = Language::TakeChoice(argc, argv.data(), message, Language::Remembered(settings));
        QCOMPARE(taken ? int(taken->Chosen) : -1, lang);
        if (taken)
            QCOMPARE(taken->Given, given);
        QCOMPARE(QByteArray::fromStdString(message), error);
        if (lang >= 0) {
            QByteArrayList rest;
            for (int i = 1; i < argc; ++i)
                rest << QByteArray(argv[std::size_t(i)]);
            QCOMPARE(rest, left);
            QCOMPARE(argv[std::size_t(argc)], nullptr);
        }
    }

    // The same menus in both languages: the sources' texts byte for byte without a catalogue,
    // the English ones with it, and the keys unchanged.
    void menus_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("ja") << false;
        QTest::newRow("en") << true;
    }

    void menus()
    {
        QFETCH(bool, english);
        QVERIFY(Language::Install(english ? Language::Lang::English : Language::Lang::Japanese));
        TPlxData store;
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        TViewerWindow *viewer = app.GetClient()->CreateChild();
        QCOMPARE(MainMenuTexts(app), Column(kMainMenus, english));
        QCOMPARE(ViewerTexts(viewer), Column(kViewerMenu, english));
        QCOMPARE(OverviewTexts(app), Column(kOverviewMenu, english));
    }

    // Everything a user reads with the English catalogue: no Japanese left, every mnemonic of
    // the sources kept and none twice in one menu or dialog, every dialog label within its room.
    void englishThroughout()
    {
        // Each text's mnemonic in Japanese, before the catalogue comes in.
        std::vector<Group> japanese;
        {
            TPlxData store;
            TPlxApp app(store);
            CountAtOnce(app.GetSession().Counts());
            app.GetClient()->CreateChild();
            MenuGroups(app, japanese);
        }
        QVERIFY(Language::Install(Language::Lang::English));
        Interface ui;
        std::vector<Group> english = ui.Groups;
        japanese.push_back(Column(kViewerMenu, false));
        japanese.push_back(Column(kOverviewMenu, false));
        const TDisplayParamDialog &display = ui.Display;
        const TNumberDialog &numberDialog = ui.NumberDialog;
        for (const QWidget *dialog :
            {static_cast<const QWidget *>(&display), static_cast<const QWidget *>(&numberDialog)}) {
            Group texts;
            for (const QLabel *l : dialog->findChildren<QLabel *>())
                texts << l->text();
            for (const QPushButton *b : dialog->findChildren<QPushButton *>())
                texts << b->text();
            english.push_back(texts);
        }
        const QStringList all = ui.Texts();
        QCOMPARE(NotEnglish(all), QStringList());

        // Mnemonics: the menus item by item against the sources; the dialogs keep one on
        // every label and button that had one (all but OK, Cancel, "..." and the colour parts).
        QCOMPARE(english.size(), japanese.size() + 2);
        for (std::size_t g = 0; g < english.size(); ++g) {
            QSet<QChar> seen;
            for (qsizetype i = 0; i < english[g].size(); ++i) {
                const QString &text = english[g][i];
                const QChar m = Mnemonic(text);
                if (g < japanese.size())
                    QVERIFY2(m.isNull() == Mnemonic(japanese[g][i]).isNull(), qPrintable(text));
                if (m.isNull())
                    continue;
                QVERIFY2(!seen.contains(m), qPrintable(QStringLiteral("%1 twice, at %2").arg(m).arg(text)));
                seen.insert(m);
            }
        }
        const QSet<QByteArray> plain {"OK", "Cancel", "...", "R", "G", "B", "Channel"};
        for (const QWidget *dialog :
            {static_cast<const QWidget *>(&display), static_cast<const QWidget *>(&numberDialog)}) {
            for (const QWidget *w : dialog->findChildren<QWidget *>()) {
                const auto *label = qobject_cast<const QLabel *>(w);
                const auto *button = qobject_cast<const QPushButton *>(w);
                if (!label && !button)
                    continue;
                const QString text = label ? label->text() : button->text();
                if (!plain.contains(text.toUtf8()))
                    QVERIFY2(!Mnemonic(text).isNull(), qPrintable(text));
                // The template's room: a label's whole width, a button's less its frame. The
                // colour button's "..." is the template's own, the same in every language.
                if (text == QLatin1String("..."))
                    continue;
                const int room = label ? w->width() : w->width() - 8;
                const int needed = w->fontMetrics().horizontalAdvance(Shown(text));
                QVERIFY2(needed <= room,
                    qPrintable(QStringLiteral("%1 needs %2 px, has %3").arg(text).arg(needed).arg(room)));
            }
        }
        QCOMPARE(display.windowTitle(), QStringLiteral("Display Parameters"));
    }

    // What the status bar and the one message say of the recording, in English.
    void recordingStateInEnglish()
    {
        QVERIFY(Language::Install(Language::Lang::English));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TPlxData store;
        TPlxApp app(store);
        QStringList messages;
        TestPrompts().AnswerMessage([&](const QString &, const QString &text) { messages << text; });
        const QLabel *state = app.GetRecordingState();
        const QString path = dir.filePath(QStringLiteral("rec.plx"));
        app.ReadDataFile(path);
        QCOMPARE(state->text(), QStringLiteral("waiting for %1").arg(path));
        std::vector<unsigned char> bytes;
        plxwriter::AppendFileHeader(bytes, plxwriter::MakeHeader(40000));
        plxwriter::AppendBlock(bytes, plxwriter::Spike(40000, 1, 1));
        AppendTail(bytes);
        QVERIFY(plxwriter::WriteFile(path.toStdString(), bytes, true));
        app.GetRefresh()->EvTimer(0);
        app.LookAtRecording(0);
        QVERIFY(state->isHidden());
        app.LookAtRecording(TRecordingWatch::kStoppedAfterMs);
        QCOMPARE(state->text(), QStringLiteral("recording stopped"));
        const QString readme = dir.filePath(QStringLiteral("readme.plx"));
        QVERIFY(plxwriter::WriteFile(readme.toStdString(), std::vector<unsigned char>(9000, '#'), true));
        app.ReadDataFile(readme);
        const QString refused = QStringLiteral("%1: not a PLX recording (its magic number is not PLX's)").arg(readme);
        QCOMPARE(messages, QStringList {refused});
        QCOMPARE(state->text(), refused);
        TestPrompts().AnswerMessage({});
    }

    // Everything a user reads in Japanese mode, the help page and the messages that reach the
    // error report from the layers without Qt among them: no English left.
    void japaneseThroughout()
    {
        QVERIFY(Language::Install(Language::Lang::Japanese));
        Interface ui;
        QStringList all = ui.Texts();
        QVERIFY(all.join(QString()).contains(QStringLiteral("<h4>メインウィンドウ</h4>"))); // the help page
        // The messages as the store, the workspace reader, the session and clockface word them.
        const QString damage = QString::fromStdString(DamageText(4096, 120));
        const QStringList messages {QString::fromLatin1(kUnknownTypeText), QString::fromUtf8(workspace::kReadErrorText),
            QStringLiteral("The recording has a %1.").arg(damage), QStringLiteral("/data/rec.plx: ") + damage,
            QStringLiteral("Unknown error")};
        for (const QString &m : messages) {
            const QString shown = ErrorReport::InLanguage(m);
            all << shown;
            QVERIFY2(shown != m, qPrintable(m));
        }
        QVERIFY(ErrorReport::InLanguage(messages[2]).contains(QStringLiteral("4096")));
        const QStringList english = NotJapanese(all);
        QVERIFY2(english.isEmpty(), qUtf8Printable(english.join(QStringLiteral("\n"))));

        // Qt's own buttons and dialogs from the system's catalogue (qt6-translations-l10n).
        const QString qtCatalogue
            = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm");
        QVERIFY2(QFileInfo::exists(qtCatalogue), qPrintable(qtCatalogue + QStringLiteral(" is missing")));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(NotJapanese({buttons.button(QDialogButtonBox::Cancel)->text()}), QStringList());
    }

    // Without a catalogue, and in English, the messages stay as the layers word them.
    void messagesInEnglish()
    {
        const QString damage = QString::fromStdString(DamageText(4096, 120));
        const QStringList messages {QString::fromLatin1(kUnknownTypeText),
            QStringLiteral("The recording has a %1.").arg(damage), QStringLiteral("/data/rec.plx: ") + damage};
        for (const QString &m : messages)
            QCOMPARE(ErrorReport::InLanguage(m), m);
        QVERIFY(Language::Install(Language::Lang::English));
        for (const QString &m : messages)
            QCOMPARE(ErrorReport::InLanguage(m), m);
    }

    // The help page scrolls inside a box that fits the screen, in both languages.
    void helpPageScrolls_data() { menus_data(); }

    void helpPageScrolls()
    {
        QVERIFY(InstallRowLanguage());
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QSize box, screen;
        bool scrolls = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                timer.stop();
                box = modal->frameGeometry().size();
                screen = modal->screen()->availableGeometry().size();
                if (auto *area = modal->findChild<QScrollArea *>())
                    scrolls = area->verticalScrollBar()->maximum() > 0
                        || area->widget()->sizeHint().height() <= area->viewport()->height();
                static_cast<QDialog *>(modal)->reject();
            }
        });
        timer.start();
        app.CmHelpContents();
        QVERIFY(scrolls);
        QVERIFY2(box.width() <= screen.width() && box.height() <= screen.height(),
            qPrintable(QStringLiteral("%1x%2 on %3x%4")
                           .arg(box.width())
                           .arg(box.height())
                           .arg(screen.width())
                           .arg(screen.height())));
    }

    // What a program keeps of --lang for its next start, as the settings read it back.
    void rememberLanguage()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QCOMPARE(Language::Remembered(settings), std::nullopt);
        for (const Language::Lang lang : {Language::Lang::English, Language::Lang::Japanese}) {
            Language::Remember(settings, lang);
            QCOMPARE(Language::Remembered(settings), std::optional<Language::Lang>(lang));
        }
    }

    // The analysis picture's words come from the catalogue as well: its table's heads, the
    // response test's among them, and its empty state.
    // The windows' own words in both languages: an analysis window's title from its unit, and a
    // viewer's frame in the picture it saves.
    void windowWordsInBothLanguages_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("ja") << false;
        QTest::newRow("en") << true;
    }
    void windowWordsInBothLanguages()
    {
        QFETCH(bool, english);
        if (english)
            QVERIFY(Language::Install(Language::Lang::English));
        TPlxData store;
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        AnalysisSettings s = TPlxMDIClient::NewAnalysisSettings();
        s.Channel = 4;
        s.Unit = 2;
        QCOMPARE(app.GetClient()->CreateAnalysis(s)->windowTitle(),
            english ? QStringLiteral("ch4 unit 2 responses") : QStringLiteral("ch4 ユニット 2 の応答"));
        TViewerWindow *viewer = app.GetClient()->CreateChild();
        TViewOptions::Set({.Labels = true});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.svg"));
        TestPrompts().AnswerSaveFile([&](const QString &) { return path; });
        QStringList asked;
        TestPrompts().AnswerDialog([&asked](QDialog &d) {
            asked << d.windowTitle();
            for (const QLabel *l : d.findChildren<QLabel *>())
                asked << l->text();
            for (const QPushButton *b : d.findChildren<QPushButton *>())
                asked << b->text();
            return static_cast<int>(QDialog::Accepted);
        });
        viewer->CmSavePicture();
        QCOMPARE(TestPrompts().LastFileQuestion().Title,
            english ? QStringLiteral("Save picture") : QStringLiteral("画像を保存"));
        const QStringList dialogWords = english
            ? QStringList {QStringLiteral("Picture size"), QStringLiteral("Width (pixels)"),
                QStringLiteral("Height (pixels)"), QStringLiteral("OK"), QStringLiteral("Cancel")}
            : QStringList {QStringLiteral("画像の大きさ"), QStringLiteral("幅 (ピクセル)"),
                QStringLiteral("高さ (ピクセル)"), QStringLiteral("OK"), QStringLiteral("キャンセル")};
        QCOMPARE(asked, dialogWords);
        TestPrompts().AnswerSaveFile({});
        TestPrompts().AnswerDialog({});
        TViewOptions::Set({});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray svg = f.readAll();
        // One run of text per font: the Japanese words apart from the Latin ones.
        for (const QString &words : english
                ? QStringList {QStringLiteral("ch 1 · unit 1    trigger 0")}
                : QStringList {QStringLiteral("ch 1 · "), QStringLiteral("ユニット 1    トリガー 0")})
            QVERIFY2(svg.contains(words.toUtf8()), qPrintable(words));
    }

    void analysisPictureInEnglish()
    {
        QVERIFY(Language::Install(Language::Lang::English));
        TPlxData store;
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        TAnalysisWindow *window = app.GetClient()->CreateAnalysis(TPlxMDIClient::NewAnalysisSettings());
        TRecordingDC dc;
        window->DrawPicture(dc, QSize(900, 600));
        QStringList texts;
        for (const std::string &t : dc.Texts)
            texts << QString::fromStdString(t);
        for (const char *word : {"Condition", "Trials", "Latency (ms)", "p (live)", "Onset–offset", "Trials needed",
                 "No complete trial yet"})
            QVERIFY2(texts.contains(QString::fromUtf8(word)), word);
        static const QRegularExpression kJapanese(QStringLiteral("[\\x{3000}-\\x{9FFF}]"));
        QCOMPARE(texts.filter(kJapanese), QStringList());
    }

    // plxpeth's English words for the analysis picture are the window's, as the English
    // catalogue gives them.
    void toolsPictureWordsAreTheWindows()
    {
        QVERIFY(Language::Install(Language::Lang::English));
        const AnalysisLabels ja = toolcli::PictureLabels(toolcli::PictureLanguage::Japanese);
        const AnalysisLabels en = toolcli::PictureLabels(toolcli::PictureLanguage::English);
        const std::pair<const std::string &, const std::string &> words[] {{ja.Condition, en.Condition},
            {ja.Trials, en.Trials}, {ja.Baseline, en.Baseline}, {ja.Peak, en.Peak}, {ja.Latency, en.Latency},
            {ja.Responsive, en.Responsive}, {ja.PValue, en.PValue}, {ja.OnsetOffset, en.OnsetOffset},
            {ja.Needed, en.Needed}, {ja.NeededMore, en.NeededMore}, {ja.NoEffect, en.NoEffect},
            {ja.NoTrials, en.NoTrials}};
        for (const auto &[source, english] : words)
            QCOMPARE(QString::fromStdString(english), QCoreApplication::translate("TAnalysisWindow", source.c_str()));
        QVERIFY(ja.Condition == AnalysisLabels().Condition && ja.NoTrials == AnalysisLabels().NoTrials);
    }

    // The analysis settings dialog's labels, check boxes and buttons: no mnemonic twice, in
    // either language.
    void analysisDialogMnemonics_data() { menus_data(); }

    void analysisDialogMnemonics()
    {
        QVERIFY(InstallRowLanguage());
        TPlxData store;
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        AnalysisSettings settings = TPlxMDIClient::NewAnalysisSettings();
        AnalysisLook look;
        TAnalysisDialog dialog(&app, settings, look, {});
        QStringList texts;
        for (const QWidget *w : dialog.findChildren<QWidget *>()) {
            if (const auto *label = qobject_cast<const QLabel *>(w))
                texts << label->text();
            if (const auto *button = qobject_cast<const QAbstractButton *>(w))
                texts << button->text();
        }
        QSet<QChar> seen;
        for (const QString &text : texts) {
            const QChar m = Mnemonic(text);
            if (m.isNull())
                continue;
            QVERIFY2(!seen.contains(m), qPrintable(QStringLiteral("%1 twice, at %2").arg(m).arg(text)));
            seen.insert(m);
        }
        // The response test's fields among them.
        QVERIFY(seen.contains(QLatin1Char('m')) && seen.contains(QLatin1Char('t')) && seen.contains(QLatin1Char('h')));
    }
};

QTEST_MAIN(tst_Language)
#include "tst_language.moc"
