/*
 * Turns one table entry into a menu text, an action and a help row, so that the three agree on the
 * key. MakeAction builds on MenuText, which joins MenuLabel and MenuKeyText; HasKey decides
 * throughout whether a key is written or bound.
 */
#include "menucommand.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QStringList>

namespace {

bool HasKey(QKeyCombination key)
{
    return key.key() != Qt::Key_unknown;
}

} // namespace

QString MenuKeyText(QKeyCombination key)
{
    if (!HasKey(key))
        return QString();
    // The parts come out in a fixed order, however the modifiers were combined: Shift, Ctrl and S
    // give "Ctrl + Shift + S".
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
    if (modifiers.testFlag(Qt::ControlModifier))
        parts << QStringLiteral("Ctrl");
    if (modifiers.testFlag(Qt::ShiftModifier))
        parts << QStringLiteral("Shift");
    if (modifiers.testFlag(Qt::AltModifier))
        parts << QStringLiteral("Alt");
    // Only the bare key goes through QKeySequence, which would join modifiers with a plus and no
    // spaces.
    parts << QKeySequence(key.key()).toString(QKeySequence::PortableText);
    return parts.join(QStringLiteral(" + "));
}

QString HelpKeyText(QKeyCombination key)
{
    return HasKey(key) ? QKeySequence(key).toString(QKeySequence::PortableText) : QString();
}

QString MenuLabel(const MenuCommand &command)
{
    // The catalogue is keyed by UTF-8 text; the tables hold UTF-16 so that u"" is all they write.
    const QByteArray key = QString::fromUtf16(command.Label).toUtf8();
    return QCoreApplication::translate(kMenuContext, key.constData());
}

QString MenuText(const MenuCommand &command)
{
    const QString label = MenuLabel(command);
    return HasKey(command.Key) ? label + QLatin1Char('\t') + MenuKeyText(command.Key) : label;
}

QAction *MakeAction(const MenuCommand &command, QObject *parent, Qt::ShortcutContext context)
{
    auto *action = new QAction(MenuText(command), parent);
    // An unbound key still stands in the action's text, but Qt gets no shortcut for it.
    if (HasKey(command.Key) && command.KeyBound) {
        action->setShortcut(QKeySequence(command.Key));
        action->setShortcutContext(context);
    }
    return action;
}

QString HelpRow(const MenuCommand &command)
{
    return QStringLiteral("<tr><td>") + HelpKeyText(command.Key) + QStringLiteral("</td><td>")
        + QCoreApplication::translate(kMenuContext, command.Help) + QStringLiteral("</td></tr>");
}
