#pragma once

#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWindow>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QWidget>
#endif

// Fails the test that left a top-level window shown, naming each one; they are closed, so that
// the next test starts clean. The last call of every Qt Test suite's cleanup().
inline void CheckNoWindowLeftOpen()
{
    QStringList open;
    // Guarded: closing one window may delete another (a dialog owned by a main window).
    const auto shut = [&open](const auto &windows, auto title) {
        for (const auto &guarded : windows) {
            auto *w = guarded.data();
            if (!w || !w->isVisible())
                continue;
            QString name = QString::fromLatin1(w->metaObject()->className());
            if (const QString t = title(*w); !t.isEmpty())
                name += QStringLiteral(" \"%1\"").arg(t);
            open << name;
            if (!w->close())
                w->hide();
        }
    };
#ifdef QT_WIDGETS_LIB
    QList<QPointer<QWidget>> widgets;
    for (QWidget *w : QApplication::topLevelWidgets())
        widgets << w;
    shut(widgets, [](const QWidget &w) { return w.windowTitle(); });
#endif
    // Windows without a widget (the only kind in a suite without Widgets).
    QList<QPointer<QWindow>> windows;
    for (QWindow *w : QGuiApplication::topLevelWindows())
        windows << w;
    shut(windows, [](const QWindow &w) { return w.title(); });
    if (!open.isEmpty())
        QFAIL(qPrintable(QStringLiteral("left open: ") + open.join(QStringLiteral(", "))));
}
