#pragma once

#include <vector>

#include "menucommand.h"

class QMdiArea;
class TPictureWindow;
class TSession;
struct TViewKind;

// What a kind of view needs of the area it is made in: the session its item joins, the area,
// the number its title takes (counted per kind), and its place in the area.
class TViewHost
{
public:
    virtual ~TViewHost() = default;
    virtual TSession &ViewSession() = 0;
    virtual QMdiArea &ViewArea() = 0;
    virtual int TakeNumber(const TViewKind &kind) = 0;
    // Added to the area, which keeps track of it from then on, and shown.
    virtual void Place(TPictureWindow *view) = 0;
};

// A kind of view as the shell knows it: the shell makes the Window menu's new-view commands and
// the help page from ViewKinds(), and a new view through New.
struct TViewKind {
    const char *Name;
    int FirstNumber; // the number in the first new view's title
    const MenuCommand *NewCommand; // the Window menu's command that makes one
    const char *HelpHeading; // the help page's heading of its keys, translated in the TPlxApp context
    std::vector<const MenuCommand *> (*Keys)(); // its context menu's keyed commands
    TPictureWindow *(*New)(TViewHost &host); // a new view, placed and shown
};

// Every kind of view, in the Window menu's and the help page's order.
const std::vector<const TViewKind *> &ViewKinds();
