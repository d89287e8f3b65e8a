/*
 * Lets the user edit one set of analysis settings and its look as text, and hands them back only
 * when every value passes. The constructor builds the controls and then Fill writes Target and
 * TargetLook into them; on OK or apply-all, Close has Read turn the texts into copies, and
 * replaces both targets if nothing was refused. Line edits are reached by name through Edit, so a
 * name must be registered by AddField before Fill or a reader asks for it. Execute runs the dialog
 * and returns Result, which stays IDCANCEL unless Close succeeds.
 */
#include "analysisdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "dialogs.h"
#include "painterdc.h"
#include "prompts.h"
#include "viewerwin.h"

namespace lim = analysis_limits;

// One line edit with its key. The name is kept as a bare pointer, so it must outlive the dialog;
// the callers pass string literals.
struct TAnalysisDialog::Field {
    const char *Name; // object name, and the key the dialog reads it by
    QLineEdit *Edit;
};

namespace {

constexpr int kValueColumn = 0, kMaskColumn = 1, kNameColumn = 2, kColorColumn = 3;

// Lower case without padding, so 255 becomes 0xff. The prefix is what makes ParseWord read the
// text back as base 16.
QString Hex(std::uint32_t v)
{
    return QStringLiteral("0x%1").arg(v, 0, 16);
}

// Decimal, or hexadecimal after 0x, 32 bits.
bool ParseWord(const QString &text, std::uint32_t &out)
{
    // Without the prefix the base is fixed at 10, so 010 is ten, not eight. Empty text, or 0x with
    // nothing after it, leaves ok false.
    const QString t = text.trimmed();
    bool ok = false;
    const qulonglong v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                                : t.toULongLong(&ok, 10);
    // The number is parsed in 64 bits so that one just too large, such as 4294967296, is seen and
    // rejected instead of being cut to 0. The output is left untouched on failure.
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// The colour is stored twice: the user data holds the exact number that ReadConditions takes back,
// the background is what the user sees and where the colour picker starts. Both must change
// together, so set the cell through here. Leaving out the editable flag keeps a double-click from
// opening a text editor over the cell.
void SetColorCell(QTableWidgetItem *item, std::uint32_t color)
{
    item->setData(Qt::UserRole, color);
    item->setBackground(ColorFromRef(color));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

} // namespace

// The strobe source may be an empty function; it is kept and called only when the user asks for
// conditions made from recorded values.
TAnalysisDialog::TAnalysisDialog(
    QWidget *parent, AnalysisSettings &settings, AnalysisLook &look, std::function<std::vector<StrobeCount>()> strobes)
    : QDialog(parent), Target(settings), TargetLook(look), Strobes(std::move(strobes))
{
    setWindowTitle(tr("解析設定"));
    auto *layout = new QVBoxLayout(this);
    auto *unit = new QGridLayout;
    AddLabelledField(unit, 0, 0, tr("チャンネル(&C)"), "channel");
    AddLabelledField(unit, 0, 1, tr("ユニット(&U)"), "unit");
    layout->addLayout(unit);
    layout->addWidget(MakeConditionBox());
    layout->addLayout(MakeSpanGrid());
    layout->addWidget(MakeFilterBox(tr("必須ストローブ(&Q): この範囲にあるときだけ数える"), "require", RequireOn));
    layout->addWidget(MakeFilterBox(tr("除外ストローブ(&X): この範囲にあれば数えない"), "exclude", ExcludeOn));
    layout->addWidget(MakeButtons());
    // Last, because it writes to the edits, the table and the check boxes without testing that
    // they exist.
    Fill();
}

// Creates and registers an edit but puts it in no layout; that is left to the caller. The object
// name repeats the key, so the widget can also be found from outside with findChild.
QLineEdit *TAnalysisDialog::AddField(const char *name)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setMaximumWidth(110);
    Fields.push_back({name, edit});
    return edit;
}

// Each logical column takes two grid columns: column 1 has its label in grid column 2 and its edit
// in 3. The buddy makes the label's shortcut letter move the focus to the edit.
void TAnalysisDialog::AddLabelledField(QGridLayout *grid, int row, int col, const QString &text, const char *name)
{
    QLineEdit *edit = AddField(name);
    auto *label = new QLabel(text, this);
    label->setBuddy(edit);
    grid->addWidget(label, row, col * 2);
    grid->addWidget(edit, row, col * 2 + 1);
}

// Creates the table that Conditions points to for the dialog's lifetime. Its rows are the working
// copy of the conditions; nothing reaches Target until Close.
QGroupBox *TAnalysisDialog::MakeConditionBox()
{
    auto *condBox = new QGroupBox(tr("条件 (最大 8)"), this);
    auto *condLayout = new QVBoxLayout(condBox);
    Conditions = new QTableWidget(0, 4, condBox);
    Conditions->setObjectName(QStringLiteral("conditions"));
    Conditions->setHorizontalHeaderLabels({tr("値"), tr("マスク"), tr("名前"), tr("色")});
    Conditions->horizontalHeader()->setStretchLastSection(true);
    Conditions->verticalHeader()->setVisible(false);
    Conditions->setSelectionBehavior(QAbstractItemView::SelectRows);
    Conditions->setMinimumHeight(150);
    Conditions->setWhatsThis(
        tr("Each condition: trials start at strobes equal to the value in every bit the mask does not ignore "
           "(decimal, or hexadecimal after 0x). Double-click a colour to change it."));
    // The other columns are edited in place by the table itself, so only the colour column is
    // handled here.
    connect(Conditions, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
        if (col != kColorColumn)
            return;
        QTableWidgetItem *item = Conditions->item(row, col);
        const std::optional<QColor> c = Prompts::Current().PickColor(this, item->background().color());
        // Without a picked colour the cell stays as it was. Red goes in the lowest byte, then
        // green, then blue: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
        if (c)
            SetColorCell(item,
                static_cast<std::uint32_t>(c->red()) | static_cast<std::uint32_t>(c->green()) << 8
                    | static_cast<std::uint32_t>(c->blue()) << 16);
    });
    condLayout->addWidget(Conditions);
    auto *condButtons = new QHBoxLayout;
    auto *add = new QPushButton(tr("追加(&I)"), condBox);
    add->setObjectName(QStringLiteral("addCondition"));
    auto *remove = new QPushButton(tr("削除(&R)"), condBox);
    remove->setObjectName(QStringLiteral("removeCondition"));
    auto *fromValues = new QPushButton(tr("値から作成(&V)..."), condBox);
    fromValues->setObjectName(QStringLiteral("fromValues"));
    fromValues->setWhatsThis(tr("Lists the strobe values recorded so far with their counts; "
                                "the values ticked become the conditions."));
    connect(add, &QPushButton::clicked, this, &TAnalysisDialog::CmAddCondition);
    connect(remove, &QPushButton::clicked, this, &TAnalysisDialog::CmRemoveCondition);
    connect(fromValues, &QPushButton::clicked, this, &TAnalysisDialog::CmFromValues);
    condButtons->addWidget(add);
    condButtons->addWidget(remove);
    condButtons->addWidget(fromValues);
    condButtons->addStretch();
    condLayout->addLayout(condButtons);
    return condBox;
}

QGridLayout *TAnalysisDialog::MakeSpanGrid()
{
    struct GridField {
        int Row, Col;
        const char *Label;
        const char *Name;
    };
    // The names must match those used by Fill and the readers, as Edit finds nothing for a
    // misspelt one. The labels are only marked for translation in this static table; tr looks them
    // up when the grid is built.
    static const GridField kGrid[] = {
        {0, 0, QT_TR_NOOP("ビン幅(&B) (ms)"), "bin"},
        {0, 1, QT_TR_NOOP("平滑化 σ(&G) (ms)"), "smooth"},
        {1, 0, QT_TR_NOOP("トリガー前(&P) (ms)"), "pre"},
        {1, 1, QT_TR_NOOP("トリガー後(&O) (ms)"), "post"},
        {2, 0, QT_TR_NOOP("ベースライン開始(&S) (ms)"), "baselineFrom"},
        {2, 1, QT_TR_NOOP("ベースライン終了(&E) (ms)"), "baselineTo"},
        {3, 0, QT_TR_NOOP("応答開始(&M) (ms)"), "responseFrom"},
        {3, 1, QT_TR_NOOP("応答終了(&T) (ms)"), "responseTo"},
        {4, 0, QT_TR_NOOP("z しきい値(&Z)"), "zThreshold"},
        {4, 1, QT_TR_NOOP("z 連続ビン数(&N)"), "zBins"},
        {5, 0, QT_TR_NOOP("有意水準 α(&H)"), "alpha"},
        {6, 0, QT_TR_NOOP("最新 N 試行(&L) (0 = 全試行)"), "lastN"},
        {6, 1, QT_TR_NOOP("ラスター行数(&W)"), "rows"},
    };
    auto *grid = new QGridLayout;
    for (const GridField &f : kGrid)
        AddLabelledField(grid, f.Row, f.Col, tr(f.Label), f.Name);
    FixedScale = new QCheckBox(tr("固定スケール(&F) (imp/s)"), this);
    FixedScale->setObjectName(QStringLiteral("fixedScale"));
    // The check box serves as the label of rateMax, so that edit is added without
    // AddLabelledField.
    grid->addWidget(FixedScale, 7, 0);
    grid->addWidget(AddField("rateMax"), 7, 1);
    return grid;
}

// Sets the caller's check box pointer through the reference, which is how RequireOn and ExcludeOn
// get their values.
QGroupBox *TAnalysisDialog::MakeFilterBox(const QString &title, const char *prefix, QCheckBox *&on)
{
    auto *box = new QGroupBox(this);
    auto *row = new QGridLayout(box);
    on = new QCheckBox(title, box);
    on->setObjectName(QLatin1String(prefix));
    // Spans all eight columns of the row below, which holds four pairs of label and edit.
    row->addWidget(on, 0, 0, 1, 8);
    // Spelled out rather than joined from the prefix, because Fields keeps the pointer and a
    // temporary string would be gone by the time Edit compares it. Fill and ReadFilter join prefix
    // and suffix to get these same names.
    static const char *const kNames[2][4] = {{"requireValue", "requireMask", "requireFrom", "requireTo"},
        {"excludeValue", "excludeMask", "excludeFrom", "excludeTo"}};
    static const char *const kLabels[]
        = {QT_TR_NOOP("値"), QT_TR_NOOP("マスク"), QT_TR_NOOP("開始 (ms)"), QT_TR_NOOP("終了 (ms)")};
    const int which = std::string_view(prefix) == "require" ? 0 : 1;
    for (int k = 0; k < 4; ++k) {
        QLineEdit *edit = AddField(kNames[which][k]);
        row->addWidget(new QLabel(tr(kLabels[k]), box), 1, k * 2);
        row->addWidget(edit, 1, k * 2 + 1);
    }
    return box;
}

// OK and apply-all both pass through Close and its checks. Cancel skips them, so a bad field never
// stops the user from leaving.
QDialogButtonBox *TAnalysisDialog::MakeButtons()
{
    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto *all = buttons->addButton(tr("全解析ウィンドウに適用(&a)"), QDialogButtonBox::ActionRole);
    all->setObjectName(QStringLiteral("applyAll"));
    all->setWhatsThis(tr("Gives these settings to every analysis window; each window keeps its channel and unit."));
    auto *cancel = buttons->addButton(tr("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &TAnalysisDialog::accept);
    connect(all, &QPushButton::clicked, this, &TAnalysisDialog::CmApplyAll);
    connect(cancel, &QPushButton::clicked, this, &TAnalysisDialog::reject);
    return buttons;
}

// Defined here, where Field is a complete type, since destroying Fields needs its definition.
TAnalysisDialog::~TAnalysisDialog() = default;

QString TAnalysisDialog::ConditionCountText()
{
    return tr("Give %1 to %2 conditions.").arg(lim::kMinConditions).arg(lim::kMaxConditions);
}

// Compares the characters, not the pointers, so names joined at run time are found too. An unknown
// name gives null, which most callers dereference at once.
QLineEdit *TAnalysisDialog::Edit(const char *name) const
{
    for (const Field &f : Fields)
        if (std::string_view(f.Name) == name)
            return f.Edit;
    return nullptr;
}

// For settings that belong to no single window: what is particular to one is greyed out and
// apply-all is hidden. Disabled edits are still read and checked by Read; they carry the values
// Fill put there.
void TAnalysisDialog::ForEveryUnit()
{
    for (const char *name : {"channel", "unit", "rows", "rateMax"})
        Edit(name)->setEnabled(false);
    FixedScale->setEnabled(false);
    if (auto *all = findChild<QPushButton *>(QStringLiteral("applyAll")))
        all->hide();
}

int TAnalysisDialog::Execute()
{
    // Reset on each run, so that closing the dialog by any way other than Close reports a cancel,
    // even after an earlier run that succeeded.
    Result = IDCANCEL;
    Prompts::Current().Exec(*this);
    return Result;
}

// Creates all four cells, because ReadConditions uses each one without a null test. The value is
// shown in decimal and the mask in hexadecimal; ParseWord takes either form in both columns.
void TAnalysisDialog::AddConditionRow(const AnalysisCondition &c)
{
    const int row = Conditions->rowCount();
    Conditions->insertRow(row);
    Conditions->setItem(row, kValueColumn, new QTableWidgetItem(QString::number(c.Value)));
    Conditions->setItem(row, kMaskColumn, new QTableWidgetItem(Hex(c.Mask)));
    Conditions->setItem(row, kNameColumn, new QTableWidgetItem(QString::fromStdString(c.Name)));
    auto *color = new QTableWidgetItem;
    SetColorCell(color, c.Color);
    Conditions->setItem(row, kColorColumn, color);
}

// Spans are shown through B0, B1, R0 and R1, so an unset span appears as the numbers in effect;
// ReadSpans and ReadResponseSpan turn such a default back into unset. Alpha gets 12 significant
// digits because the usual 6 could change a small level merely by opening and accepting the
// dialog.
void TAnalysisDialog::Fill()
{
    const AnalysisSettings &s = Target;
    const auto set = [this](const char *name, const QString &text) { Edit(name)->setText(text); };
    set("channel", QString::number(s.Channel));
    set("unit", QString::number(s.Unit));
    // Existing rows go first, since AddConditionRow only appends.
    Conditions->setRowCount(0);
    for (const AnalysisCondition &c : s.Conditions)
        AddConditionRow(c);
    set("bin", QString::number(s.Bin));
    set("pre", QString::number(s.Pre));
    set("post", QString::number(s.Post));
    set("smooth", QString::number(s.Smooth));
    set("baselineFrom", QString::number(s.B0()));
    set("baselineTo", QString::number(s.B1()));
    set("responseFrom", QString::number(s.R0()));
    set("responseTo", QString::number(s.R1()));
    set("alpha", QString::number(s.Alpha, 'g', 12));
    set("zThreshold", QString::number(s.ZThreshold));
    set("zBins", QString::number(s.ZBins));
    set("lastN", QString::number(s.LastN));
    set("rows", QString::number(TargetLook.Rows));
    // A rate of 0 means no fixed scale. The box is then clear and the edit offers 100, which
    // ReadLook ignores until the box is ticked.
    FixedScale->setChecked(TargetLook.RateMax > 0);
    set("rateMax", QString::number(TargetLook.RateMax > 0 ? TargetLook.RateMax : 100));
    const auto filter = [&](const std::optional<AnalysisFilter> &f, QCheckBox *on, const std::string &p) {
        on->setChecked(f.has_value());
        // An absent filter still shows starting numbers, so ticking its box gives a complete entry
        // to change.
        const AnalysisFilter v = f.value_or(AnalysisFilter {0, 0, 0, 100});
        set((p + "Value").c_str(), QString::number(v.Value));
        set((p + "Mask").c_str(), Hex(v.Mask));
        set((p + "From").c_str(), QString::number(v.From));
        set((p + "To").c_str(), QString::number(v.To));
    };
    filter(s.Require, RequireOn, "require");
    filter(s.Exclude, ExcludeOn, "exclude");
}

// Always returns false, so a reader can report and fail in one statement. The focus moves after
// the message is closed, leaving the user at the field to correct; null leaves the focus alone.
bool TAnalysisDialog::Refuse(QWidget *focus, const QString &text)
{
    Prompts::Current().Warn(this, text);
    if (focus)
        focus->setFocus();
    return false;
}

// Both bounds are allowed. The text must be a whole number, so 1.5 and empty text are refused. The
// output is overwritten even on failure, so callers use it only after true. Being 64 bits wide, it
// holds negative bounds as well as the full unsigned 32-bit range.
bool TAnalysisDialog::ReadInRange(const char *name, std::int64_t lo, std::int64_t hi, std::int64_t &v)
{
    bool ok = false;
    v = Edit(name)->text().trimmed().toLongLong(&ok);
    if (ok && v >= lo && v <= hi)
        return true;
    return Refuse(Edit(name), tr("Value is not in the range %1 to %2.").arg(lo).arg(hi));
}

// The target changes only on success, and the range check makes the narrowing cast exact.
bool TAnalysisDialog::ReadUnsigned(const char *name, std::uint32_t lo, std::uint32_t hi, std::uint32_t &target)
{
    std::int64_t v = 0;
    if (!ReadInRange(name, lo, hi, v))
        return false;
    target = static_cast<std::uint32_t>(v);
    return true;
}

// Reads a setting by its entry in the limits table, which supplies the edit's name, the range and
// the member to write. The type of that member decides the parsing: whole number or floating
// point.
bool TAnalysisDialog::ReadSetting(AnalysisField field, AnalysisSettings &s)
{
    const AnalysisFieldEntry &f = LimitOf(field);
    if (const auto *whole = std::get_if<std::uint32_t AnalysisSettings::*>(&f.Member))
        return ReadUnsigned(f.Edit, static_cast<std::uint32_t>(f.Min), static_cast<std::uint32_t>(f.Max), s.**whole);
    // The member must be a double by now; a span entry such as Baseline would make std::get throw,
    // so spans have readers of their own.
    double &target = s.*std::get<double AnalysisSettings::*>(f.Member);
    bool ok = false;
    const double x = Edit(f.Edit)->text().trimmed().toDouble(&ok);
    // Written as a test for being inside the range, so that a NaN, for which every comparison is
    // false, is refused.
    if (ok && x >= f.Min && x <= f.Max) {
        target = x;
        return true;
    }
    return Refuse(Edit(f.Edit),
        tr("Value is not in the range %1 to %2.")
            .arg(QString::fromStdString(LimitText(f.Min)), QString::fromStdString(LimitText(f.Max))));
}

bool TAnalysisDialog::ReadUnit(AnalysisSettings &s)
{
    std::int64_t v = 0;
    if (!ReadInRange("channel", kChannelRange.Min, kChannelRange.Max, v))
        return false;
    s.Channel = static_cast<int>(v);
    if (!ReadInRange("unit", kUnitRange.Min, kUnitRange.Max, v))
        return false;
    s.Unit = static_cast<int>(v);
    return true;
}

// Stops at the first bad row, and by then the output holds only the rows before it. That is
// harmless to the settings in use, because Read passes its own copy.
bool TAnalysisDialog::ReadConditions(std::vector<AnalysisCondition> &conditions)
{
    conditions.clear();
    for (int row = 0; row < Conditions->rowCount(); ++row) {
        AnalysisCondition c;
        if (!ParseWord(Conditions->item(row, kValueColumn)->text(), c.Value)
            || !ParseWord(Conditions->item(row, kMaskColumn)->text(), c.Mask)) {
            // Selects the bad row so that the table shows which one is meant; the message counts
            // rows from 1.
            Conditions->setCurrentCell(row, kValueColumn);
            return Refuse(Conditions,
                tr("Condition %1: the value and the mask are numbers of 32 bits, decimal or 0x-hexadecimal.")
                    .arg(row + 1));
        }
        c.Name = Conditions->item(row, kNameColumn)->text().toStdString();
        c.Color = Conditions->item(row, kColorColumn)->data(Qt::UserRole).toUInt();
        conditions.push_back(std::move(c));
    }
    // Checked after the rows, so a malformed number is reported before a wrong count. Removing
    // rows in the dialog may leave none, and this is where that is caught.
    if (conditions.empty() || conditions.size() > static_cast<std::size_t>(lim::kMaxConditions))
        return Refuse(Conditions, ConditionCountText());
    return true;
}

bool TAnalysisDialog::ReadSpans(AnalysisSettings &s)
{
    using F = AnalysisField;
    // Pre and post have to be in place before the baseline is read, as they are its limits.
    if (!ReadSetting(F::Bin, s) || !ReadSetting(F::Pre, s) || !ReadSetting(F::Post, s) || !ReadSetting(F::Smooth, s))
        return false;
    std::int64_t v = 0;
    // Pre is widened to a signed type before it is negated: with pre 200 and post 500 the bounds
    // run from -200 to 500. The order of the two ends is not tested here but by ValidateAnalysis
    // in Read.
    if (!ReadInRange("baselineFrom", -static_cast<std::int64_t>(s.Pre), s.Post, v))
        return false;
    const auto b0 = static_cast<std::int32_t>(v);
    if (!ReadInRange("baselineTo", -static_cast<std::int64_t>(s.Pre), s.Post, v))
        return false;
    const auto b1 = static_cast<std::int32_t>(v);
    // Kept unset while it is the default span, so that it follows pre.
    SetSpan(s, std::get<AnalysisSpan>(LimitOf(F::Baseline).Member), b0, b1);
    return true;
}

// Must run after ReadSpans, which puts the new post into the settings. Target still holds the old
// values here, so it tells what Fill displayed.
bool TAnalysisDialog::ReadResponseSpan(AnalysisSettings &s)
{
    // A default span left as shown stays unset: it follows post, even a post changed here.
    const bool asShown = !Target.ResponseFrom && !Target.ResponseTo
        && Edit("responseFrom")->text().trimmed() == QString::number(Target.R0())
        && Edit("responseTo")->text().trimmed() == QString::number(Target.R1());
    // Drops the bounds copied from Target, so that leaving early means an unset span.
    s.ResponseFrom.reset();
    s.ResponseTo.reset();
    // Without this exit a default end displayed as 500 would be refused once post is lowered to
    // 300, although the user never touched it.
    if (asShown)
        return true;
    std::int64_t v = 0;
    if (!ReadInRange("responseFrom", 0, s.Post, v))
        return false;
    const auto r0 = static_cast<std::int32_t>(v);
    if (!ReadInRange("responseTo", 0, s.Post, v))
        return false;
    // Both bounds or neither, unset while the span is the default one.
    SetSpan(s, std::get<AnalysisSpan>(LimitOf(AnalysisField::Response).Member), r0, static_cast<std::int32_t>(v));
    return true;
}

// The chain stops at the first refusal, so the user gets one message and not a series.
bool TAnalysisDialog::ReadCriteria(AnalysisSettings &s)
{
    using F = AnalysisField;
    return ReadSetting(F::ZThreshold, s) && ReadSetting(F::Alpha, s) && ReadSetting(F::ZBins, s)
        && ReadSetting(F::LastN, s);
}

bool TAnalysisDialog::ReadLook(AnalysisLook &look)
{
    if (!ReadUnsigned("rows", 0, analysis_look_limits::kMaxRows, look.Rows))
        return false;
    // Stays 0 when the box is clear, and the text of rateMax is then not even parsed.
    look.RateMax = 0;
    if (FixedScale->isChecked()) {
        std::int64_t v = 0;
        if (!ReadInRange("rateMax", 1, static_cast<std::int64_t>(analysis_look_limits::kMaxRate), v))
            return false;
        look.RateMax = static_cast<double>(v);
    }
    return true;
}

bool TAnalysisDialog::ReadFilter(QCheckBox *on, const std::string &p, std::optional<AnalysisFilter> &target)
{
    // With the box clear the result is no filter, and its four edits may hold anything. A ticked
    // filter is stored only once all its parts have passed.
    target.reset();
    if (!on->isChecked())
        return true;
    AnalysisFilter f;
    if (!ParseWord(Edit((p + "Value").c_str())->text(), f.Value)
        || !ParseWord(Edit((p + "Mask").c_str())->text(), f.Mask))
        return Refuse(Edit((p + "Value").c_str()),
            tr("The value and the mask are numbers of 32 bits, decimal or 0x-hexadecimal."));
    std::int64_t v = 0;
    if (!ReadInRange((p + "From").c_str(), lim::kMinFilterSpan, lim::kMaxFilterSpan, v))
        return false;
    f.From = static_cast<std::int32_t>(v);
    // The start just read is the lower bound of the end: from 20 allows 20 or more, so a span of a
    // single instant is accepted.
    if (!ReadInRange((p + "To").c_str(), f.From, lim::kMaxFilterSpan, v))
        return false;
    f.To = static_cast<std::int32_t>(v);
    target = f;
    return true;
}

bool TAnalysisDialog::Read(AnalysisSettings &out, AnalysisLook &outLook)
{
    // Starting from copies keeps whatever the dialog has no control for, and leaves Target as it
    // was if a later field is refused.
    AnalysisSettings s = Target;
    AnalysisLook look = TargetLook;
    // Field by field in the dialog's order, so that the first bad one is the one refused.
    if (!ReadUnit(s) || !ReadConditions(s.Conditions) || !ReadSpans(s) || !ReadResponseSpan(s) || !ReadCriteria(s)
        || !ReadLook(look) || !ReadFilter(RequireOn, "require", s.Require)
        || !ReadFilter(ExcludeOn, "exclude", s.Exclude))
        return false;
    // The rules between fields: pre and post whole bins, at most 2000 bins, the baseline's order.
    if (const std::optional<AnalysisProblem> p = ValidateAnalysis(s)) {
        // A problem whose field has no edit of its own is shown at the conditions table.
        const AnalysisFieldEntry &field = LimitOf(p->Field);
        return Refuse(field.Edit ? Edit(field.Edit) : static_cast<QWidget *>(Conditions),
            tr("%1: %2.").arg(QLatin1String(field.Label), QString::fromStdString(p->What)));
    }
    out = s;
    outLook = look;
    return true;
}

// On a refusal the dialog stays open with its texts and Result unchanged. The targets and the code
// are stored before done, because done ends the run and Execute then returns Result.
bool TAnalysisDialog::Close(int code)
{
    AnalysisSettings s;
    AnalysisLook look;
    if (!Read(s, look))
        return false;
    Target = s;
    TargetLook = look;
    Result = code;
    done(QDialog::Accepted);
    return true;
}

// Replaces the standard accept, so the default button cannot close the dialog with unread fields.
// Close calls done, not accept, and so does not come back here.
void TAnalysisDialog::accept()
{
    Close(IDOK);
}

// Changes this dialog's own Target just as OK does; only the code differs, and it is the caller of
// Execute who has to act on it.
void TAnalysisDialog::CmApplyAll()
{
    Close(IDAPPLYALL);
}

void TAnalysisDialog::CmAddCondition()
{
    // Besides keeping the limit, this bounds the index below: the row count is at most one less
    // than the maximum when it picks the colour.
    if (Conditions->rowCount() >= lim::kMaxConditions) {
        Prompts::Current().Warn(this, ConditionCountText());
        return;
    }
    AnalysisCondition c;
    c.Color = kConditionColors[Conditions->rowCount()];
    AddConditionRow(c);
    Conditions->setCurrentCell(Conditions->rowCount() - 1, kValueColumn);
}

void TAnalysisDialog::CmRemoveCondition()
{
    const int row = Conditions->currentRow();
    // The current row is -1 when none is selected, and then nothing is removed.
    if (row >= 0)
        Conditions->removeRow(row);
}

// Offers the recorded values in a second dialog and replaces the conditions with the ticked ones.
// Cancelling, ticking nothing or ticking too many leaves the conditions as they are.
void TAnalysisDialog::CmFromValues()
{
    // Calling an empty std::function would throw, so without a source the list is simply empty.
    const std::vector<StrobeCount> seen = Strobes ? Strobes() : std::vector<StrobeCount> {};
    QDialog box(this);
    box.setWindowTitle(tr("値から作成"));
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(tr("記録されたストローブ値 (条件にする値を選ぶ、最大 8)"), &box));
    Values = new QTableWidget(static_cast<int>(seen.size()), 2, &box);
    Values->setObjectName(QStringLiteral("values"));
    Values->setHorizontalHeaderLabels({tr("値"), tr("回数")});
    Values->verticalHeader()->setVisible(false);
    Values->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < static_cast<int>(seen.size()); ++i) {
        const StrobeCount &sc = seen[static_cast<std::size_t>(i)];
        auto *value = new QTableWidgetItem(QString::number(sc.Value));
        // Kept as a number beside the text, so the ticked value is read back without parsing.
        value->setData(Qt::UserRole, sc.Value);
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        value->setCheckState(Qt::Unchecked);
        Values->setItem(i, 0, value);
        auto *count = new QTableWidgetItem(QString::number(sc.Count));
        count->setFlags(Qt::ItemIsEnabled);
        Values->setItem(i, 1, count);
    }
    layout->addWidget(Values);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    box.resize(320, 400);
    const int result = Prompts::Current().Exec(box);
    // The ticks are collected while the table exists; it belongs to the local box and goes with it
    // on return.
    std::vector<std::uint32_t> ticked;
    for (int i = 0; i < Values->rowCount(); ++i)
        if (Values->item(i, 0)->checkState() == Qt::Checked)
            ticked.push_back(Values->item(i, 0)->data(Qt::UserRole).toUInt());
    // Cleared before any return, so the member never points at a destroyed table.
    Values = nullptr;
    if (result != QDialog::Accepted || ticked.empty())
        return;
    if (ticked.size() > static_cast<std::size_t>(lim::kMaxConditions)) {
        Prompts::Current().Warn(this, ConditionCountText());
        return;
    }
    Conditions->setRowCount(0);
    // Conditions follow the order of the list, not that of ticking, each with mask 0, no name and
    // the colour of its position. The count check above keeps the colour index in bounds.
    for (std::size_t k = 0; k < ticked.size(); ++k)
        AddConditionRow({ticked[k], 0, std::string(), kConditionColors[k]});
}
