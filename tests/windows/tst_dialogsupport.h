#pragma once

// Helpers shared by the dialog tests.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "dialogs.h"
#include "testprompts.h"

// Records the range warnings the dialogs raise, in place of the modal warning box.
class WarningLog
{
public:
    WarningLog()
    {
        TestPrompts().AnswerWarning([this](const QString &caption, const QString &text) {
            Captions << caption;
            Texts << text;
        });
    }
    ~WarningLog() { TestPrompts().AnswerWarning({}); }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    QStringList Captions;
    QStringList Texts;
};

inline QLineEdit *EditOf(const QWidget &dialog, int id)
{
    return dialog.findChild<QLineEdit *>(QStringLiteral("edit%1").arg(id));
}

inline QPushButton *ButtonOf(const QWidget &dialog, int id)
{
    return dialog.findChild<QPushButton *>(QStringLiteral("button%1").arg(id));
}

// Replaces a field's text keystroke by keystroke, without moving the focus.
inline void Retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Opens a dialog without blocking and waits until it has the keyboard.
inline bool OpenActive(QDialog &dialog)
{
    dialog.open();
    return QTest::qWaitForWindowActive(&dialog);
}

// Lets queued work (the check after the focus has left a field) run.
inline void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Should a dialog fail to close, this cancels it after five seconds instead of hanging the
// run; `timedOut` tells the test it happened.
inline void CancelIfStillOpen(QDialog &dialog, bool &timedOut)
{
    timedOut = false;
    QTimer::singleShot(5000, &dialog, [&dialog, &timedOut] {
        timedOut = true;
        dialog.done(IDCANCEL);
    });
}
