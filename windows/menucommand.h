#pragma once

#include <QKeyCombination>
#include <QString>

class QAction;
class QObject;

// One menu command as the program's tables hold it: its label, its key and the help page's
// line for that key. The menu text, the action's shortcut and the help page are all made
// from it, so that a key is written once. Labels and help lines are translated in the
// kMenuContext context when the menu is made: mark a label u"" QT_TRANSLATE_NOOP("MenuCommand",
// "...") and a help line QT_TRANSLATE_NOOP("MenuCommand", "...") so that lupdate finds them.
struct MenuCommand {
    const char16_t *Label = nullptr; // with its mnemonic; none: a separator
    QKeyCombination Key {}; // Qt::Key_unknown: no key
    bool KeyBound = true; // false: the key is only named in the menu, the system acts on it
    const char *Help = nullptr; // the help page's line for the key; none: not listed
};

inline constexpr char kMenuContext[] = "MenuCommand";

// The label in the interface's language, with its mnemonic.
QString MenuLabel(const MenuCommand &command);

// The key as the menus write it: "Ctrl + D", "Shift + F9", "F4".
QString MenuKeyText(QKeyCombination key);

// The key as the help page writes it: "Ctrl+D", "Shift+F9", "F4".
QString HelpKeyText(QKeyCombination key);

// The translated label, then a tab and the key text (never translated), which a menu shows right-aligned.
QString MenuText(const MenuCommand &command);

// An action with the command's menu text and, where the key is bound, its shortcut in
// `context`. A text with a tab keeps its own key part in menus, not Qt's rendering.
QAction *MakeAction(const MenuCommand &command, QObject *parent, Qt::ShortcutContext context);

// The help page's table row for the command's key.
QString HelpRow(const MenuCommand &command);
