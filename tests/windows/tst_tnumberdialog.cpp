/*
 * Drives TNumberDialog, a box that asks for one unsigned number within bounds, the way a user
 * would: by keys, mouse clicks and focus moves. Each test ties the dialog to a local number, opens
 * it with the helpers of tst_dialogsupport.h, answers it, and then checks the number, the result
 * code or the warnings. The _data slots supply the rows for the slot named without that suffix.
 * Where warnings matter, a WarningLog collects them; the last test does without it and lets the
 * real message box open.
 */
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "leftopen.h"
#include "tst_dialogsupport.h"

class tst_TNumberDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void opening_data();
    void opening();
    void closing_data();
    void closing();
    void keystrokeFilter_data();
    void keystrokeFilter();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void focusLeavingField_data();
    void focusLeavingField();
    void executeLetsTimersRun_data();
    void executeLetsTimersRun();
    void longLabelIsCut();
    void realWarningBox();
};

void tst_TNumberDialog::initTestCase()
{
    // The dialog's warnings carry the application's display name as their caption. closing() and
    // realWarningBox() compare captions with this same text, so the three places must change
    // together.
    QApplication::setApplicationDisplayName(QStringLiteral("Rasterscope"));
}

// Qt Test runs this after each data row as well as after each plain test, so a window left behind
// is charged to the row that opened it.
void tst_TNumberDialog::cleanup()
{
    CheckNoWindowLeftOpen();
}

void tst_TNumberDialog::opening_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("minval");
    QTest::addColumn<uint>("maxval");
    QTest::addColumn<QString>("text");

    QTest::newRow("channel 1") << QStringLiteral("Channel") << 1u << 1u << 128u << QStringLiteral("1");
    QTest::newRow("unit 0") << QStringLiteral("Unit") << 0u << 0u << 4u << QStringLiteral("0");
    // 4294967295 is 2^32 - 1, the largest value the number can hold, and far outside 1 to 128. The
    // dialog shows the opening value as it is: no range check, and no signed conversion, which
    // would give -1.
    QTest::newRow("largest value") << QStringLiteral("Channel") << 4294967295u << 1u << 128u
                                   << QStringLiteral("4294967295");
}

void tst_TNumberDialog::opening()
{
    QFETCH(QString, label);
    QFETCH(uint, value);
    QFETCH(uint, minval);
    QFETCH(uint, maxval);
    QFETCH(QString, text);

    // The dialog writes its answer into this variable, so it is declared first and outlives the
    // dialog.
    std::uint32_t num = value;
    // The dialog takes a plain char pointer. The UTF-8 bytes need a named owner here, because a
    // temporary would be gone as soon as the constructor's statement ends.
    const QByteArray labelBytes = label.toUtf8();
    TNumberDialog dialog(nullptr, 1, num, labelBytes.constData(), minval, maxval);
    QVERIFY(OpenActive(dialog));

    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("static102"))->text(), label);
    QCOMPARE(EditOf(dialog, 101)->text(), text);
    QCOMPARE(dialog.windowTitle(), QString());
    // The field starts with the focus and its text selected, so typing replaces it.
    QCOMPARE(QApplication::focusWidget(), EditOf(dialog, 101));
    QCOMPARE(EditOf(dialog, 101)->selectedText(), text);
    dialog.reject();
    // Opening and rejecting must not pull an out-of-range value such as 4294967295 into the
    // bounds.
    QCOMPARE(num, value);
}

// The number starts at 1 in closing(), so a refused row expects 1 in the number column. An
// accepted row expects the value read from the text and the code that finished() passes on: 1 for
// OK, 801 for apply to all.
void tst_TNumberDialog::closing_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<uint>("minval");
    QTest::addColumn<uint>("maxval");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result"); // 0: the dialog stays open
    QTest::addColumn<uint>("number");
    QTest::addColumn<QString>("warning");

    const QString channel = QStringLiteral("Channel");
    const QString unit = QStringLiteral("Unit");
    const QString ok = QStringLiteral("ok");
    const QString all = QStringLiteral("apply");
    const QString channelRange = QStringLiteral("Value is not in the range 1 to 128.");

    // 0 and 129 lie just outside the bounds 1 to 128, and 128 is the last value inside: both
    // bounds belong to the range.
    QTest::newRow("channel 0 refused") << channel << 1u << 128u << QStringLiteral("0") << ok << 0 << 1u << channelRange;
    QTest::newRow("channel 129 refused") << channel << 1u << 128u << QStringLiteral("129") << ok << 0 << 1u
                                         << channelRange;
    QTest::newRow("channel 128 accepted")
        << channel << 1u << 128u << QStringLiteral("128") << ok << 1 << 128u << QString();
    // An empty field reads as 0. That is in range for a unit (0 to 4), while the same empty field
    // is refused for a channel (1 to 128) below.
    QTest::newRow("empty unit is 0") << unit << 0u << 4u << QString() << ok << 1 << 0u << QString();
    QTest::newRow("unit 5 refused") << unit << 0u << 4u << QStringLiteral("5") << ok << 0 << 1u
                                    << QStringLiteral("Value is not in the range 0 to 4.");
    QTest::newRow("empty channel refused") << channel << 1u << 128u << QString() << ok << 0 << 1u << channelRange;
    QTest::newRow("plus seven") << channel << 1u << 128u << QStringLiteral("+7") << ok << 1 << 7u << QString();
    // Reading stops at the first character that cannot continue the number, so 7+1 gives 7 and not
    // 8. The field lets plus signs through, so a user can type such text.
    QTest::newRow("text after the digits ignored")
        << channel << 1u << 128u << QStringLiteral("7+1") << ok << 1 << 7u << QString();
    // After one sign a digit has to follow. The second plus ends the reading before any digit, the
    // result is 0, and 0 is below the lower bound 1.
    QTest::newRow("second plus sign reads as 0")
        << channel << 1u << 128u << QStringLiteral("++7") << ok << 0 << 1u << channelRange;
    // 4294967297 is 2^32 + 1. Its low 32 bits are 1, the range check sees only that 1, and the
    // dialog closes with it.
    QTest::newRow("eleven digits wrap at 32 bits")
        << channel << 1u << 128u << QStringLiteral("4294967297") << ok << 1 << 1u << QString();
    QTest::newRow("apply to all") << channel << 1u << 128u << QStringLiteral("5") << all << 801 << 5u << QString();
    QTest::newRow("apply to all out of range stays open")
        << channel << 1u << 128u << QStringLiteral("200") << all << 0 << 1u << channelRange;
    QTest::newRow("apply to all by its mnemonic")
        << channel << 1u << 128u << QStringLiteral("6") << QStringLiteral("alt+a") << 801 << 6u << QString();
    // Leaving the field for this button already warns about bad text, as focusLeavingField()
    // shows. The click that follows must not warn a second time.
    QTest::newRow("mnemonic out of range warns once")
        << channel << 1u << 128u << QStringLiteral("0") << QStringLiteral("alt+a") << 0 << 1u << channelRange;
    QTest::newRow("enter acts as ok") << channel << 1u << 128u << QStringLiteral("12") << QStringLiteral("enter") << 1
                                      << 12u << QString();
    // In a QDialog a button that gets the focus can become the default one. Once the focus is back
    // in the field, Enter must mean OK again: result 1, not 801.
    QTest::newRow("enter after a visit to apply to all")
        << channel << 1u << 128u << QStringLiteral("13") << QStringLiteral("visit, enter") << 1 << 13u << QString();
    QTest::newRow("enter out of range") << channel << 1u << 128u << QStringLiteral("0") << QStringLiteral("enter") << 0
                                        << 1u << channelRange;
    QTest::newRow("ok by its mnemonic") << unit << 0u << 4u << QStringLiteral("3") << QStringLiteral("alt+k") << 1 << 3u
                                        << QString();
}

void tst_TNumberDialog::closing()
{
    QFETCH(QString, label);
    QFETCH(uint, minval);
    QFETCH(uint, maxval);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(uint, number);
    QFETCH(QString, warning);

    // Has to be in place before the dialog is answered. Without it a refused number opens a modal
    // box, and the click or key below would not return until someone closed that box.
    WarningLog warnings;
    std::uint32_t num = 1;
    const QByteArray labelBytes = label.toUtf8();
    TNumberDialog dialog(nullptr, 1, num, labelBytes.constData(), minval, maxval);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QVERIFY(OpenActive(dialog));
    QLineEdit *edit = EditOf(dialog, 101);
    Retype(edit, typed);
    // Guards the row itself: the field filters keystrokes, and a text that did not arrive whole
    // would test something else.
    QCOMPARE(edit->text(), typed);
    // The button a mnemonic clicks: its click is the last thing the keystroke sets off.
    QSignalSpy mnemonicClicked(
        ButtonOf(dialog, how == QLatin1String("alt+a") ? IDAPPLYALL : IDOK), &QAbstractButton::clicked);

    if (how == QLatin1String("ok"))
        QTest::mouseClick(ButtonOf(dialog, IDOK), Qt::LeftButton);
    else if (how == QLatin1String("apply"))
        QTest::mouseClick(ButtonOf(dialog, IDAPPLYALL), Qt::LeftButton);
    else if (how == QLatin1String("enter"))
        QTest::keyClick(edit, Qt::Key_Return);
    else if (how == QLatin1String("visit, enter")) {
        // The typed 13 is in range, so leaving the field raises no warning on the way.
        ButtonOf(dialog, IDAPPLYALL)->setFocus(Qt::TabFocusReason);
        edit->setFocus(Qt::BacktabFocusReason);
        QTest::keyClick(edit, Qt::Key_Return);
    } else if (how == QLatin1String("alt+a"))
        QTest::keyClick(edit, Qt::Key_A, Qt::AltModifier);
    else if (how == QLatin1String("alt+k"))
        QTest::keyClick(edit, Qt::Key_K, Qt::AltModifier);
    // A mnemonic clicks its button a moment later, as an animated click.
    QTRY_VERIFY(result == 0 ? !warnings.Texts.isEmpty() : !finished.isEmpty());
    // A second, unwanted warning would come with the animated click at the latest.
    if (how.startsWith(QLatin1String("alt")))
        QTRY_COMPARE(mnemonicClicked.size(), 1);
    // The waits above end with the first warning or the first finish. A surplus one gets time to
    // show up here, before the lists are compared.
    Settle();

    QCOMPARE(num, number);
    if (warning.isEmpty()) {
        QVERIFY(warnings.Texts.isEmpty());
    } else {
        QCOMPARE(warnings.Texts, QStringList {warning});
        QCOMPARE(warnings.Captions, QStringList {QStringLiteral("Rasterscope")});
    }
    if (result == 0) {
        QVERIFY(dialog.isVisible());
        QVERIFY(finished.isEmpty());
        // A refusal puts the user back in the field, also when a button was clicked and had taken
        // the focus.
        QCOMPARE(QApplication::focusWidget(), edit);
        dialog.reject();
    } else {
        QVERIFY(!dialog.isVisible());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
    }
}

void tst_TNumberDialog::keystrokeFilter_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("digits") << QString() << QStringLiteral("0123456789") << QStringLiteral("0123456789");
    QTest::newRow("plus signs") << QString() << QStringLiteral("+7+") << QStringLiteral("+7+");
    QTest::newRow("minus sign") << QStringLiteral("12") << QStringLiteral("-") << QStringLiteral("12");
    // A refused character is dropped alone: the minus goes, the 7 typed after it stays.
    QTest::newRow("minus before digits") << QString() << QStringLiteral("-7") << QStringLiteral("7");
    QTest::newRow("letters") << QStringLiteral("5") << QStringLiteral("ax") << QStringLiteral("5");
    QTest::newRow("blank and point") << QStringLiteral("5") << QStringLiteral(" .") << QStringLiteral("5");
    // Unicode classes this character as a digit too, so a filter built on QChar::isDigit() would
    // let it in. Only 0 to 9 may pass.
    QTest::newRow("full-width digit") << QStringLiteral("5") << QStringLiteral("１") << QStringLiteral("5");
    // Of the 22 digits typed the first 19 stay. Later ones are dropped and do not push out earlier
    // ones.
    QTest::newRow("19 characters at most")
        << QString() << QStringLiteral("1234567890123456789012") << QStringLiteral("1234567890123456789");
}

void tst_TNumberDialog::keystrokeFilter()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, text);

    std::uint32_t num = 1;
    TNumberDialog dialog(nullptr, 1, num, "Channel", 1, 128);
    QVERIFY(OpenActive(dialog));
    QLineEdit *edit = EditOf(dialog, 101);
    Retype(edit, start);
    // Puts the cursor behind the start text with nothing selected. With a selection, the first
    // accepted key would replace the text instead of adding to it.
    edit->end(false);
    // keyClicks knows Latin-1 only; other characters go in as a key event's text.
    for (const QChar c : typed)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(edit->text(), text);
    dialog.reject();
}

void tst_TNumberDialog::cancelChangesNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");

    // Three texts by four ways out make twelve rows. 0 and 999 are outside 1 to 128, so they show
    // that leaving by a cancel does not check the text.
    for (const char *typed : {"5", "0", "999"}) {
        for (const char *how : {"cancel button", "escape", "close box", "alt+l"})
            QTest::addRow("%s, %s", typed, how) << QString::fromLatin1(typed) << QString::fromLatin1(how);
    }
}

void tst_TNumberDialog::cancelChangesNothing()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);

    WarningLog warnings;
    // 3 is none of the typed values, so a write to the number could not go unnoticed.
    std::uint32_t num = 3;
    TNumberDialog dialog(nullptr, 1, num, "Channel", 1, 128);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QVERIFY(OpenActive(dialog));
    Retype(EditOf(dialog, 101), typed);

    if (how == QLatin1String("cancel button"))
        QTest::mouseClick(ButtonOf(dialog, IDCANCEL), Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(EditOf(dialog, 101), Qt::Key_Escape);
    else if (how == QLatin1String("close box"))
        dialog.close();
    else
        QTest::keyClick(EditOf(dialog, 101), Qt::Key_L, Qt::AltModifier);
    // Alt+L clicks its button by animation, so the finish may come only some time after the key.
    QTRY_COMPARE(finished.size(), 1);
    Settle();

    QCOMPARE(finished.at(0).at(0).toInt(), int(IDCANCEL));
    QCOMPARE(num, 3u);
    QVERIFY(warnings.Texts.isEmpty());
}

// The button that receives the focus decides whether the field is checked. Apply to all warns at
// once about bad text, OK leaves the check to its own click, and Cancel has to be reachable with
// bad text in the field.
void tst_TNumberDialog::focusLeavingField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("warned");

    QTest::newRow("bad text, to apply to all") << QStringLiteral("0") << int(IDAPPLYALL) << true;
    QTest::newRow("bad text, to ok") << QStringLiteral("0") << int(IDOK) << false;
    QTest::newRow("bad text, to cancel") << QStringLiteral("0") << int(IDCANCEL) << false;
    QTest::newRow("good text, to apply to all") << QStringLiteral("64") << int(IDAPPLYALL) << false;
}

void tst_TNumberDialog::focusLeavingField()
{
    QFETCH(QString, typed);
    QFETCH(int, target);
    QFETCH(bool, warned);

    WarningLog warnings;
    std::uint32_t num = 3;
    TNumberDialog dialog(nullptr, 1, num, "Channel", 1, 128);
    QVERIFY(OpenActive(dialog));
    QLineEdit *edit = EditOf(dialog, 101);
    Retype(edit, typed);
    // Moves the focus without a click, so a warning can only come from the field being left.
    ButtonOf(dialog, target)->setFocus(Qt::TabFocusReason);
    Settle();

    QCOMPARE(warnings.Texts.size(), warned ? 1 : 0);
    // After a warning the focus is back in the field. The cast gives both branches of the
    // conditional one pointer type.
    QCOMPARE(QApplication::focusWidget(), warned ? static_cast<QWidget *>(edit) : ButtonOf(dialog, target));
    QVERIFY(dialog.isVisible());
    QCOMPARE(num, 3u);
    dialog.reject();
}

void tst_TNumberDialog::executeLetsTimersRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<uint>("number");

    QTest::newRow("ok") << QStringLiteral("ok") << int(IDOK) << 42u;
    QTest::newRow("apply to all") << QStringLiteral("apply") << int(IDAPPLYALL) << 42u;
    // The number starts at 9, so 9 means that it was not written.
    QTest::newRow("cancel") << QStringLiteral("cancel") << int(IDCANCEL) << 9u;
    QTest::newRow("escape") << QStringLiteral("escape") << int(IDCANCEL) << 9u;
}

void tst_TNumberDialog::executeLetsTimersRun()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(uint, number);

    std::uint32_t num = 9;
    TNumberDialog dialog(nullptr, 1, num, "Channel", 1, 128);
    // A refresh-like timer keeps ticking while the dialog is up; once it has ticked a few
    // times the "user" answers.
    int ticks = 0;
    QTimer refresh;
    refresh.setInterval(5);
    // Runs inside Execute(), whose event loop delivers the ticks. Only the third tick answers;
    // without that condition each later tick would type and click again. The dialog is the context
    // object, so the connection ends with it.
    connect(&refresh, &QTimer::timeout, &dialog, [&] {
        if (++ticks != 3 || !dialog.isVisible())
            return;
        Retype(EditOf(dialog, 101), QStringLiteral("42"));
        if (how == QLatin1String("ok"))
            ButtonOf(dialog, IDOK)->click();
        else if (how == QLatin1String("apply"))
            ButtonOf(dialog, IDAPPLYALL)->click();
        else if (how == QLatin1String("cancel"))
            ButtonOf(dialog, IDCANCEL)->click();
        else
            QTest::keyClick(EditOf(dialog, 101), Qt::Key_Escape);
    });
    refresh.start();
    bool timedOut = false;
    // Has to be set up before Execute(), which returns only when the dialog closes. An answer that
    // never comes then fails the test instead of hanging the run.
    CancelIfStillOpen(dialog, timedOut);

    QCOMPARE(dialog.Execute(), result);
    QVERIFY(!timedOut);
    // The answer is given on tick 3, so a smaller count means that something else closed the
    // dialog.
    QVERIFY(ticks >= 3);
    QCOMPARE(num, number);
}

void tst_TNumberDialog::longLabelIsCut()
{
    std::uint32_t num = 1;
    // 26 letters go in and the first 19, A to S, are shown.
    TNumberDialog dialog(nullptr, 1, num, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 128);
    QVERIFY(OpenActive(dialog));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("static102"))->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRS"));
    dialog.reject();
}

// Without a hook the warning is a real modal box over the dialog; answering it leaves the
// dialog open with the focus back in the field.
void tst_TNumberDialog::realWarningBox()
{
    // 7 itself lies outside 0 to 4. Neither opening the dialog nor refusing the 9 may correct it.
    std::uint32_t num = 7;
    TNumberDialog dialog(nullptr, 1, num, "Unit", 0, 4);
    QVERIFY(OpenActive(dialog));
    Retype(EditOf(dialog, 101), QStringLiteral("9"));

    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *owner = nullptr;
    QTimer poll;
    // The click on OK below does not return while the box is open. This timer fires in the box's
    // own event loop, notes what the box shows and presses its OK button, which lets that click
    // return.
    connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            owner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(10);
    ButtonOf(dialog, IDOK)->click();
    poll.stop();

    QCOMPARE(caption, QStringLiteral("Rasterscope"));
    QCOMPARE(text, QStringLiteral("Value is not in the range 0 to 4."));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(owner, &dialog);
    QVERIFY(dialog.isVisible());
    // The field holds the dialog's focus; making the dialog active again once the box is gone
    // is the window system's part, which the offscreen platform does not play.
    QCOMPARE(dialog.focusWidget(), EditOf(dialog, 101));
    QCOMPARE(num, 7u);
    dialog.reject();
}

QTEST_MAIN(tst_TNumberDialog)
#include "tst_tnumberdialog.moc"
