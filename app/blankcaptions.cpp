/*
 * Gives untitled top-level windows and dialogs a one-space caption on their native window when
 * they are shown or retitled; the widget's own title stays empty and the event goes on.
 */
#include "blankcaptions.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

bool TBlankCaptions::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() != QEvent::Show && event->type() != QEvent::WindowTitleChange)
        return false;
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->isWindow() || !widget->windowTitle().isEmpty() || !widget->windowHandle())
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Window || type == Qt::Dialog)
        widget->windowHandle()->setTitle(QStringLiteral(" "));
    return false;
}
