/*
 * Drives the display parameter dialog as a user would: text goes into its fields, buttons and keys
 * are pressed, and then the caller's record, the warnings, the focus and the result code are
 * checked. The dialog is opened on a local DisplayStruct that may change only when the dialog
 * closes by OK or by apply to all; a refused or cancelled dialog must leave it alone. Warnings are
 * gathered by a WarningLog, and the colour prompt is answered by a hook that has to be set before
 * the colour button is clicked and is removed after each test. Fields and buttons are addressed by
 * number, with 101 to 111 for the fields.
 */
#include <QColorDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "leftopen.h"
#include "testprompts.h"
#include "tst_dialogsupport.h"

// Needed so that whole records can be stored in data columns and fetched again by QFETCH.
Q_DECLARE_METATYPE(DisplayStruct)

namespace {

// Every field differs from its neighbours' texts, so a field read back into the wrong
// member shows up.
constexpr DisplayStruct kStart {10, 20, 50, 100, 0x55, 0x0f, 500, 10, 0x00123456};

QString Describe(const DisplayStruct &p)
{
    // One text for the whole record makes a failed comparison show which member differs. Each
    // arg() call fills the lowest marker left, so the order of the calls must follow the numbers
    // in the pattern.
    return QStringLiteral("Bin=%1 HBin=%2 Scale=%3 CenterPos=%4 Event=0x%5 EventMask=0x%6 Width=%7 Row=%8 Color=0x%9")
        .arg(p.Bin)
        .arg(p.HBin)
        .arg(p.Scale)
        .arg(p.CenterPos)
        .arg(p.Event, 0, 16)
        .arg(p.EventMask, 0, 16)
        .arg(p.Width)
        .arg(p.Row)
        .arg(p.Color, 6, 16, QLatin1Char('0'));
}

// kStart with "Field=value" changes; values in decimal or with a 0x prefix.
DisplayStruct Changed(const QStringList &changes)
{
    DisplayStruct p = kStart;
    for (const QString &change : changes) {
        const QString name = change.section(u'=', 0, 0);
        bool ok = false;
        // Base 0 lets the prefix choose the base, as in C: "0xabc" is hexadecimal and "256"
        // decimal. A leading zero alone would mean octal, so data rows must not pad their numbers.
        const auto value = static_cast<std::uint32_t>(change.section(u'=', 1).toULongLong(&ok, 0));
        // A malformed number or an unknown field name is a mistake in the data row, and stops a
        // debug build here instead of producing a wrong expectation.
        Q_ASSERT(ok);
        if (name == QLatin1String("Bin"))
            p.Bin = value;
        else if (name == QLatin1String("HBin"))
            p.HBin = value;
        else if (name == QLatin1String("Scale"))
            p.Scale = value;
        else if (name == QLatin1String("CenterPos"))
            p.CenterPos = value;
        else if (name == QLatin1String("Event"))
            p.Event = value;
        else if (name == QLatin1String("EventMask"))
            p.EventMask = value;
        else if (name == QLatin1String("Width"))
            p.Width = static_cast<std::int32_t>(value);
        else if (name == QLatin1String("Row"))
            p.Row = static_cast<std::int32_t>(value);
        else if (name == QLatin1String("Color"))
            p.Color = value;
        else
            Q_ASSERT(false);
    }
    return p;
}

// Types "id=text" entries into the fields.
void TypeInto(const QDialog &dialog, const QStringList &edits)
{
    // The entries are applied in the order given. Everything after the first "=" is the text, so
    // "105=" empties the field and "105=1 " keeps its trailing blank.
    for (const QString &edit : edits)
        Retype(EditOf(dialog, edit.section(u'=', 0, 0).toInt()), edit.section(u'=', 1));
}

QStringList Texts(const QDialog &dialog)
{
    // The index in the list is the field number less 101, so mid(8) in the tests yields the red,
    // green and blue texts of fields 109 to 111.
    QStringList texts;
    for (int id = 101; id <= 111; ++id)
        texts << EditOf(dialog, id)->text();
    return texts;
}

} // namespace

class tst_TDisplayParamDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void openingTexts_data();
    void openingTexts();
    void closing_data();
    void closing();
    void limitsOfTheTable_data();
    void limitsOfTheTable();
    void colourRoundTrip();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void keystrokeFilter_data();
    void keystrokeFilter();
    void focusLeavingField_data();
    void focusLeavingField();
    void colourChoice_data();
    void colourChoice();
    void execute_data();
    void execute();
    void realColourDialog();
};

void tst_TDisplayParamDialog::initTestCase()
{
    // The warnings carry this name as their caption, which closing() compares, so it has to be set
    // before the first dialog opens.
    QApplication::setApplicationDisplayName(QStringLiteral("Rasterscope"));
}

void tst_TDisplayParamDialog::cleanup()
{
    // An empty answer takes the hook away. Hooks capture local variables of the test that set them
    // and must not outlive it, and realColourDialog() relies on there being none.
    TestPrompts().AnswerColor({});
    CheckNoWindowLeftOpen();
}

void tst_TDisplayParamDialog::openingTexts_data()
{
    // Event and mask open as lower-case hexadecimal with a 0x prefix, the other fields in decimal.
    // The colour is split into its three low bytes, lowest first, and its top byte is not shown:
    // 0xff000000 opens as 0, 0, 0.
    QTest::addColumn<DisplayStruct>("param");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("new window") << kNewWindowParam
                                << QStringList {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50"),
                                       QStringLiteral("100"), QStringLiteral("0x0"), QStringLiteral("0x0"),
                                       QStringLiteral("500"), QStringLiteral("10"), QStringLiteral("0"),
                                       QStringLiteral("0"), QStringLiteral("0")};
    // The colour 0x00ff8001 has the low byte 0x01, then 0x80 and 0xff, so red, green and blue read
    // 1, 128 and 255.
    QTest::newRow("upper bounds, all bits, a colour")
        << DisplayStruct {50, 100, 1000, 2000, 0xff, 0xffffffff, 2000, 100, 0x00ff8001}
        << QStringList {QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("1000"), QStringLiteral("2000"),
               QStringLiteral("0xff"), QStringLiteral("0xffffffff"), QStringLiteral("2000"), QStringLiteral("100"),
               QStringLiteral("1"), QStringLiteral("128"), QStringLiteral("255")};
    // A damaged workspace can hand over any values; they are shown as they are.
    QTest::newRow("out of range values") << DisplayStruct {0, 0, 0, 0, 0x8001, 0, -1, 0, 0xff000000}
                                         << QStringList {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                                QStringLiteral("0"), QStringLiteral("0x8001"), QStringLiteral("0x0"),
                                                QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("0"),
                                                QStringLiteral("0"), QStringLiteral("0")};
}

void tst_TDisplayParamDialog::openingTexts()
{
    QFETCH(DisplayStruct, param);
    QFETCH(QStringList, texts);

    // The dialog gets a copy, so that the comparison at the end can tell whether opening and
    // rejecting alone altered the record.
    DisplayStruct p = param;
    TDisplayParamDialog dialog(nullptr, 2, p);
    QVERIFY(OpenActive(dialog));
    QCOMPARE(Texts(dialog), texts);
    QCOMPARE(QApplication::focusWidget(), ButtonOf(dialog, IDOK));
    dialog.reject();
    QCOMPARE(Describe(p), Describe(param));
}

void tst_TDisplayParamDialog::closing_data()
{
    // HBin is the one field whose stored value depends on another: it is rounded down to a
    // multiple of Bin, but not below Bin itself. With Bin 10, 25 becomes 20 and 5 becomes 10; with
    // Bin 30, 100 becomes 90. CenterPos, by contrast, may exceed Width.
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("how");
    // 1 is the result of OK and 801 that of apply to all.
    QTest::addColumn<int>("result"); // 0: the dialog stays open
    // Differences from kStart after closing, including those the dialog makes by itself, such as a
    // rounded HBin. Typing 1 as red changes only the low byte of the colour, 0x123456 to 0x123401.
    QTest::addColumn<QStringList>("changes");
    // Empty together with result 0 means a silent refusal: a bad event or mask keeps the dialog
    // open without a message. These two are judged before the ranged fields, so a bad mask hides
    // the warning for a bad Bin.
    QTest::addColumn<QString>("warning");
    // The field that must have the focus after the warning; 0 where none is expected. With several
    // bad fields it is the first in creation order, whatever the order of typing: 109, 108 and 104
    // give 104.
    QTest::addColumn<int>("warnedField");

    const QString ok = QStringLiteral("ok");
    const QStringList none;
    // newRow returns a reference, which a lambda with a plain auto return type would try to copy.
    // It therefore hands out the address, and the rows dereference it.
    auto row = [](const char *name) { return &QTest::newRow(name); };
    auto L = [](std::initializer_list<const char *> items) {
        QStringList list;
        for (const char *item : items)
            list << QString::fromLatin1(item);
        return list;
    };

    *row("HBin 25 with Bin 10") << L({"102=25"}) << ok << 1 << L({"HBin=20"}) << QString() << 0;
    *row("HBin 5 with Bin 10") << L({"102=5"}) << ok << 1 << L({"HBin=10"}) << QString() << 0;
    *row("HBin 100 with Bin 30") << L({"101=30", "102=100"}) << ok << 1 << L({"Bin=30", "HBin=90"}) << QString() << 0;
    *row("HBin 1 with Bin 50") << L({"101=50", "102=1"}) << ok << 1 << L({"Bin=50", "HBin=50"}) << QString() << 0;
    *row("event 256") << L({"105=256"}) << ok << 1 << L({"Event=256"}) << QString() << 0;
    *row("event 0x100") << L({"105=0x100"}) << ok << 1 << L({"Event=256"}) << QString() << 0;
    *row("event 0x0100") << L({"105=0x0100"}) << ok << 1 << L({"Event=256"}) << QString() << 0;
    *row("event hex digits of either case") << L({"105=0xAbC"}) << ok << 1 << L({"Event=0xabc"}) << QString() << 0;
    *row("event 0x alone is 0") << L({"105=0x"}) << ok << 1 << L({"Event=0"}) << QString() << 0;
    *row("event empty is 0") << L({"105="}) << ok << 1 << L({"Event=0"}) << QString() << 0;
    *row("event 0X100 refused") << L({"105=0X100"}) << ok << 0 << none << QString() << 0;
    *row("event 100h refused") << L({"105=100h"}) << ok << 0 << none << QString() << 0;
    *row("event with a blank refused") << L({"105=1 "}) << ok << 0 << none << QString() << 0;
    *row("event with a sign refused") << L({"105=+1"}) << ok << 0 << none << QString() << 0;
    *row("event 0x with a non-hex digit refused") << L({"105=0x1g"}) << ok << 0 << none << QString() << 0;
    *row("mask eight f's") << L({"106=0xffffffff"}) << ok << 1 << L({"EventMask=0xffffffff"}) << QString() << 0;
    *row("mask nine hex digits keeps the last eight")
        << L({"106=0x123456789"}) << ok << 1 << L({"EventMask=0x23456789"}) << QString() << 0;
    *row("mask all bits in decimal") << L({"106=4294967295"}) << ok << 1 << L({"EventMask=0xffffffff"}) << QString()
                                     << 0;
    *row("mask 0X1 refused") << L({"106=0X1"}) << ok << 0 << none << QString() << 0;
    *row("bad mask before a bad Bin: no warning") << L({"106=0X1", "101=0"}) << ok << 0 << none << QString() << 0;
    *row("Bin 0") << L({"101=0"}) << ok << 0 << none << QStringLiteral("Value is not in the range 1 to 50.") << 101;
    *row("Bin 51") << L({"101=51"}) << ok << 0 << none << QStringLiteral("Value is not in the range 1 to 50.") << 101;
    *row("Bin empty") << L({"101="}) << ok << 0 << none << QStringLiteral("Value is not in the range 1 to 50.") << 101;
    *row("HBin 101") << L({"102=101"}) << ok << 0 << none << QStringLiteral("Value is not in the range 1 to 100.")
                     << 102;
    *row("Scale 1001") << L({"103=1001"}) << ok << 0 << none << QStringLiteral("Value is not in the range 1 to 1000.")
                       << 103;
    *row("CenterPos 0") << L({"104=0"}) << ok << 0 << none << QStringLiteral("Value is not in the range 1 to 2000.")
                        << 104;
    *row("Width 2001") << L({"107=2001"}) << ok << 0 << none << QStringLiteral("Value is not in the range 1 to 2000.")
                       << 107;
    *row("Row 0") << L({"108=0"}) << ok << 0 << none << QStringLiteral("Value is not in the range 1 to 100.") << 108;
    *row("red 256") << L({"109=256"}) << ok << 0 << none << QStringLiteral("Value is not in the range 0 to 255.")
                    << 109;
    *row("blue 256") << L({"111=256"}) << ok << 0 << none << QStringLiteral("Value is not in the range 0 to 255.")
                     << 111;
    *row("only the first bad field in creation order") << L({"109=256", "108=0", "104=0"}) << ok << 0 << none
                                                       << QStringLiteral("Value is not in the range 1 to 2000.") << 104;
    *row("colour 255 128 0") << L({"109=255", "110=128", "111=0"}) << ok << 1 << L({"Color=0x0080ff"}) << QString()
                             << 0;
    *row("every range at its upper bound")
        << L({"101=50", "102=100", "103=1000", "104=2000", "107=2000", "108=100"}) << ok << 1
        << L({"Bin=50", "HBin=100", "Scale=1000", "CenterPos=2000", "Width=2000", "Row=100"}) << QString() << 0;
    *row("every range at its lower bound")
        << L({"101=1", "102=1", "103=1", "104=1", "107=1", "108=1", "109=0", "110=0", "111=0"}) << ok << 1
        << L({"Bin=1", "HBin=1", "Scale=1", "CenterPos=1", "Width=1", "Row=1", "Color=0"}) << QString() << 0;
    *row("CenterPos beyond Width") << L({"104=600"}) << ok << 1 << L({"CenterPos=600"}) << QString() << 0;
    *row("plus sign") << L({"107=+250"}) << ok << 1 << L({"Width=250"}) << QString() << 0;
    *row("apply to all") << L({"101=20", "109=1"}) << QStringLiteral("apply") << 801 << L({"Bin=20", "Color=0x123401"})
                         << QString() << 0;
    *row("apply to all out of range") << L({"101=0"}) << QStringLiteral("apply") << 0 << none
                                      << QStringLiteral("Value is not in the range 1 to 50.") << 101;
    *row("apply to all with a bad event") << L({"105=x"}) << QStringLiteral("apply") << 0 << none << QString() << 0;
    *row("apply to all by its mnemonic") << L({"108=20"}) << QStringLiteral("alt+a") << 801 << L({"Row=20"})
                                         << QString() << 0;
    *row("enter in a field acts as OK") << L({"103=80"}) << QStringLiteral("enter") << 1 << L({"Scale=80"}) << QString()
                                        << 0;
    *row("enter with a bad field") << L({"103=0"}) << QStringLiteral("enter") << 0 << none
                                   << QStringLiteral("Value is not in the range 1 to 1000.") << 103;
}

void tst_TDisplayParamDialog::closing()
{
    QFETCH(QStringList, edits);
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(QStringList, changes);
    QFETCH(QString, warning);
    QFETCH(int, warnedField);

    // Declared before the dialog, so it is in place for the dialog's whole life and is destroyed
    // after it.
    WarningLog warnings;
    DisplayStruct p = kStart;
    TDisplayParamDialog dialog(nullptr, 2, p);
    // Connected before the dialog opens, so the spy sees the result code and would also notice a
    // second finished signal.
    QSignalSpy finished(&dialog, &QDialog::finished);
    QVERIFY(OpenActive(dialog));
    TypeInto(dialog, edits);

    // The mnemonic is sent while OK is the target, not the apply button, because it has to work
    // from elsewhere in the window. Enter is sent to an edit field for the same reason.
    if (how == QLatin1String("ok"))
        QTest::mouseClick(ButtonOf(dialog, IDOK), Qt::LeftButton);
    else if (how == QLatin1String("apply"))
        QTest::mouseClick(ButtonOf(dialog, IDAPPLYALL), Qt::LeftButton);
    else if (how == QLatin1String("alt+a"))
        QTest::keyClick(ButtonOf(dialog, IDOK), Qt::Key_A, Qt::AltModifier);
    else if (how == QLatin1String("enter"))
        QTest::keyClick(EditOf(dialog, 103), Qt::Key_Return);
    // A dialog that stays open sends no signal to wait for, so with result 0 the condition holds
    // at once.
    QTRY_VERIFY(result == 0 || !finished.isEmpty());
    Settle();

    if (warning.isEmpty()) {
        QVERIFY(warnings.Texts.isEmpty());
    } else {
        // Comparing the whole list also fails when the same warning appears twice.
        QCOMPARE(warnings.Texts, QStringList {warning});
        QCOMPARE(warnings.Captions, QStringList {QStringLiteral("Rasterscope")});
        QCOMPARE(QApplication::focusWidget(), EditOf(dialog, warnedField));
    }
    if (result == 0) {
        QVERIFY(dialog.isVisible());
        QVERIFY(finished.isEmpty());
        QCOMPARE(Describe(p), Describe(kStart));
        // Only after the checks, because reject() itself emits finished. Without it the dialog
        // would still be open at the end of the test.
        dialog.reject();
    } else {
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
        QCOMPARE(Describe(p), Describe(Changed(changes)));
    }
}

void tst_TDisplayParamDialog::limitsOfTheTable_data()
{
    // The typed values are computed from the limits table and not written out, so a changed limit
    // changes the rows with it.
    QTest::addColumn<int>("field");
    QTest::addColumn<uint>("typed");
    QTest::addColumn<DisplayStruct>("expected"); // kStart itself: refused
    QTest::addColumn<QString>("warning");

    // Builds the text the dialog must show from the same range that supplies the typed value.
    const auto warning = [](const ValueRange &r) {
        return QStringLiteral("Value is not in the range %1 to %2.").arg(r.Min).arg(r.Max);
    };
    // Each bound a field takes from the table is let through, and the next value beyond it refused.
    const auto bounds = [&](const char *name, int field, const ValueRange &range, auto apply) {
        // For a value inside the range the expected record is kStart with the value applied; for
        // one outside it is kStart untouched, since a refused dialog writes nothing.
        const auto row = [&](const char *which, std::uint32_t typed, bool inside) {
            QTest::addRow("%s %s", name, which)
                << field << typed << (inside ? apply(kStart, typed) : kStart) << (inside ? QString() : warning(range));
        };
        row("at the lower bound", range.Min, true);
        row("at the upper bound", range.Max, true);
        // The typed value is unsigned, so one below a minimum of 0, as the colour parts have,
        // would wrap to 4294967295. That row is left out.
        if (range.Min > 0)
            row("below the lower bound", range.Min - 1, false);
        row("above the upper bound", range.Max + 1, false);
    };
    // Event and mask are missing because they are not checked against a range; their own rules are
    // covered by closing().
    const std::pair<ParamId, int> numbers[] = {{ParamId::Bin, 101}, {ParamId::HBin, 102}, {ParamId::Scale, 103},
        {ParamId::CenterPos, 104}, {ParamId::Width, 107}, {ParamId::Row, 108}};
    for (const auto &[id, field] : numbers) {
        bounds(LimitOf(id).Name, field, LimitOf(id).Range, [id](DisplayStruct p, std::uint32_t typed) {
            // HBin is rounded against the Bin of kStart, which is 10, so its lower bound 1 is
            // accepted but stored as 10.
            SetParamValue(p, id, id == ParamId::HBin ? RoundHBin(typed, p.Bin) : typed);
            // A new Bin makes the dialog round HBin again although its field was not touched. This
            // has to follow SetParamValue, because the rounding needs the new Bin: 20 is no
            // multiple of 50, for example.
            if (id == ParamId::Bin)
                p.HBin = RoundHBin(p.HBin, p.Bin);
            return p;
        });
    }
    const char *const parts[] = {"red", "green", "blue"};
    for (int part = 0; part < 3; ++part) {
        bounds(parts[part], 109 + part, kColorPartRange, [part](DisplayStruct p, std::uint32_t typed) {
            // Red is shifted by 0, green by 8 and blue by 16 bits. The byte is cleared before the
            // new one is put in: green 255 turns 0x123456 into 0x12ff56. Only accepted values, at
            // most 255, get here, so nothing spills into the next byte.
            const int shift = 8 * part;
            p.Color = (p.Color & ~(0xFFu << shift)) | typed << shift;
            return p;
        });
    }
}

void tst_TDisplayParamDialog::limitsOfTheTable()
{
    QFETCH(int, field);
    QFETCH(uint, typed);
    QFETCH(DisplayStruct, expected);
    QFETCH(QString, warning);

    WarningLog warnings;
    DisplayStruct p = kStart;
    TDisplayParamDialog dialog(nullptr, 2, p);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QVERIFY(OpenActive(dialog));
    Retype(EditOf(dialog, field), QString::number(typed));
    QTest::mouseClick(ButtonOf(dialog, IDOK), Qt::LeftButton);
    Settle();

    // An empty warning marks an accepted value: no message, one finished signal and the new
    // record. Otherwise there must be exactly one message, no signal and the old record.
    QCOMPARE(warnings.Texts, warning.isEmpty() ? QStringList() : QStringList {warning});
    QCOMPARE(finished.size(), warning.isEmpty() ? 1 : 0);
    QCOMPARE(Describe(p), Describe(expected));
    if (!warning.isEmpty()) {
        QCOMPARE(QApplication::focusWidget(), EditOf(dialog, field));
        // A refused dialog is still open and has to be closed by the test.
        dialog.reject();
    }
}

void tst_TDisplayParamDialog::colourRoundTrip()
{
    DisplayStruct p = kNewWindowParam;
    {
        TDisplayParamDialog dialog(nullptr, 2, p);
        QVERIFY(OpenActive(dialog));
        TypeInto(dialog, {QStringLiteral("109=255"), QStringLiteral("110=128"), QStringLiteral("111=0")});
        QTest::mouseClick(ButtonOf(dialog, IDOK), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }
    QCOMPARE(p.Color & 0xFFu, 255u);
    QCOMPARE((p.Color >> 8) & 0xFFu, 128u);
    // Shifted without a mask, so this also requires the top byte to be 0, not just blue.
    QCOMPARE(p.Color >> 16, 0u);

    // A second dialog on the stored record must show the same three numbers, which proves that
    // splitting and joining the colour use the same byte order.
    TDisplayParamDialog again(nullptr, 2, p);
    QVERIFY(OpenActive(again));
    QCOMPARE(Texts(again).mid(8), (QStringList {QStringLiteral("255"), QStringLiteral("128"), QStringLiteral("0")}));
    again.reject();
}

void tst_TDisplayParamDialog::cancelChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    // The name of the row is also the value that selects the way of closing; a text other than the
    // first two falls through to close().
    for (const char *how : {"cancel button", "escape", "close box"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void tst_TDisplayParamDialog::cancelChangesNothing()
{
    QFETCH(QString, how);

    WarningLog warnings;
    // Unlike the typed texts, this colour reaches the fields through the button, so both ways of
    // editing are undone by the cancel.
    TestPrompts().AnswerColor([](QWidget *, const QColor &) { return std::optional<QColor>(QColor(200, 100, 50)); });
    DisplayStruct p = kStart;
    TDisplayParamDialog dialog(nullptr, 2, p);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QVERIFY(OpenActive(dialog));
    // Valid and invalid edits and a colour chosen: none of it may reach the caller.
    TypeInto(dialog, {QStringLiteral("101=0"), QStringLiteral("103=70"), QStringLiteral("105=0X1")});
    ButtonOf(dialog, 112)->click();
    // Proves that the colour did arrive in the fields; otherwise an unchanged record at the end
    // would say nothing about it.
    QCOMPARE(EditOf(dialog, 109)->text(), QStringLiteral("200"));

    if (how == QLatin1String("cancel button"))
        QTest::mouseClick(ButtonOf(dialog, IDCANCEL), Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(EditOf(dialog, 103), Qt::Key_Escape);
    else
        dialog.close();
    QTRY_COMPARE(finished.size(), 1);
    Settle();

    // The three ways must end in the same result code, and with a single finished signal.
    QCOMPARE(finished.at(0).at(0).toInt(), int(IDCANCEL));
    QCOMPARE(Describe(p), Describe(kStart));
    // Bin 0 and event 0X1 are both bad, but leaving without saving must not check them.
    QVERIFY(warnings.Texts.isEmpty());
}

void tst_TDisplayParamDialog::keystrokeFilter_data()
{
    // The ranged fields accept digits and a plus sign. An offending character is taken back by
    // itself and typing goes on, so "0x1" leaves "01". Event and mask accept any text, since they
    // are judged only on closing.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("Bin: letters undone") << 101 << QStringLiteral("1a2") << QStringLiteral("12");
    QTest::newRow("Bin: minus undone") << 101 << QStringLiteral("-5") << QStringLiteral("5");
    QTest::newRow("Row: plus kept") << 108 << QStringLiteral("+9") << QStringLiteral("+9");
    QTest::newRow("red: blank undone") << 109 << QStringLiteral("2 5") << QStringLiteral("25");
    QTest::newRow("Width: hex prefix undone") << 107 << QStringLiteral("0x1") << QStringLiteral("01");
    QTest::newRow("event: anything goes") << 105 << QStringLiteral("0X1h -") << QStringLiteral("0X1h -");
    QTest::newRow("mask: anything goes") << 106 << QStringLiteral("zz") << QStringLiteral("zz");
    // The limit counts the prefix too: "0x" and 17 more characters remain of the 24 typed.
    QTest::newRow("event: 19 characters at most")
        << 105 << QStringLiteral("0x123456789abcdef0123456") << QStringLiteral("0x123456789abcdef01");
    QTest::newRow("Scale: 19 characters at most")
        << 103 << QStringLiteral("12345678901234567890") << QStringLiteral("1234567890123456789");
}

void tst_TDisplayParamDialog::keystrokeFilter()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, text);

    DisplayStruct p = kStart;
    TDisplayParamDialog dialog(nullptr, 2, p);
    QVERIFY(OpenActive(dialog));
    Retype(EditOf(dialog, field), typed);
    QCOMPARE(EditOf(dialog, field)->text(), text);
    dialog.reject();
}

void tst_TDisplayParamDialog::focusLeavingField_data()
{
    // Leaving a ranged field checks it at once, unless the focus goes to OK or Cancel. OK checks
    // the fields itself when it is clicked, and a cancelled dialog has no use for a warning.
    QTest::addColumn<QString>("typed");
    // The object name of the widget that takes the focus, a kind followed by its number: "button1"
    // is OK, "button2" Cancel and "button801" apply to all.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("hbin"); // text of the HBin field (102) beforehand
    QTest::addColumn<bool>("warned");

    // One below the lower bound of Bin, and made of a digit, so the keystroke filter lets it
    // through.
    const QString bad = QStringLiteral("0");
    const QString hbin = QStringLiteral("20");
    QTest::newRow("to the next field") << bad << QStringLiteral("edit102") << hbin << true;
    QTest::newRow("to the event field") << bad << QStringLiteral("edit105") << hbin << true;
    QTest::newRow("to the colour button") << bad << QStringLiteral("button112") << hbin << true;
    QTest::newRow("to apply to all") << bad << QStringLiteral("button801") << hbin << true;
    QTest::newRow("to OK") << bad << QStringLiteral("button1") << hbin << false;
    QTest::newRow("to Cancel") << bad << QStringLiteral("button2") << hbin << false;
    QTest::newRow("good text") << QStringLiteral("25") << QStringLiteral("edit102") << hbin << false;
    // Giving the focus back must not start a check of the field it is taken from.
    QTest::newRow("to a field that is bad too") << bad << QStringLiteral("edit102") << QStringLiteral("101") << true;
}

void tst_TDisplayParamDialog::focusLeavingField()
{
    QFETCH(QString, typed);
    QFETCH(QString, target);
    QFETCH(QString, hbin);
    QFETCH(bool, warned);

    WarningLog warnings;
    DisplayStruct p = kStart;
    TDisplayParamDialog dialog(nullptr, 2, p);
    QVERIFY(OpenActive(dialog));
    // HBin is prepared first, before Bin has the focus, so that the only step under test is the
    // one that leaves Bin.
    Retype(EditOf(dialog, 102), hbin);
    QLineEdit *bin = EditOf(dialog, 101);
    // Bin must really hold the focus, or moving it to the target would not count as leaving the
    // field.
    bin->setFocus(Qt::TabFocusReason);
    Retype(bin, typed);
    auto *to = dialog.findChild<QWidget *>(target);
    to->setFocus(Qt::TabFocusReason);
    Settle();

    if (warned) {
        QCOMPARE(warnings.Texts, QStringList {QStringLiteral("Value is not in the range 1 to 50.")});
        // The user is put back into the bad field, so the target does not keep the focus.
        QCOMPARE(QApplication::focusWidget(), bin);
    } else {
        QVERIFY(warnings.Texts.isEmpty());
        QCOMPARE(QApplication::focusWidget(), to);
    }
    QVERIFY(dialog.isVisible());
    dialog.reject();
    QCOMPARE(Describe(p), Describe(kStart));
}

void tst_TDisplayParamDialog::colourChoice_data()
{
    QTest::addColumn<QStringList>("rgbTexts");
    // The colour that the prompt must be given to start from, read from the three texts.
    QTest::addColumn<QColor>("initial");
    QTest::addColumn<QColor>("chosen"); // invalid: the colour dialog is cancelled
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("close");
    QTest::addColumn<uint>("color");

    // Joined low byte first, 10, 20 and 30 make 0x1e140a. The rows that end with Cancel expect the
    // 0x123456 of kStart.
    const QStringList rgb {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")};
    const QStringList chosenTexts {QStringLiteral("255"), QStringLiteral("128"), QStringLiteral("0")};
    QTest::newRow("chosen, then OK") << rgb << QColor(10, 20, 30) << QColor(255, 128, 0) << chosenTexts
                                     << QStringLiteral("ok") << 0x0080ffu;
    QTest::newRow("chosen, then Cancel") << rgb << QColor(10, 20, 30) << QColor(255, 128, 0) << chosenTexts
                                         << QStringLiteral("cancel") << 0x123456u;
    QTest::newRow("colour dialog cancelled, then OK")
        << rgb << QColor(10, 20, 30) << QColor() << rgb << QStringLiteral("ok") << 0x1e140au;
    // Only the low 8 bits count for the start colour: 300 gives 44, 256 gives 0 and 511 gives 255.
    // The row ends with Cancel because OK would refuse texts above 255.
    const QStringList wide {QStringLiteral("300"), QStringLiteral("256"), QStringLiteral("511")};
    QTest::newRow("start keeps the low 8 bits")
        << wide << QColor(44, 0, 255) << QColor() << wide << QStringLiteral("cancel") << 0x123456u;
    // Empty colour texts count as 0 for the start. The choice then fills the fields, which is why
    // OK can accept them.
    const QStringList empty {QString(), QString(), QString()};
    QTest::newRow("empty texts start from black")
        << empty << QColor(0, 0, 0) << QColor(1, 2, 3)
        << QStringList {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")} << QStringLiteral("ok")
        << 0x030201u;
}

void tst_TDisplayParamDialog::colourChoice()
{
    QFETCH(QStringList, rgbTexts);
    QFETCH(QColor, initial);
    QFETCH(QColor, chosen);
    QFETCH(QStringList, after);
    QFETCH(QString, close);
    QFETCH(uint, color);

    DisplayStruct p = kStart;
    TDisplayParamDialog dialog(nullptr, 2, p);
    QColor seen;
    QWidget *seenParent = nullptr;
    // Stands in for the colour dialog and notes what it was called with. No value means that the
    // user cancelled it, which must leave the texts alone.
    TestPrompts().AnswerColor([&](QWidget *parent, const QColor &start) {
        seenParent = parent;
        seen = start;
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    });
    QVERIFY(OpenActive(dialog));
    TypeInto(dialog,
        {QStringLiteral("109=") + rgbTexts[0], QStringLiteral("110=") + rgbTexts[1],
            QStringLiteral("111=") + rgbTexts[2]});
    // Taken after the typing, so the later comparison shows what the button changed and not what
    // the test typed.
    const QStringList before = Texts(dialog);
    ButtonOf(dialog, 112)->click();

    // The parameter dialog itself has to be the parent of the prompt.
    QCOMPARE(seenParent, &dialog);
    QCOMPARE(seen, initial);
    // Only the three colour fields change, and the caller's record not yet.
    QCOMPARE(Texts(dialog).mid(0, 8), before.mid(0, 8));
    QCOMPARE(Texts(dialog).mid(8), after);
    QCOMPARE(Describe(p), Describe(kStart));

    if (close == QLatin1String("ok"))
        ButtonOf(dialog, IDOK)->click();
    else
        ButtonOf(dialog, IDCANCEL)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(p.Color, color);
}

void tst_TDisplayParamDialog::execute_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<uint>("scale");

    QTest::newRow("OK") << int(IDOK) << int(IDOK) << 75u;
    QTest::newRow("apply to all") << int(IDAPPLYALL) << int(IDAPPLYALL) << 75u;
    // The same 75 is typed as in the other rows, so the 50 of kStart shows that it was dropped.
    QTest::newRow("Cancel") << int(IDCANCEL) << int(IDCANCEL) << 50u;
}

void tst_TDisplayParamDialog::execute()
{
    QFETCH(int, button);
    QFETCH(int, result);
    QFETCH(uint, scale);

    DisplayStruct p = kStart;
    TDisplayParamDialog dialog(nullptr, 2, p);
    int ticks = 0;
    QTimer refresh;
    refresh.setInterval(5);
    // Execute() does not return until the dialog closes, so the timer has to work the dialog from
    // inside. That also shows that timers keep running while it is open.
    connect(&refresh, &QTimer::timeout, &dialog, [&] {
        // Only the third tick acts: the two before it show that events arrive repeatedly, and
        // later ones must not type or click again.
        if (++ticks != 3 || !dialog.isVisible())
            return;
        Retype(EditOf(dialog, 103), QStringLiteral("75"));
        ButtonOf(dialog, button)->click();
    });
    refresh.start();
    bool timedOut = false;
    // Has to be armed before Execute(), which would otherwise block for good if the click never
    // came.
    CancelIfStillOpen(dialog, timedOut);

    QCOMPARE(dialog.Execute(), result);
    QVERIFY(!timedOut);
    QVERIFY(ticks >= 3);
    QCOMPARE(p.Scale, scale);
}

// Without a hook "..." runs Qt's own colour dialog (not a native one, which would not show
// the custom colours), starting from the fields' colour.
void tst_TDisplayParamDialog::realColourDialog()
{
    DisplayStruct p = kStart;
    TDisplayParamDialog dialog(nullptr, 2, p);
    QVERIFY(OpenActive(dialog));

    // The starting values are ones the checks below reject, so the test fails if the timer never
    // meets the colour dialog.
    QColor start;
    bool native = true;
    QColor custom0;
    QTimer poll;
    // The click on the button blocks while the colour dialog is open, so the timer looks for it
    // and answers it from within. The cast skips ticks on which no colour dialog is the active
    // modal widget.
    connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (auto *colours = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
            start = colours->currentColor();
            native = !colours->testOption(QColorDialog::DontUseNativeDialog);
            // Read while the dialog is showing, because the custom colours have to be set before
            // it opens.
            custom0 = QColorDialog::customColor(0);
            colours->setCurrentColor(QColor(9, 8, 7));
            colours->accept();
        }
    });
    poll.start(10);
    ButtonOf(dialog, 112)->click();
    poll.stop();

    // The start colour is that of kStart, 0x123456, with the low byte as red.
    QCOMPARE(start, QColor(0x56, 0x34, 0x12));
    QVERIFY(!native);
    QCOMPARE(custom0, QColor(1, 1, 1));
    QCOMPARE(Texts(dialog).mid(8), (QStringList {QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("7")}));
    ButtonOf(dialog, IDOK)->click();
    // Red 9, green 8 and blue 7 are stored low byte first, which gives 0x070809.
    QCOMPARE(p.Color, 0x070809u);
}

QTEST_MAIN(tst_TDisplayParamDialog)
#include "tst_tdisplayparamdialog.moc"
