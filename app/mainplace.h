#pragma once

#include <QRect>

class QSettings;
class QWidget;

// Where the main window opens: where it was when the program last ended, as the settings keep
// it; on a first start a share of the screen's free area, centred on it. A workspace keeps the
// windows inside the main window, not the main window itself, so the two never compete.
class TMainPlace
{
public:
    // The main window's frame on a first start, within `available` (the screen less its panels).
    static QRect FirstStart(const QRect &available);
    // Gives `window` its kept geometry, else that of a first start on its screen; before it is shown.
    static void Restore(QWidget &window, const QSettings &settings);
    // Keeps `window`'s geometry for the next start.
    static void Save(const QWidget &window, QSettings &settings);
};
