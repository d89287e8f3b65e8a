/*
 * Shows a session's analysis item as a picture in an MDI child window and carries out the window's
 * menu commands. The item holds the settings, look, count start and results; the window passes
 * changes on to it and draws what it gives as shown. The item's change signal marks the kept
 * pixmap stale, and the next paint draws it anew. Painting, printing and the search for a readable
 * size share DrawPicture, so a change there reaches all of them. The title follows the channel and
 * unit until the user sets another.
 */
#include "analysiswin.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "analysisdialog.h"
#include "dataproc.h"
#include "dialogs.h"
#include "errorreport.h"
#include "painterdc.h"
#include "recordingdc.h"
#include "session.h"

// The client area: the picture at the window's size.
class TAnalysisClient : public TPictureClient
{
public:
    explicit TAnalysisClient(QWidget *parent) : TPictureClient(parent)
    {
        // The upper bound is also where ReadableSize stops widening, so a size it asks for stays
        // close to what the client can take.
        setMinimumSize(200, 150);
        setMaximumSize(kLargestPicture, kLargestPicture);
    }
    QSize sizeHint() const override { return {560, 420}; }
};

namespace {

// One row of the context menu. A row left empty has neither label nor handler and is passed to
// AddCommand as a null command.
struct AnalysisCommand {
    MenuCommand Command;
    void (TAnalysisWindow::*Handler)() = nullptr;
};

// The rows are added in this order by the constructor, and KeyCommands draws on the same table, so
// a command or key changed here changes in both places.
const AnalysisCommand kCommands[] = {
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "解析設定(&D)..."),
         .Key = Qt::CTRL | Qt::Key_D,
         .Help = QT_TRANSLATE_NOOP(
             "MenuCommand", "analysis settings: conditions, bins, baseline, response criteria, filters")},
        .Handler = &TAnalysisWindow::CmSettings},
    {.Command = SharedCommand::Title, .Handler = &TPictureWindow::CmSetTitle},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "次のトリガーから数え直す(&L)"),
         .Key = Qt::Key_F9,
         .Help = QT_TRANSLATE_NOOP("MenuCommand", "analysis window: count again from the next trigger")},
        .Handler = &TAnalysisWindow::CmReset},
    {.Command = SharedCommand::ClearAll, .Handler = &TPictureWindow::CmClearAll},
    {.Command = SharedCommand::Copy, .Handler = &TPictureWindow::CmEditCopy},
    {},
    {.Command = SharedCommand::SaveNumbers, .Handler = &TPictureWindow::CmSaveNumbers},
    {.Command = SharedCommand::SavePicture, .Handler = &TPictureWindow::CmSavePicture},
};

const MenuCommand kNewAnalysis {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "新しい解析ウィンドウ(&K)"),
    .Key = Qt::CTRL | Qt::Key_K,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "new analysis window")};

} // namespace

const TViewKind TAnalysisWindow::Kind {"analysis", 1, &kNewAnalysis,
    QT_TRANSLATE_NOOP("TPlxApp", "</table><h4>Analysis window</h4><table>"), &TAnalysisWindow::KeyCommands,
    [](TViewHost &host) -> TPictureWindow * {
        TAnalysisWindow *w = Make(host, NewSettings());
        host.Place(w);
        return w;
    },
    &Keeping};

AnalysisSettings TAnalysisWindow::NewSettings()
{
    AnalysisSettings s;
    // A new window starts with a single condition: an event with its mask, an empty label and the
    // first of the condition colours.
    s.Conditions = {{kNewWindowParam.Event, kNewWindowParam.EventMask, std::string(), kConditionColors[0]}};
    return s;
}

TAnalysisWindow *TAnalysisWindow::Make(TViewHost &host, const AnalysisSettings &settings, const AnalysisLook &look)
{
    host.TakeNumber(Kind);
    return new TAnalysisWindow(&host.ViewArea(), AutoTitle(settings), host.ViewSession(), settings, look);
}

namespace {

// Kept untranslated, so that the constructor can compare a title with this form as well as with
// the translated one.
const char kAutoTitle[] = QT_TRANSLATE_NOOP("TAnalysisWindow", "ch%1 ユニット %2 の応答");

QString FillTitle(const QString &form, const AnalysisSettings &settings)
{
    // The first arg fills %1 and the second %2, so channel 4 and unit 2 give "ch4 ユニット 2 の応答"; a
    // translation may put them in the other order.
    return form.arg(settings.Channel).arg(settings.Unit);
}

} // namespace

QString TAnalysisWindow::AutoTitle(const AnalysisSettings &settings)
{
    return FillTitle(tr(kAutoTitle), settings);
}

namespace {

// A unit's title as `base` gives it, alone or with the number that tells it from another
// window's: "... (2)".
bool IsTitleOf(const QString &title, const QString &base)
{
    if (title == base)
        return true;
    // Accepts the numbers Retitle gives, from 2 upwards without leading zeros: "(2)" and "(10)"
    // match, "(1)" and "(02)" do not. The greedy first part leaves just the last bracket as the
    // number.
    static const QRegularExpression kNumbered(QStringLiteral("^(.*) \\(([2-9]|[1-9][0-9]+)\\)$"));
    const QRegularExpressionMatch m = kNumbered.match(title);
    return m.hasMatch() && m.captured(1) == base;
}

} // namespace

void TAnalysisWindow::Retitle()
{
    // Told apart from the other windows of the same unit: the overview follows a window by its title.
    QStringList others;
    // The window's own title is left out, or it would count as taken and the window would be
    // numbered apart from itself.
    for (const TAnalysisWindow *w : ::AnalysisWindows(Area()))
        if (w != this)
            others << w->windowTitle();
    const QString base = AutoTitle(Settings());
    QString title = base;
    // Takes the first free number: where the plain title and "(2)" are in use, this window becomes
    // "(3)". If "(2)" has been freed, it is used again.
    for (int n = 2; others.contains(title); ++n)
        title = base + QStringLiteral(" (%1)").arg(n);
    setWindowTitle(title);
}

TAnalysisWindow::TAnalysisWindow(
    QMdiArea *parent, const QString &title, TSession &session, AnalysisSettings settings, AnalysisLook look)
    : TPictureWindow(parent, title, session), Analysis(session.AddAnalysis(settings, look))
{
    // A restored window keeps its numbered title as it was saved; a new one, or one saved in the
    // other language, takes its unit's title in this one.
    const QString base = AutoTitle(settings);
    // A title counts as the unit's own if it fits either the translated or the untranslated form,
    // numbered or not; anything else is taken as the user's and left alone.
    TitleFollows = IsTitleOf(title, base) || IsTitleOf(title, FillTitle(QString::fromUtf8(kAutoTitle), settings));
    // A plain title may clash with another window's, and one that fits only the untranslated form
    // has to change language, so both are made anew. A title such as "... (2)" in the present
    // language stays as it is. Retitle reads the settings through Analysis, which the initialiser
    // list has already set.
    if (TitleFollows && (title == base || !IsTitleOf(title, base)))
        Retitle();
    SetItem(Analysis);
    // Only marks the pixmap stale and renews the tooltip; the drawing itself waits for the next
    // paint.
    connect(Analysis, &TAnalysisItem::PictureChanged, this, [this] {
        KeptValid = false;
        ShowFinishedP();
    });
    // The command that opened it is undone, once the command has returned.
    connect(Analysis, &TAnalysisItem::OpenCancelled, this, &QMdiSubWindow::close, Qt::QueuedConnection);
    Picture = new TAnalysisClient(this);
    Picture->setWhatsThis(
        tr("Response of the unit to each condition over every trial so far: the newest trials' raster above, the "
           "smoothed rate with its SEM band below, the baseline span shaded, the trigger in red; the table gives "
           "each condition's trials, baseline, peak and latency. The right mouse button opens the window's menu."));
    SetClient(Picture, Picture);
    // Needs Picture, whose tooltip it sets, so it comes after the client is made.
    ShowFinishedP();
    for (const AnalysisCommand &row : kCommands)
        AddCommand(row.Command.Label ? &row.Command : nullptr, [this, handler = row.Handler] { (this->*handler)(); });
}

TAnalysisWindow::~TAnalysisWindow() = default;

void TAnalysisWindow::SetSettings(const AnalysisSettings &settings, const AnalysisLook &look)
{
    // Compared before the item takes the new settings, because Settings() reads from the item and
    // would then equal them. A change of bins or conditions alone leaves the title as it is.
    const bool moved = settings.Channel != Settings().Channel || settings.Unit != Settings().Unit;
    Analysis->SetSettings(settings, look);
    if (TitleFollows && moved)
        Retitle();
}

void TAnalysisWindow::RepaintNow()
{
    ErrorReport::Guard([this] { Analysis->Refresh(); });
    TPictureWindow::RepaintNow();
}

// Draws what the engine holds, worked out once after each change: a repaint, a copy or a print
// of the same state computes nothing.
void TAnalysisWindow::DrawPicture(TDC &dc, QSize size)
{
    // Printing and ReadableSize come here directly, without RepaintNow, so the item is brought up
    // to date here too.
    Analysis->Refresh();
    // Translated at the first draw and shared from then on by all analysis windows.
    static const AnalysisLabels labels = [] {
        AnalysisLabels l;
        l.Condition = tr("条件").toStdString();
        l.Trials = tr("試行").toStdString();
        l.Baseline = tr("ベースライン (imp/s)").toStdString();
        l.Peak = tr("ピーク (imp/s @ ms)").toStdString();
        l.Latency = tr("潜時 (ms)").toStdString();
        l.Responsive = tr("応答").toStdString();
        l.PValue = tr("p（随時）").toStdString();
        l.OnsetOffset = tr("開始–終了").toStdString();
        l.Needed = tr("必要試行").toStdString();
        l.NeededMore = tr("あと約 %1 試行").toStdString();
        l.NoEffect = tr("効果なし").toStdString();
        l.NoTrials = tr("完了した試行はまだありません").toStdString();
        return l;
    }();
    // Differs only in the text for a picture without trials, so that a window still opening says
    // it is counting instead of reporting that there are none.
    static const AnalysisLabels counting = [] {
        AnalysisLabels l = labels;
        l.NoTrials = tr("集計中…").toStdString();
        return l;
    }();
    // Takes the shown settings and look, not those asked for last: while new ones are being
    // counted, the results still belong to the old conditions, and mixing the two would put
    // numbers under the wrong labels.
    DrawAnalysis(dc, Analysis->ShownSettings(), Analysis->Shown(), Analysis->Raster(), Analysis->ShownLook(),
        size.width(), size.height(), Analysis->IsOpening() ? counting : labels);
}

// The table's p holds at every look; the fixed-sample p of the finished recording, for a paper,
// goes in the tooltip.
void TAnalysisWindow::ShowFinishedP()
{
    const AnalysisSettings &s = Analysis->ShownSettings();
    const AnalysisResult &r = Analysis->Shown();
    QString tip = tr("p（随時）: 何度見ても有効な検定。記録を終えた時の p (Wilcoxon):");
    // There may be fewer results than conditions, so the index is checked first; a condition
    // without a result or without a p gets "-". Others show three significant digits, 0.01234 as
    // 0.0123.
    for (std::size_t k = 0; k < s.Conditions.size(); ++k) {
        const std::optional<double> p = k < r.Conditions.size() ? r.Conditions[k].PValue : std::nullopt;
        tip += QStringLiteral("\n%1: %2")
                   .arg(QString::fromStdString(ConditionLabel(s.Conditions[k])),
                       p ? QString::number(*p, 'g', 3) : QStringLiteral("-"));
    }
    Picture->setToolTip(tip);
}

// Finds the size by trial: draws the picture into a recording, looks for its smallest text and
// widens until that is large enough. The start is 9 * 45 = 405 by 9 * 26 = 234 pixels, where the
// picture's own text reaches 9.
QSize TAnalysisWindow::ReadableSize()
{
    constexpr int kSmallest = 9;
    // The picture's own text size is a 45th of its width and a 26th of its height, at least 8;
    // its table's, as small as its widest row needs.
    QSize size(kSmallest * 45, kSmallest * 26);
    const auto smallest = [this](QSize at) {
        TRecordingDC dc;
        DrawPicture(dc, at);
        // Starts at the wanted size, so larger text does not matter and a picture without text
        // passes at once.
        int least = kSmallest;
        for (const DrawOp &op : dc.Ops)
            if (op.kind == DrawOp::Text)
                least = std::min(least, op.c);
        return least;
    };
    // Only the width grows, in steps of 40, as it is the table's widest row that needs room. The
    // width limit ends the search even if some text is still too small.
    while (smallest(size) < kSmallest && size.width() < kLargestPicture)
        size.setWidth(size.width() + 40);
    return size.expandedTo(Picture->minimumSize());
}

// Paints from the kept pixmap, drawing it again first when it no longer fits. An exception is
// returned instead of thrown, and null means success.
std::exception_ptr TAnalysisWindow::PaintClient(QPainter &painter)
{
    try {
        Analysis->Refresh(); // a paint of Qt's own, before the window's repaint came
        const QSize size = Picture->size();
        const qreal ratio = Picture->devicePixelRatioF();
        // The pixmap is measured in device pixels: a client of 560 by 420 at a ratio of 1.5 needs
        // 840 by 630. The ratio and font are compared as well, since either can change while the
        // pixel size stays the same.
        if (!KeptValid || Kept.size() != size * ratio || Kept.devicePixelRatio() != ratio
            || KeptFont != painter.font()) {
            // Drawn as on the window itself: the painter's font, pen and hints, on white.
            KeptValid = false;
            if (Kept.size() != size * ratio)
                Kept = QPixmap(size * ratio);
            if (Kept.isNull()) { // too large to keep: drawn straight onto the window
                painter.fillRect(Picture->rect(), Qt::white);
                TPainterDC dc(painter);
                DrawPicture(dc, size);
                return nullptr;
            }
            // Set before the painter is opened, so that DrawPicture can lay out in the client's
            // logical size while the pixmap holds the full device resolution.
            Kept.setDevicePixelRatio(ratio);
            Kept.fill(Qt::white);
            // Ends with this block, so painting on the pixmap is over before it is drawn to the
            // window.
            QPainter on(&Kept);
            on.setFont(painter.font());
            on.setPen(painter.pen());
            on.setBrush(painter.brush());
            on.setLayoutDirection(painter.layoutDirection());
            on.setRenderHints(painter.renderHints());
            {
                TPainterDC dc(on);
                DrawPicture(dc, size);
            }
            KeptFont = painter.font();
            // Set only once the drawing has gone through; a failure halfway must not leave a
            // partial picture to be shown again.
            KeptValid = true;
        }
        painter.drawPixmap(0, 0, Kept);
    } catch (...) {
        KeptValid = false;
        painter.fillRect(Picture->rect(), Qt::white);
        return std::current_exception();
    }
    return nullptr;
}

std::vector<const MenuCommand *> TAnalysisWindow::KeyCommands()
{
    return KeyedCommands(kCommands, SharedKeys::Omitted);
}

void TAnalysisWindow::CmSettings()
{
    ErrorReport::Guard([this] {
        // The dialog works on copies, and the window takes them over only after OK or apply to
        // all.
        AnalysisSettings s = Settings();
        AnalysisLook look = Look();
        const TPlxData &store = Store;
        TAnalysisDialog dialog(this, s, look, [&store] { return CountStrobeValues(store); });
        QPointer<TAnalysisWindow> self(this);
        const int result = dialog.Execute();
        if (!self || result == IDCANCEL)
            return;
        // The loop reaches this window too, but there its old channel and unit are kept. With
        // channel 5 typed here, a window on channel 3 stays on 3, and SetSettings below then moves
        // this one to 5.
        if (result == IDAPPLYALL) {
            ForEachChild(Area(), [&](QMdiSubWindow *w) { SetAnalysisSettings(w, s, look); });
            // This window takes its own channel and unit as typed.
        }
        SetSettings(s, look);
    });
}

void TAnalysisWindow::CmReset()
{
    ErrorReport::Guard([this] {
        // The records stored so far hold no trigger of the new count.
        SetCountFrom(Store.GetTotalRead());
        RepaintNow();
    });
}

// Clearing here means just moving the start of the count, as CmReset does.
void TAnalysisWindow::CmClear()
{
    CmReset();
}

// Lays the picture out in window-sized units and magnifies it to fill the page. A window of 560 by
// 420 on a page of 5600 by 8400 gets the smaller ratio, 10, and a layout of 560 by 840, so spare
// height goes to the picture and not to a margin.
void TAnalysisWindow::PrintPicture(QPainter &painter, QSize room)
{
    const QSize shown = Picture->size();
    // At least 1, so a page smaller than the window gets a smaller layout instead of shrunken
    // text. The inner bounds keep an empty client from dividing by zero.
    const double scale = std::max(1.0,
        std::min(
            room.width() / std::max(1.0, shown.width() * 1.0), room.height() / std::max(1.0, shown.height() * 1.0)));
    const int pw = static_cast<int>(room.width() / scale), ph = static_cast<int>(room.height() / scale);
    painter.scale(scale, scale);
    TPainterDC dc(painter);
    DrawPicture(dc, QSize(pw, ph));
}

// Accepts any MDI child and passes over those that are not analysis windows, so it can be run over
// a whole area. As channel and unit are put back, the window's title does not change.
void SetAnalysisSettings(QMdiSubWindow *w, const AnalysisSettings &settings, const AnalysisLook &look)
{
    auto *a = qobject_cast<TAnalysisWindow *>(w);
    if (!a)
        return;
    AnalysisSettings s = settings;
    s.Channel = a->Settings().Channel;
    s.Unit = a->Settings().Unit;
    a->SetSettings(s, look);
}

QList<TAnalysisWindow *> AnalysisWindows(const QMdiArea *area)
{
    return WindowsOfKind<TAnalysisWindow>(area);
}
