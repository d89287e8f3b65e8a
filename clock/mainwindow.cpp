#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

#include "errorreport.h"
#include "prompts.h"

namespace {

constexpr int kDigitHeight = 50; // character cell height in pixels
constexpr int kDigitWidth = 20; // advance of a digit in pixels
const QPoint kTextOrigin(0, 12); // top-left corner of the text in the client area
const QColor kDigitColor(0, 255, 0);
const QColor kBorderColor(128, 128, 128);

} // namespace

TMainWindow::TMainWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), DigitFont(MakeDigitFont())
{
    // No caption: the window manager draws nothing, so the thin border is painted here
    // and the 150 x 100 pixels are the whole window.
    setFixedSize(kWidth, kHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    auto *open = new QAction(this);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setShortcutContext(Qt::WindowShortcut);
    connect(open, &QAction::triggered, this, &TMainWindow::CmOpenFile);
    addAction(open);

    Timer.setInterval(kTickMs);
    connect(&Timer, &QTimer::timeout, this, &TMainWindow::EvTimer);
    Timer.start();
}

QFont TMainWindow::MakeDigitFont()
{
    // The default face, bold, scaled so that its character cell is 50 pixels high and a
    // digit advances 20 pixels.
    QFont font = QApplication::font();
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setPixelSize(kDigitHeight);
    if (const int cell = QFontMetrics(font).height(); cell > 0)
        font.setPixelSize(std::max(1, qRound(double {kDigitHeight} * kDigitHeight / cell)));
    if (const int advance = QFontMetrics(font).horizontalAdvance(QLatin1Char('0')); advance > 0)
        font.setStretch(std::clamp(qRound(100.0 * kDigitWidth / advance), 1, 4000));
    return font;
}

void TMainWindow::Follow(const QString &path)
{
    LastChoice = path;
    Clock.Choose(QFile::encodeName(path).toStdString());
    // No repaint here: the old number stays until the next one, at the latest the next tick.
}

QString TMainWindow::RunOpenDialog()
{
    return Prompts::Current().ChooseFile({FileQuestion::Kind::OpenData, this, QString(), tr("Plexon data file (*.plx)"),
        QStringLiteral("plx"), LastChoice, QString()});
}

void TMainWindow::CmOpenFile()
{
    ErrorReport::Guard([this] {
        const QString path = RunOpenDialog();
        if (!path.isEmpty())
            Follow(path);
    });
}

void TMainWindow::EvTimer()
{
    bool repaintNow = false;
    // A failed tick is reported and not repainted; the position stays before the block.
    if (ErrorReport::Guard([&] { repaintNow = Clock.Tick(); }) && repaintNow)
        repaint();
}

void TMainWindow::paintEvent(QPaintEvent *)
{
    ErrorReport::Guard([this] {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setPen(kBorderColor);
        p.drawRect(rect().adjusted(0, 0, -1, -1));

        const std::int64_t seconds = Clock.GetSeconds();
        if (seconds == 0)
            return;
        const QRect client = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
        p.setClipRect(client);
        p.setFont(DigitFont);
        p.setPen(kDigitColor);
        p.setBackground(Qt::black);
        p.setBackgroundMode(Qt::OpaqueMode);
        const QPoint topLeft = client.topLeft() + kTextOrigin;
        p.drawText(QPoint(topLeft.x(), topLeft.y() + QFontMetrics(DigitFont).ascent()), QString::number(seconds));
    });
}

void TMainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves the window where it can; otherwise it follows the pointer.
    if (QWindow *w = windowHandle(); w && w->startSystemMove())
        return;
    Dragging = true;
    DragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TMainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!Dragging || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    move(event->globalPosition().toPoint() - DragOffset);
}

void TMainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Dragging = false;
    QWidget::mouseReleaseEvent(event);
}
