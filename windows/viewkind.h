#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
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
    // The number the next new view of a kind takes, as a workspace keeps it.
    virtual int NextNumber(const TViewKind &kind) const = 0;
    virtual void SetNextNumber(const TViewKind &kind, int number) = 0;
    // Added to the area, which keeps track of it from then on, not yet shown.
    virtual void Join(TPictureWindow *view) = 0;
    // Joined, and shown.
    virtual void Place(TPictureWindow *view) = 0;
};

// How a kind of view keeps its views in a workspace's extension, one JSON object in which every
// kind has its own members (the viewer windows are the original program's stream instead).
struct TViewKeeping {
    // Its members of the extension; true when it has a view, which makes the workspace carry the
    // extension. A kind that came after the extension writes members only when it has a view,
    // and reads their absence as none, so that no other workspace's bytes change.
    bool (*Describe)(TViewHost &host, nlohmann::ordered_json &extension);
    // Its views of the extension, joined to the host and raised among the views already there
    // at their kept places; false with the reason on a fault, the views read before it kept.
    bool (*Restore)(TViewHost &host, const nlohmann::ordered_json &extension, std::string &error);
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
    const TViewKeeping *Keeping = nullptr; // none: kept in the workspace's stream
};

// Every kind of view, in the Window menu's, the help page's and the workspace extension's order.
const std::vector<const TViewKind *> &ViewKinds();
// Another kind after those: a kind made outside the program's own, as by a test.
void AddViewKind(const TViewKind &kind);
