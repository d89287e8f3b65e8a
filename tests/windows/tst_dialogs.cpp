// What the two dialogs share: hexadecimal reading, the look of the templates (texts, fonts,
// layout, tab order, mnemonics) and the custom colours of the colour dialog.

#include <QColorDialog>
#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <memory>

#include "leftopen.h"
#include "testprompts.h"
#include "tst_dialogsupport.h"
#include "xmsg.h"

namespace {

// These tests build each dialog from fixed inputs and check what a user meets: captions, fonts,
// geometry, focus order, Alt keys and the colour table. Most run once per row of a data function,
// whose "kind" column goes to MakeDialog to pick the dialog. Controls are found by object name,
// such as edit101 or button112, so the names are part of what is tested. ToDec is checked on its
// own, without a dialog. The last test goes through two colour choices in one process, because the
// table it checks outlives a single dialog.
std::uint32_t gNumber = 1;
// Static storage keeps this and gNumber alive longer than a dialog returned by MakeDialog, which a
// local there would not be. Rows share both, so a test that changed them would affect the rows
// after it.
DisplayStruct gParam = kNewWindowParam;

// The dialog of a test row: the channel dialog or the display-parameter dialog.
std::unique_ptr<QDialog> MakeDialog(const QString &kind)
{
    // Only "number" is compared; any other string gives the display-parameter dialog. Neither
    // dialog gets a parent, so the returned pointer is the sole owner and destroys the dialog even
    // when a failed check returns early.
    if (kind == QLatin1String("number"))
        return std::make_unique<TNumberDialog>(nullptr, 1, gNumber, "Channel", 1, 128);
    return std::make_unique<TDisplayParamDialog>(nullptr, 2, gParam);
}

} // namespace

// Qt Test runs the slots in declaration order and pairs each name with its "_data" slot, one call
// per row. cleanup() is a reserved name, run after each of those calls.
class tst_Dialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void toDec_data();
    void toDec();
    void texts_data();
    void texts();
    void font_data();
    void font();
    void layout_data();
    void layout();
    void tabOrder_data();
    void tabOrder();
    void mnemonics_data();
    void mnemonics();
    void customColoursShared();
};

void tst_Dialogs::cleanup()
{
    // customColoursShared installs handlers that capture its locals by reference. They dangle once
    // it returns, so the handler is dropped here, also after a failed check.
    TestPrompts().AnswerColor({});
    CheckNoWindowLeftOpen();
}

void tst_Dialogs::toDec_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("value");

    // Empty text counts as valid and reads as 0, just like "0".
    QTest::newRow("empty") << QByteArray() << true << 0u;
    QTest::newRow("zero") << QByteArray("0") << true << 0u;
    QTest::newRow("lower case") << QByteArray("ff") << true << 255u;
    QTest::newRow("upper case") << QByteArray("FF") << true << 255u;
    QTest::newRow("mixed case, all bits") << QByteArray("DeadBeeF") << true << 0xdeadbeefu;
    QTest::newRow("leading zeros") << QByteArray("000000000100") << true << 256u;
    // Only the low 32 bits are kept: hexadecimal 123456789 loses its leading 1 and leaves
    // 0x23456789. By the same rule 100000000 in the next row leaves 0.
    QTest::newRow("nine digits keep the last eight") << QByteArray("123456789") << true << 0x23456789u;
    QTest::newRow("2 to the 32 wraps to 0") << QByteArray("100000000") << true << 0u;
    QTest::newRow("letter past f") << QByteArray("1g") << false << 0u;
    QTest::newRow("hex prefix") << QByteArray("0x10") << false << 0u;
    QTest::newRow("trailing blank") << QByteArray("1 ") << false << 0u;
    QTest::newRow("sign") << QByteArray("-1") << false << 0u;
    // Where char is signed this byte is negative, so the row covers digit checks that take a plain
    // char.
    QTest::newRow("byte above 127") << QByteArray("a\xe6") << false << 0u;
}

void tst_Dialogs::toDec()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(uint, value);

    if (valid) {
        QCOMPARE(ToDec(text.constData()), value);
        return;
    }
    try {
        ToDec(text.constData());
        // Reached only when ToDec returns normally; it records the failure and leaves the
        // function. An exception of a type other than xmsg is not caught here.
        QFAIL("no error");
    } catch (const xmsg &e) {
        QCOMPARE(QString::fromStdString(e.why()), QStringLiteral("ToDec: this is not a valid hexadecimal number"));
    }
}

void tst_Dialogs::texts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");

    // The row name joins kind and control, so each pair should occur once. The text goes through
    // fromUtf8 because the captions hold Japanese; the other two are plain ASCII.
    auto add = [](const char *kind, const char *control, const char *text) {
        QTest::addRow("%s %s", kind, control)
            << QString::fromLatin1(kind) << QString::fromLatin1(control) << QString::fromUtf8(text);
    };
    // An empty control name stands for the window title. This dialog's title is expected to be
    // empty, while the "Channel" given in MakeDialog shows up in static102.
    add("number", "", "");
    add("number", "static102", "Channel");
    add("number", "button1", "O&k");
    add("number", "button801", "全ウィンドウに適用(&a)");
    add("number", "button2", "Cance&l");
    add("param", "", "表示設定");
    add("param", "label101", "ビン幅(&B) (ms)");
    add("param", "label102", "ﾋｽﾄｸﾞﾗﾑ・ﾋﾞﾝ(&H)");
    add("param", "label103", "ｽｹｰﾙ(&S) (imp/s)");
    add("param", "label104", "イベント位置(&C)");
    add("param", "label105", "トリガーイベント(&E)");
    add("param", "label106", "ビットマスク(&M)");
    add("param", "label107", "ラスター幅(&W)");
    add("param", "label108", "表示トライアル数(&T)");
    add("param", "labelColor", "色(&L)");
    add("param", "label109", "赤");
    add("param", "label110", "緑");
    add("param", "label111", "青");
    add("param", "button112", "...");
    add("param", "button1", "OK");
    add("param", "button801", "全ユニットに適用(&a)");
    add("param", "button2", "Cancel");
}

void tst_Dialogs::texts()
{
    QFETCH(QString, kind);
    QFETCH(QString, control);
    QFETCH(QString, text);

    const auto dialog = MakeDialog(kind);
    dialog->open();
    if (control.isEmpty()) {
        // Captions are compared raw, with the "&" that marks the mnemonic still in them.
        QCOMPARE(dialog->windowTitle(), text);
    } else if (auto *label = dialog->findChild<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
    } else {
        auto *button = dialog->findChild<QPushButton *>(control);
        // The name matched neither a label nor a button if this fails; stopping here avoids a null
        // pointer in the comparison below.
        QVERIFY(button);
        QCOMPARE(button->text(), text);
    }
    dialog->reject();
}

void tst_Dialogs::font_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QStringList>("installed");

    QTest::newRow("number") << QStringLiteral("number") << QStringLiteral("ＭＳ Ｐゴシック")
                            << QStringList {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")};
    QTest::newRow("param") << QStringLiteral("param") << QStringLiteral("ＭＳ ゴシック")
                           << QStringList {QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック")};
}

void tst_Dialogs::font()
{
    QFETCH(QString, kind);
    QFETCH(QString, asked);
    QFETCH(QStringList, installed);

    const auto dialog = MakeDialog(kind);
    // This is the family requested, not the one drawn with. value(0) gives an empty string for an
    // empty list, so the check fails instead of reading out of range.
    QCOMPARE(dialog->font().families().value(0), asked);
    QCOMPARE(dialog->font().pointSize(), 9);
    // The Windows family is not installed here: the Japanese Gothic font that is takes over.
    const QString resolved = QFontInfo(dialog->font()).family();
    // The font may be reported under its English or its Japanese name, so either one passes.
    QVERIFY2(installed.contains(resolved), qPrintable(resolved));
}

void tst_Dialogs::layout_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("controls");
    QTest::addRow("number") << QStringLiteral("number") << 4;
    // Eleven fields, edit101 to edit111, and four buttons: 1, 2, 112 and 801.
    QTest::addRow("param") << QStringLiteral("param") << 15;
}

void tst_Dialogs::layout()
{
    QFETCH(QString, kind);
    QFETCH(int, controls);

    const auto dialog = MakeDialog(kind);
    QList<QWidget *> widgets;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        // Labels are left out, so the count and the overlap check cover only fields and buttons.
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w))
            widgets << w;
    }
    QCOMPARE(widgets.size(), controls);
    // Every control lies inside the dialog, and none covers another: the template's edges
    // that meet must still meet after the mapping to pixels.
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        const QRect a = widgets[i]->geometry();
        QVERIFY2(!a.isEmpty(), qPrintable(widgets[i]->objectName()));
        // A widget's geometry is relative to its parent, so this comparison holds for controls
        // that are direct children of the dialog.
        QVERIFY2(dialog->rect().contains(a), qPrintable(widgets[i]->objectName()));
        // Starting at i + 1 tests each pair once and never a control against itself. Controls that
        // merely touch pass, since intersects() needs a shared pixel.
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            QVERIFY2(!a.intersects(widgets[j]->geometry()),
                qPrintable(widgets[i]->objectName() + QLatin1Char(' ') + widgets[j]->objectName()));
        }
    }
    // The colour fields and "..." share one row; the labels stand above their fields.
    if (kind == QLatin1String("param")) {
        // QRect::right() is the last column inside the rectangle, hence the + 1: a field at 40
        // with width 20 has right() 59, and the button must start at 60.
        QCOMPARE(EditOf(*dialog, 111)->geometry().right() + 1, ButtonOf(*dialog, 112)->geometry().left());
        for (int id : {101, 102, 103, 104, 105, 106, 107, 108}) {
            auto *label = dialog->findChild<QLabel *>(QStringLiteral("label%1").arg(id));
            QVERIFY(label->geometry().top() < EditOf(*dialog, id)->geometry().top());
        }
    }
}

void tst_Dialogs::tabOrder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("number") << QStringLiteral("number")
                            << QStringList {QStringLiteral("edit101"), QStringLiteral("button1"),
                                   QStringLiteral("button801"), QStringLiteral("button2")};
    QStringList param {QStringLiteral("button1")};
    // Not in numeric order: 107 comes before 106. Focus starts on button1, ahead of all the
    // fields.
    for (int id : {101, 102, 103, 104, 105, 107, 106, 108, 109, 110, 111})
        param << QStringLiteral("edit%1").arg(id);
    param << QStringLiteral("button112") << QStringLiteral("button801") << QStringLiteral("button2");
    QTest::newRow("param") << QStringLiteral("param") << param;
}

void tst_Dialogs::tabOrder()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, order);

    const auto dialog = MakeDialog(kind);
    // focusWidget() is null until a window of the application is active, and the loop below
    // dereferences it.
    QVERIFY(OpenActive(*dialog));
    // The first control starts with the focus; Tab walks the rest and comes round again.
    QStringList seen;
    // One step more than there are controls, to prove the wrap. The number dialog has four, so
    // five names are recorded and the fifth must be edit101 again.
    for (qsizetype i = 0; i <= order.size(); ++i) {
        seen << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, order + QStringList {order.first()});
    dialog->reject();
}

void tst_Dialogs::mnemonics_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");

    const QString param = QStringLiteral("param");
    QTest::newRow("B") << param << int(Qt::Key_B) << QStringLiteral("edit101");
    QTest::newRow("H") << param << int(Qt::Key_H) << QStringLiteral("edit102");
    QTest::newRow("S") << param << int(Qt::Key_S) << QStringLiteral("edit103");
    QTest::newRow("C") << param << int(Qt::Key_C) << QStringLiteral("edit104");
    QTest::newRow("E") << param << int(Qt::Key_E) << QStringLiteral("edit105");
    QTest::newRow("M") << param << int(Qt::Key_M) << QStringLiteral("edit106");
    QTest::newRow("W") << param << int(Qt::Key_W) << QStringLiteral("edit107");
    QTest::newRow("T") << param << int(Qt::Key_T) << QStringLiteral("edit108");
    // The mnemonic belongs to labelColor, which has no field of its own number; focus must land on
    // edit109, the first of the three colour fields.
    QTest::newRow("L goes to red") << param << int(Qt::Key_L) << QStringLiteral("edit109");
}

void tst_Dialogs::mnemonics()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(QString, focused);

    const auto dialog = MakeDialog(kind);
    QVERIFY(OpenActive(*dialog));
    // Focus starts on button1, which is no row's target, so a mnemonic that does nothing fails the
    // test.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    dialog->reject();
}

// The first colour choice of the run fills the table with greys; what one dialog's colour
// choice leaves in it, the next dialog's starts with, whatever else changed Qt's own table.
void tst_Dialogs::customColoursShared()
{
    QList<QRgb> first;
    QList<QRgb> second;
    // Copies all sixteen custom colours as they stand at the moment of the call. rgb() gives
    // opaque values, which compare equal to those built with qRgb().
    auto table = [] {
        QList<QRgb> colours;
        for (int i = 0; i < 16; ++i)
            colours << QColorDialog::customColor(i).rgb();
        return colours;
    };

    {
        DisplayStruct p = kNewWindowParam;
        TDisplayParamDialog dialog(nullptr, 2, p);
        // Runs when the dialog asks for a colour. It reads the table first, then changes slot 3
        // and returns no colour, so the change has to survive a choice that picked nothing. If it
        // never ran, the list would stay empty and the comparison would fail.
        TestPrompts().AnswerColor([&](QWidget *, const QColor &) {
            first = table();
            QColorDialog::setCustomColor(3, QColor(255, 0, 0));
            return std::optional<QColor>();
        });
        QVERIFY(OpenActive(dialog));
        // No earlier test presses this button, which makes this the first colour choice of the
        // process, as the expected greys require.
        ButtonOf(dialog, 112)->click();
        dialog.reject();
    }
    QList<QRgb> greys {qRgb(1, 1, 1)};
    // Slot 0 is nearly black at 1; slot k holds 16 * k, from 16 in slot 1 to 240 in slot 15.
    for (int k = 1; k < 16; ++k)
        greys << qRgb(16 * k, 16 * k, 16 * k);
    QCOMPARE(first, greys);

    // Someone else's use of Qt's process-wide table must not leak into ours.
    QColorDialog::setCustomColor(5, QColor(0, 0, 255));
    {
        DisplayStruct p = kNewWindowParam;
        TDisplayParamDialog dialog(nullptr, 2, p);
        TestPrompts().AnswerColor([&](QWidget *, const QColor &) {
            second = table();
            return std::optional<QColor>();
        });
        QVERIFY(OpenActive(dialog));
        ButtonOf(dialog, 112)->click();
        dialog.reject();
    }
    QList<QRgb> expected = greys;
    // Slot 3 is the sole difference from the greys: the red set during the first choice carries
    // over to a new dialog with fresh parameters.
    expected[3] = qRgb(255, 0, 0);
    QCOMPARE(second, expected);
}

// Supplies main() with an application object. The moc output is included below because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
