#pragma once

#include <QFont>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "clocklogic.h"

// The clock's one window: 150 x 100 pixels, on top of all others, a thin border and no
// caption, black. Every 2 s it reads on in the followed file and shows the last block's
// time in whole seconds. Ctrl+O chooses the file.
class TMainWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 100;
    static constexpr int kTickMs = 2000;
    static constexpr int kBorder = 1;

    explicit TMainWindow(QWidget *parent = nullptr);

    // Follows `path` as if it had been chosen in the dialog: Seconds goes to 0, and the
    // old number stays until the next repaint.
    void Follow(const QString &path);

    const TRecordingClock &GetClock() const { return Clock; }
    const QTimer &GetTimer() const { return Timer; }

public Q_SLOTS:
    void CmOpenFile();
    void EvTimer();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The open dialog on the last choice of the run; the chosen path, or empty for Cancel.
    QString RunOpenDialog();
    static QFont MakeDigitFont();

    TRecordingClock Clock;
    QTimer Timer;
    QFont DigitFont;
    QString LastChoice; // the dialog opens on it for the rest of the run
    bool Dragging = false;
    QPoint DragOffset; // from the window's corner to the pointer
};
