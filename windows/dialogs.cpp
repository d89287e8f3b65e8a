#include "dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QValidator>
#include <algorithm>
#include <array>
#include <vector>

#include "errorreport.h"
#include "prompts.h"
#include "xmsg.h"

namespace {

// Texts hold at most 19 characters, the room of the 20-byte fields they replace.
constexpr int kTextLimit = 19;

// Reads a text as the C runtime's atol does, with 32-bit wrap-around: leading blanks, an
// optional sign, the digits; the rest is ignored and no digits give 0.
std::uint32_t DecimalValue(const QString &text)
{
    // Past the end `at` yields 0, which is neither a blank, a sign nor a digit, so each loop stops
    // there without a bounds test of its own.
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto at = [&](qsizetype k) { return k < n ? text.at(k).unicode() : char16_t(0); };
    while (at(i) == u' ' || (at(i) >= u'\t' && at(i) <= u'\r'))
        ++i;
    bool negative = false;
    if (at(i) == u'+' || at(i) == u'-')
        negative = at(i++) == u'-';
    // Unsigned arithmetic makes the wrap-around well defined: "4294967297" is 2^32 + 1 and gives
    // 1.
    std::uint32_t value = 0;
    for (; at(i) >= u'0' && at(i) <= u'9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(at(i) - u'0');
    // Negation is modulo 2^32 as well: "-1" gives 4294967295, which is -1 again once cast to a
    // signed 32-bit number.
    return negative ? 0u - value : value;
}

// Accepts the ASCII digits only. QChar::isDigit would also let in full-width and other Unicode
// digits, which DecimalValue does not read.
bool IsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool IsHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return IsDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool AllDigits(QStringView text)
{
    // An empty text passes, since all_of is true for an empty range; DecimalValue then reads it as
    // 0.
    return std::all_of(text.begin(), text.end(), IsDigit);
}

// A trigger-event or bit-mask text: decimal digits only (none at all included), or "0x"
// followed by hexadecimal digits only (again none included).
bool EventTextOk(const QString &text)
{
    // The prefix test is case-sensitive: "0X10" goes on to AllDigits and is refused for its X.
    if (text.startsWith(QLatin1String("0x")))
        return std::all_of(text.begin() + 2, text.end(), IsHexDigit);
    return AllDigits(text);
}

// Expects a text that has passed EventTextOk, because whatever is not all digits is taken to begin
// with "0x" and loses its first two characters. "10" gives ten, "0x1F" passes "1F" on and gives
// 31, and a bare "0x" gives 0.
std::uint32_t EventValue(const QString &text)
{
    if (AllDigits(text))
        return DecimalValue(text);
    return ToDec(text.mid(2).toLatin1().constData());
}

// The characters the range-checked fields let in: digits and the plus sign (the minus sign
// is left out, as every lower bound is 0 or more).
bool InFilter(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return IsDigit(c) || c == u'+'; });
}

// A keystroke or paste that would put another character into the text is undone.
class RangeFilter : public QValidator
{
public:
    using QValidator::QValidator;
    // The answer is never Intermediate: a number outside the bounds may stand in the field while
    // it is being typed, and the bounds are left to RangeFieldChecks.
    State validate(QString &input, int &) const override { return InFilter(input) ? Acceptable : Invalid; }
};

void ShowRangeWarning(QWidget *parent, std::uint32_t minval, std::uint32_t maxval)
{
    Prompts::Current().Warn(parent,
        QCoreApplication::translate("TFieldDialog", "Value is not in the range %1 to %2.").arg(minval).arg(maxval));
}

// Dialog units to pixels from the dialog font, as Windows maps a dialog template: the
// average width of the letters over 4 and the character height over 8. Both corners are
// mapped, so that controls that meet in the template still meet on the screen.
class DialogUnits
{
public:
    explicit DialogUnits(const QFont &font)
    {
        const QFontMetrics metrics(font);
        // The string holds 52 letters, so dividing by 26 gives twice the average width, and adding
        // 1 before halving rounds it. A total of 390 pixels gives 15, then 16 / 2 = 8 for an
        // average of 7.5.
        const int letters
            = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        BaseX = (letters / 26 + 1) / 2;
        BaseY = metrics.height();
    }
    QRect Rect(int x, int y, int w, int h) const
    {
        // The width is the mapped right edge less the mapped left edge, not the mapped width. With
        // BaseX 7, a label at x 16, width 28, runs from 28 to 77 pixels, and a field at x 44
        // starts at 77 too; mapping widths alone could leave gaps or overlaps of a pixel through
        // rounding.
        const int left = MulDiv(x, BaseX, 4);
        const int top = MulDiv(y, BaseY, 8);
        return QRect(left, top, MulDiv(x + w, BaseX, 4) - left, MulDiv(y + h, BaseY, 8) - top);
    }

private:
    // Adding half the divisor rounds to nearest for the non-negative values used here: 16 * 7 / 4
    // = 28, and 5 * 7 / 4 = 8.75 becomes 9.
    static int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }
    int BaseX;
    int BaseY;
};

// Qt tries the families in the order given, so `installed` serves where `family` is not available.
QFont DialogFont(const char *family, const char *installed)
{
    QFont font;
    font.setFamilies({QString::fromUtf8(family), QString::fromLatin1(installed)});
    font.setPointSize(9);
    return font;
}

QPushButton *MakeButton(
    QWidget *parent, const DialogUnits &units, int id, const QString &text, int x, int y, int w, int h)
{
    auto *button = new QPushButton(text, parent);
    // The object name carries the id, and code can find the button by it:
    // TDisplayParamDialog::FocusFirst looks for "button1", the name made from IDOK.
    button->setObjectName(QStringLiteral("button%1").arg(id));
    button->setGeometry(units.Rect(x, y, w, h));
    return button;
}

QLineEdit *MakeEdit(QWidget *parent, const DialogUnits &units, int id, int x, int y, int w, int h)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("edit%1").arg(id));
    edit->setMaxLength(kTextLimit);
    edit->setGeometry(units.Rect(x, y, w, h));
    return edit;
}

// Any code other than the two accepting ones counts as Cancel, including the 0 that QDialog uses
// for a rejected dialog.
int ResultOf(int code)
{
    return code == IDOK || code == IDAPPLYALL ? code : IDCANCEL;
}

} // namespace

// The range checks of one dialog's validated fields: each keystroke is filtered; a field is
// checked when the focus leaves it for a control other than OK and Cancel, and every field
// in creation order before the dialog closes. A failing field gets the focus back and the
// warning names both bounds.
class RangeFieldChecks : public QObject
{
public:
    // The dialog becomes the QObject parent and so owns this object; nobody deletes it by hand.
    explicit RangeFieldChecks(QDialog *dialog) : QObject(dialog), Dialog(dialog) { }

    // Apply-to-all is not exempt: moving the focus from a field to that button checks the field at
    // once.
    void SetExempt(QWidget *ok, QWidget *cancel)
    {
        Ok = ok;
        Cancel = cancel;
    }

    // The order of the calls is the order in which CheckAll tests the fields, and so decides which
    // of several bad fields is reported.
    void Add(QLineEdit *edit, std::uint32_t minval, std::uint32_t maxval)
    {
        edit->setValidator(new RangeFilter(edit));
        edit->installEventFilter(this);
        Fields.push_back({edit, minval, maxval});
    }

    // Stops at the first failing field, so that one attempt to close brings up one warning at
    // most.
    bool CheckAll()
    {
        for (const Field &field : Fields) {
            if (!Valid(field)) {
                Refuse(field);
                return false;
            }
        }
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The focus moves before the new control has settled; look at where it went once
        // the current event is done.
        if (event->type() == QEvent::FocusOut && !Refocusing) {
            // The call runs later from the event loop, when the field may be gone; the QPointer is
            // null by then instead of dangling. Guard keeps an exception from passing through Qt's
            // event handling.
            QPointer<QObject> edit(watched);
            QMetaObject::invokeMethod(
                this, [this, edit] { ErrorReport::Guard([&] { AfterFocusLeft(edit); }); }, Qt::QueuedConnection);
        }
        // The event is only observed: returning false lets the line edit handle its loss of focus
        // as usual.
        return false;
    }

private:
    struct Field {
        QLineEdit *Edit;
        std::uint32_t Min;
        std::uint32_t Max;
    };

    static bool Valid(const Field &field)
    {
        const QString text = field.Edit->text();
        // The characters come before the value, because DecimalValue stops at the first foreign
        // one: "12a" would otherwise be read as 12.
        if (!InFilter(text))
            return false;
        // Read as signed and compared in 64 bits, so the unsigned bounds keep their values.
        // "3000000000" becomes -1294967296 here and fails against any minimum.
        const auto value = static_cast<std::int32_t>(DecimalValue(text));
        return value >= static_cast<std::int64_t>(field.Min) && value <= static_cast<std::int64_t>(field.Max);
    }

    void Refuse(const Field &field)
    {
        // Giving the focus back must not check the control it is taken from.
        Refocusing = true;
        // Qt sends the FocusOut of the control losing the focus during this call, so the flag need
        // not stay set any longer. The focus is moved before the warning opens, so that it is back
        // in the field when the box closes.
        field.Edit->setFocus(Qt::OtherFocusReason);
        Refocusing = false;
        ShowRangeWarning(Dialog, field.Min, field.Max);
    }

    void AfterFocusLeft(const QPointer<QObject> &edit)
    {
        // Between the event and this call the field may have been destroyed or the dialog closed;
        // a warning would then come too late.
        if (!edit || !Dialog->isVisible())
            return;
        QWidget *now = QApplication::focusWidget();
        // Not checked: focus back in the field (a refusal already put it there), on OK or
        // Cancel (closing checks or needs no check), or outside the dialog (a box over it).
        if (!now || now == edit || now == Ok || now == Cancel || !Dialog->isAncestorOf(now))
            return;
        // The event filter knows only the object that lost the focus; its bounds are found by
        // comparing pointers.
        for (const Field &field : Fields) {
            if (field.Edit == edit) {
                if (!Valid(field))
                    Refuse(field);
                return;
            }
        }
    }

    QDialog *Dialog;
    // Null until ConnectButtons passes the buttons in. That matches nothing in AfterFocusLeft,
    // which has already returned when no widget has the focus.
    QWidget *Ok = nullptr;
    QWidget *Cancel = nullptr;
    std::vector<Field> Fields;
    // True only while Refuse moves the focus; eventFilter ignores FocusOut events meanwhile.
    bool Refocusing = false;
};

// `str` must be a null-terminated string, without a "0x" prefix, as the x would throw. An empty
// string gives 0.
std::uint32_t ToDec(const char *str)
{
    std::uint32_t x = 0;
    for (const char *p = str; *p; ++p) {
        // Setting bit 0x20 below folds upper case into lower ('A' 0x41 becomes 'a' 0x61), and only
        // the letters A to F in either case land in that range.
        const auto c = static_cast<unsigned char>(*p);
        std::uint32_t value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            value = (c | 0x20u) - 'a' + 10u;
        else
            throw xmsg("ToDec: this is not a valid hexadecimal number");
        // Each digit moves the earlier ones up four bits: "1F" goes from 1 to 1 * 16 + 15 = 31. A
        // ninth digit pushes the first out, so "123456789" gives 0x23456789.
        x = x * 16u + value;
    }
    return x;
}

// ---- TFieldDialog

TFieldDialog::TFieldDialog(QWidget *parent) : QDialog(parent), Checks(new RangeFieldChecks(this))
{ }

// Checks needs no delete here: as a child object it goes with the dialog.
TFieldDialog::~TFieldDialog() = default;

int TFieldDialog::Execute()
{
    return ResultOf(exec());
}

// Overridden so that Qt's own ways of accepting a dialog also pass the checks and the read-back,
// instead of closing it directly.
void TFieldDialog::accept()
{
    CloseWith(IDOK);
}

// Closes without CanClose or TransferData, so a bad field cannot hold the dialog open and the
// caller's value is not written.
void TFieldDialog::reject()
{
    done(IDCANCEL);
}

void TFieldDialog::showEvent(QShowEvent *event)
{
    // Filling waits for the first show because TransferData and FocusFirst are virtual and use
    // controls that the derived constructors create. The flag keeps a later show from overwriting
    // what has been typed.
    if (!SetUp) {
        SetUp = true;
        TransferData(true);
        FocusFirst();
    }
    QDialog::showEvent(event);
}

// An override that adds checks must still call this one, or the range-checked fields go untested
// on closing.
bool TFieldDialog::CanClose()
{
    return Checks->CheckAll();
}

void TFieldDialog::ConnectButtons(QPushButton *ok, QPushButton *all, QPushButton *cancel)
{
    Checks->SetExempt(ok, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { CloseWith(IDOK); });
    connect(all, &QPushButton::clicked, this, [this] { CloseWith(IDAPPLYALL); });
    connect(cancel, &QPushButton::clicked, this, &TFieldDialog::reject);
}

void TFieldDialog::CloseWith(int result)
{
    // The order matters: reading back relies on checked texts, and done() comes last so that the
    // caller's value is complete when exec() returns. If anything throws, done() is not reached
    // and the dialog stays open.
    ErrorReport::Guard([&] {
        if (!CanClose())
            return;
        TransferData(false);
        done(result);
    });
}

// ---- TNumberDialog

TNumberDialog::TNumberDialog(QWidget *parent, [[maybe_unused]] int resId, std::uint32_t &num, const char *label,
    std::uint32_t minval, std::uint32_t maxval)
    : TFieldDialog(parent), Number(&num), Label(QString::fromUtf8(label ? label : "").left(kTextLimit))
{
    setWindowTitle(QString());
    // Set before DialogUnits measures the font and before the children are made, which inherit it.
    setFont(DialogFont("ＭＳ Ｐゴシック", "IPAPGothic"));
    const DialogUnits units(font());

    // The text is the caller's, so it is fixed as plain text: markup is shown literally, and an
    // "&" in it can act as a shortcut to the buddy field.
    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("static102"));
    Text->setTextFormat(Qt::PlainText);
    Text->setGeometry(units.Rect(16, 16, 28, 8));
    Edit = MakeEdit(this, units, 101, 44, 14, 24, 12);
    Text->setBuddy(Edit);
    auto *ok = MakeButton(this, units, IDOK, tr("O&k"), 80, 12, 48, 14);
    auto *all = MakeButton(this, units, IDAPPLYALL, tr("全ウィンドウに適用(&a)"), 4, 36, 68, 14);
    all->setWhatsThis(tr("Gives this number to every viewer window."));
    auto *cancel = MakeButton(this, units, IDCANCEL, tr("Cance&l"), 80, 36, 48, 14);
    setTabOrder(Edit, ok);
    setTabOrder(ok, all);
    setTabOrder(all, cancel);

    // The bounds are copied into the check, while the number itself stays with the caller and is
    // reached by pointer.
    Checks->Add(Edit, minval, maxval);
    ConnectButtons(ok, all, cancel);
    setFixedSize(units.Rect(0, 0, 136, 62).size());
}

TNumberDialog::~TNumberDialog() = default;

// Runs after TransferData has set the text, so the selection covers the number and typing replaces
// it.
void TNumberDialog::FocusFirst()
{
    Edit->setFocus();
    Edit->selectAll();
}

// Writes through the pointer taken in the constructor, so the caller's variable must outlive the
// dialog's run.
void TNumberDialog::TransferData(bool setData)
{
    if (setData) {
        Text->setText(Label);
        Edit->setText(QString::number(*Number));
    } else {
        *Number = DecimalValue(Edit->text());
    }
}

// ---- TDisplayParamDialog

namespace {

// One row per field. Ids must run from 101 without a gap, since Id - 101 is the index into the
// dialog's Fields, its labels and kParamHelp. Label is only marked for translation here; the
// constructor passes it to tr().
struct ParamField {
    int Id;
    const char *Label;
    QRect LabelAt; // dialog units
    QRect At;
    std::optional<ValueRange> Range; // none: a trigger-event or bit-mask text
};

// The eleven fields in the order of their ids.
const ParamField kParamFields[] = {
    {101, QT_TRANSLATE_NOOP("TDisplayParamDialog", "ビン幅(&B) (ms)"), {9, 4, 83, 12}, {10, 16, 60, 12},
        LimitOf(ParamId::Bin).Range},
    {102, QT_TRANSLATE_NOOP("TDisplayParamDialog", "ﾋｽﾄｸﾞﾗﾑ・ﾋﾞﾝ(&H)"), {9, 35, 71, 12}, {10, 46, 60, 12},
        LimitOf(ParamId::HBin).Range},
    {103, QT_TRANSLATE_NOOP("TDisplayParamDialog", "ｽｹｰﾙ(&S) (imp/s)"), {9, 65, 71, 12}, {10, 76, 60, 12},
        LimitOf(ParamId::Scale).Range},
    {104, QT_TRANSLATE_NOOP("TDisplayParamDialog", "イベント位置(&C)"), {8, 94, 68, 12}, {9, 106, 60, 12},
        LimitOf(ParamId::CenterPos).Range},
    {105, QT_TRANSLATE_NOOP("TDisplayParamDialog", "トリガーイベント(&E)"), {87, 4, 82, 12}, {88, 16, 60, 12},
        std::nullopt},
    {106, QT_TRANSLATE_NOOP("TDisplayParamDialog", "ビットマスク(&M)"), {87, 35, 66, 12}, {88, 46, 60, 12},
        std::nullopt},
    {107, QT_TRANSLATE_NOOP("TDisplayParamDialog", "ラスター幅(&W)"), {169, 4, 61, 12}, {170, 16, 60, 12},
        LimitOf(ParamId::Width).Range},
    {108, QT_TRANSLATE_NOOP("TDisplayParamDialog", "表示トライアル数(&T)"), {169, 35, 85, 12}, {170, 46, 60, 12},
        LimitOf(ParamId::Row).Range},
    {109, QT_TRANSLATE_NOOP("TDisplayParamDialog", "赤"), {89, 80, 10, 8}, {96, 76, 24, 12}, kColorPartRange},
    {110, QT_TRANSLATE_NOOP("TDisplayParamDialog", "緑"), {123, 80, 10, 8}, {134, 76, 24, 12}, kColorPartRange},
    {111, QT_TRANSLATE_NOOP("TDisplayParamDialog", "青"), {161, 80, 10, 8}, {168, 76, 24, 12}, kColorPartRange},
};

// What's-this texts of fields 101 to 111.
const char *const kParamHelp[11] = {
    QT_TRANSLATE_NOOP("TDisplayParamDialog", "Width of one raster bin in ms (1 to 50); one bin is one pixel column."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog",
        "Width of one histogram bar in ms (up to 100); rounded down to a multiple of the bin width."),
    QT_TRANSLATE_NOOP(
        "TDisplayParamDialog", "Firing rate in impulses per second drawn at the full histogram height of 100 pixels."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog", "Column of the trigger, in raster bins from the left edge."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog", "Strobe value that starts a trial: decimal, or hexadecimal after 0x."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog",
        "Bits ignored when a strobe value is compared with the trigger event: decimal, or hexadecimal after 0x."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog", "Raster bins (pixel columns) of a trial."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog", "Most trials drawn; the histogram averages over the trials drawn."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog", "Red part of the spike colour, 0 to 255."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog", "Green part of the spike colour, 0 to 255."),
    QT_TRANSLATE_NOOP("TDisplayParamDialog", "Blue part of the spike colour, 0 to 255."),
};

QRect Map(const DialogUnits &units, const QRect &r)
{
    return units.Rect(r.x(), r.y(), r.width(), r.height());
}

} // namespace

// Keeps a pointer to `aParam`, which must therefore outlive the dialog's use.
TDisplayParamDialog::TDisplayParamDialog(QWidget *parent, [[maybe_unused]] int resId, DisplayStruct &aParam)
    : TFieldDialog(parent), DispParam(&aParam)
{
    setWindowTitle(tr("表示設定"));
    setFont(DialogFont("ＭＳ ゴシック", "IPAGothic"));
    const DialogUnits units(font());

    // Labels first, so that the fields they touch lie above them.
    QLabel *labels[kFields];
    for (const ParamField &f : kParamFields) {
        auto *label = new QLabel(tr(f.Label), this);
        label->setObjectName(QStringLiteral("label%1").arg(f.Id));
        label->setGeometry(Map(units, f.LabelAt));
        // Kept until the second loop, where the field exists and can become the label's buddy.
        labels[f.Id - 101] = label;
    }
    auto *colorLabel = new QLabel(tr("色(&L)"), this);
    colorLabel->setObjectName(QStringLiteral("labelColor"));
    colorLabel->setGeometry(units.Rect(87, 65, 24, 12));

    for (const ParamField &f : kParamFields) {
        QLineEdit *edit = MakeEdit(this, units, f.Id, f.At.x(), f.At.y(), f.At.width(), f.At.height());
        Fields[f.Id - 101] = edit;
        edit->setWhatsThis(tr(kParamHelp[f.Id - 101]));
        labels[f.Id - 101]->setBuddy(edit);
        // The trigger-event and bit-mask fields have no range and get no keystroke filter, which
        // would refuse the "x" and the letters of a hexadecimal text; CanClose checks them
        // instead.
        if (f.Range)
            Checks->Add(edit, f.Range->Min, f.Range->Max);
    }
    // The three colour parts share this heading, so its shortcut leads to the first of them, red.
    colorLabel->setBuddy(Field(109));

    auto *color = MakeButton(this, units, 112, QStringLiteral("..."), 192, 76, 14, 17);
    auto *ok = MakeButton(this, units, IDOK, tr("OK"), 216, 80, 50, 14);
    ok->setDefault(true);
    auto *all = MakeButton(this, units, IDAPPLYALL, tr("全ユニットに適用(&a)"), 108, 104, 87, 15);
    all->setWhatsThis(tr("Gives these settings to every viewer window; each window keeps its own colour."));
    auto *cancel = MakeButton(this, units, IDCANCEL, tr("Cancel"), 216, 104, 50, 15);

    // The raster width comes before the bit mask.
    QWidget *order[] = {ok, Field(101), Field(102), Field(103), Field(104), Field(105), Field(107), Field(106),
        Field(108), Field(109), Field(110), Field(111), color, all, cancel};
    // setTabOrder places its second widget right after its first, so the chain has to be built
    // from front to back.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    ConnectButtons(ok, all, cancel);
    // Guard stands here because the slot is called from Qt's event handling, which exceptions must
    // not cross.
    connect(color, &QPushButton::clicked, this, [this] { ErrorReport::Guard([this] { CmColorSel(); }); });
    setFixedSize(units.Rect(0, 0, 285, 141).size());
}

TDisplayParamDialog::~TDisplayParamDialog() = default;

// The name must stay in step with MakeButton and IDOK, as the result is used without a test for
// null.
void TDisplayParamDialog::FocusFirst()
{
    // The first control in the tab order, "OK", starts with the focus.
    findChild<QPushButton *>(QStringLiteral("button1"))->setFocus();
}

void TDisplayParamDialog::TransferData(bool setData)
{
    if (setData) {
        const DisplayStruct &p = *DispParam;
        Field(101)->setText(QString::number(p.Bin));
        Field(102)->setText(QString::number(p.HBin));
        Field(103)->setText(QString::number(p.Scale));
        Field(104)->setText(QString::number(p.CenterPos));
        // Written with the "0x" prefix so that EventValue reads the same number back: 16 is shown
        // as "0x10", which without the prefix would be read as ten.
        Field(105)->setText(QStringLiteral("0x%1").arg(p.Event, 0, 16));
        Field(106)->setText(QStringLiteral("0x%1").arg(p.EventMask, 0, 16));
        Field(107)->setText(QString::number(p.Width));
        Field(108)->setText(QString::number(p.Row));
        // Red is the lowest byte, then green, then blue: 0x3264C8 shows as 200, 100 and 50.
        Field(109)->setText(QString::number(p.Color & 0xFFu));
        Field(110)->setText(QString::number((p.Color >> 8) & 0xFFu));
        Field(111)->setText(QString::number((p.Color >> 16) & 0xFFu));
        return;
    }
    auto dec = [this](int id) { return DecimalValue(Field(id)->text()); };
    // The new values are gathered in a copy and stored in one assignment at the end. An exception
    // on the way leaves the caller's parameters whole, and members without a field keep their
    // values.
    DisplayStruct p = *DispParam;
    p.Bin = dec(101);
    // Uses the bin width just read from the dialog, not the old one, so Bin must be set first.
    p.HBin = RoundHBin(dec(102), p.Bin);
    p.Scale = dec(103);
    p.CenterPos = dec(104);
    p.Event = EventValue(Field(105)->text());
    p.EventMask = EventValue(Field(106)->text());
    p.Width = static_cast<std::int32_t>(dec(107));
    p.Row = static_cast<std::int32_t>(dec(108));
    // The reverse of the split above: 200, 100 and 50 give 0xC8 | 0x6400 | 0x320000 = 0x3264C8.
    // The top byte ends up 0.
    p.Color = (dec(109) & 0xFFu) | (dec(110) & 0xFFu) << 8 | (dec(111) & 0xFFu) << 16;
    *DispParam = p;
}

// TransferData relies on this test: a text it lets through is one EventValue can convert without
// ToDec throwing.
bool TDisplayParamDialog::CanClose()
{
    // A bad trigger-event or bit-mask text keeps the dialog open without a word.
    if (!EventTextOk(Field(105)->text()) || !EventTextOk(Field(106)->text()))
        return false;
    return TFieldDialog::CanClose();
}

void TDisplayParamDialog::CmColorSel()
{
    auto component = [this](int id) { return static_cast<int>(DecimalValue(Field(id)->text()) & 0xFFu); };
    const std::optional<QColor> chosen
        = Prompts::Current().PickColor(this, QColor(component(109), component(110), component(111)));
    if (chosen) {
        Field(109)->setText(QString::number(chosen->red()));
        Field(110)->setText(QString::number(chosen->green()));
        Field(111)->setText(QString::number(chosen->blue()));
    }
}
