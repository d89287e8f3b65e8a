#include "mainplace.h"

#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

namespace {

const QString kGeometryKey = QStringLiteral("mainWindow/geometry");

// Room for a raster beside an analysis window and the unit overview, on the smallest screens too.
constexpr int kShareNumerator = 9, kShareDenominator = 10;
constexpr QSize kLeast(1000, 720);

} // namespace

QRect TMainPlace::FirstStart(const QRect &available)
{
    // A share of the free area, never smaller than the main window's own size (kLeast) unless
    // the screen itself is; a small screen is taken whole.
    const int w = std::min(
        available.width(), std::max(kLeast.width(), available.width() * kShareNumerator / kShareDenominator));
    const int h = std::min(
        available.height(), std::max(kLeast.height(), available.height() * kShareNumerator / kShareDenominator));
    QRect frame(0, 0, w, h);
    frame.moveCenter(available.center());
    return frame;
}

void TMainPlace::Restore(QWidget &window, const QSettings &settings)
{
    if (window.restoreGeometry(settings.value(kGeometryKey).toByteArray()))
        return;
    const QScreen *screen = window.screen();
    if (!screen)
        return;
    // The frame's decorations are the window manager's; the size asked for is the inner one.
    const QRect frame = FirstStart(screen->availableGeometry());
    window.resize(frame.size());
    window.move(frame.topLeft());
}

void TMainPlace::Save(const QWidget &window, QSettings &settings)
{
    settings.setValue(kGeometryKey, window.saveGeometry());
}
