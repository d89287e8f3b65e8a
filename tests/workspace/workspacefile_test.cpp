/*
 * Checks the binary workspace stream in both directions, and the text chunk that may follow it.
 * Expected files are put together byte by byte with Builder, while window descriptions come from
 * Viewer. The damage tests write a good file, change bytes at the offsets that Layout gives, and
 * check the outcome, the message and the windows that were still read. ThreeWindows writes one
 * file before each of its tests, and its offsets hold only while the titles before them keep their
 * length. Reading puts the active window first, so a result equals what was written only if the
 * active window was first there too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cp932.h"
#include "workspacefile.h"

namespace {

using namespace workspace;
using Bytes = std::vector<unsigned char>;

// Appends values in the stream's encodings; the expected files below are built with it
// item by item from the format's layout, independently of the writer.
struct Builder {
    Bytes b;
    Builder &u8(unsigned v)
    {
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    // Low byte first, and u32 builds on this with its low half first. For example, u32(0x10822)
    // appends 22 08 01 00.
    Builder &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    Builder &u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The length word counts bytes, not characters, and no terminating zero follows. An absent
    // string has no form here; the tests write its length as 0xFFFFFFFF by hand.
    Builder &str(const std::string &s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A pointer in the stream starts with a tag byte: 0 for null, 1 for a reference followed by an
    // object number, and 2 for an object stored in place.
    Builder &ref(std::uint32_t n) { return u8(1).u32(n); }
    // A resource name starts with a kind word. Nonzero means that a number follows, as here, and
    // zero means that a string follows, as in the titles.
    Builder &intres(std::uint32_t id) { return u32(1).u32(id); }
};

// Overwrites four bytes in place, low byte first, so nothing after them moves. The checked access
// throws when an offset lies past the end, which makes a wrong offset fail the test instead of
// writing outside the file.
void Put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<unsigned char>(v >> (8 * i));
}
// Each byte is widened before the shift. Left as it is, it would become a signed int, and a byte
// of 0x80 or more shifted by 24 would reach the sign bit.
std::uint32_t Get32(const Bytes &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(b.at(at + static_cast<std::size_t>(i))) << (8 * i);
    return v;
}
// Replaces the class name string (length word and text) that begins at `at`.
void Rename(Bytes &b, std::size_t at, const std::string &name)
{
    // Takes the old length from the file itself, so a name can be replaced repeatedly. `at` is the
    // length word, one byte after the begin marker. Later offsets move by the difference in
    // length: 6 bytes when TPlxApp becomes TPlxMDIClient.
    const std::size_t old = Get32(b, at);
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4 + old));
    Builder n;
    n.str(name);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), n.b.begin(), n.b.end());
}
// Everything after the removed bytes moves down by `n`. A case that edits two places must
// therefore change the later one first or allow for the shift. The range must lie inside the file,
// as nothing checks it here.
void Erase(Bytes &b, std::size_t at, std::size_t n)
{
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}
void Insert(Bytes &b, std::size_t at, const Bytes &what)
{
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), what.begin(), what.end());
}
// Gives the first match only, so a text searched for must not occur earlier in the file. The
// caller has to check for npos before computing with the result.
std::size_t Find(const Bytes &b, const std::string &s)
{
    const auto it = std::search(b.begin(), b.end(), s.begin(), s.end());
    return it == b.end() ? std::string::npos : static_cast<std::size_t>(it - b.begin());
}

std::vector<std::string> Titles(const WorkspaceStruct &ws)
{
    std::vector<std::string> t;
    for (const WorkspaceWindowStruct &w : ws.Windows)
        t.push_back(w.Title);
    return t;
}

// A viewer window as the shell would describe it; `n` varies every field it supplies.
WorkspaceWindowStruct Viewer(const std::string &title, int n, ShowState state = ShowState::Normal)
{
    WorkspaceWindowStruct w;
    w.Title = title;
    // With n at 0 this is -5, so even the simplest window tests a negative coordinate.
    w.X = 10 * n - 5;
    w.Y = 20 * n;
    w.W = 300 + n;
    w.H = 250 - n;
    w.Id = static_cast<std::uint32_t>(n);
    // The stacking number grows with `n`, so the window made with the largest `n` is the top-most
    // of its workspace.
    w.ZOrder = static_cast<std::uint16_t>(n + 1);
    w.Scroller = {n, 1, 296, 230, 1 + n, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1};
    w.MinimisedX = -n;
    w.MinimisedY = 400 + n;
    // Starts from the parameters of a new window and changes two of them, which lets the tests
    // tell one window's block from another's.
    w.Param = kNewWindowParam;
    w.Param.Event = 0x100u + static_cast<std::uint32_t>(n);
    w.Param.Color = 0x00FF00FFu;
    w.Channel = n + 1;
    w.Unit = n % 5;
    // Sets the style, the flags and the resource numbers that go with the state. Even `n` count as
    // painted, so neighbouring windows differ in the flag 0x10000.
    SetViewerPlatformFields(w, state, n % 2 == 0);
    return w;
}

// Offsets in a file whose active window's title has `t` bytes: the active window's record
// begins at 68; T is where its window flags follow the title.
struct Layout {
    // Only the title varies in length before the fields below, so a single number is enough to
    // find them. A title of 8 bytes puts T at 130.
    std::size_t t;
    std::size_t T() const { return 122 + t; }
    // These lie before the title text and are therefore constants. Module is the object number
    // after its pointer tag, so the tag itself is at Module - 1.
    static constexpr std::size_t SectionFlags = 105, Module = 110, TitleKind = 114, TitleLen = 118;
    static constexpr std::size_t FrameMarker = 95, FrameVersion = 96, WindowMarker = 100, WindowVersion = 101;
    std::size_t Style() const { return T() + 4; }
    std::size_t Menu() const { return T() + 36; }
    std::size_t ParentTag() const { return T() + 54; }
    std::size_t ChildList() const { return T() + 59; }
    std::size_t SiblingCount() const { return T() + 60; }
    // The active window's siblings are stored between its sibling count and its scroller. This
    // offset holds for the scroller only if there are none; otherwise the first sibling begins
    // here.
    std::size_t Scroller() const { return T() + 64; } // its pointer tag
    std::size_t CursorModule() const { return T() + 144; }
    std::size_t ClientWindow() const { return T() + 157; }
    std::size_t MenuDescriptor() const { return T() + 162; }
    std::size_t SmallIconModule() const { return T() + 176; }
    // The position of the window's end marker itself, not the position after it.
    std::size_t ViewerEnd() const { return T() + 242; }
};

WorkspaceReadResult Read(const Bytes &b)
{
    return ReadWorkspaceStream(b);
}

TEST(WorkspaceFile, EmptyWorkspaceIsTheSeventyByteFile)
{
    WorkspaceStruct ws;
    // Four different bytes make a wrong byte order visible: the file must hold them as 0D 0C 0B
    // 0A.
    ws.iChildId = 0x0A0B0C0D;
    const Bytes expected = {
        0x3A, 0x01, 0x01, 0x00, 0x00, // header
        0x5B, 0x07, 0x00, 0x00, 0x00, 'T', 'P', 'l', 'x', 'A', 'p', 'p', // object 1
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // class version, TApplication
        0x5B, 0x0D, 0x00, 0x00, 0x00, 'T', 'P', 'l', 'x', 'M', 'D', 'I', 'C', 'l', 'i', 'e', 'n', 't', // object 2
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, // version, TMDIClient, TWindow
        0x01, 0x00, 0x00, 0x00, 0x01, 0x7D, 0x00, 0x00, // section flags, first child id
        0x0D, 0x0C, 0x0B, 0x0A, 0x5D, 0x00, 0x5D, // iChildId, end 2, no active window, end 1
    };
    const Bytes file = WriteWorkspaceStream(ws);
    // Stops the test on a wrong size, because the fixed indexes below would otherwise reach
    // outside the file.
    ASSERT_EQ(file.size(), 70u);
    EXPECT_EQ(file, expected);
    // Offsets other readers rely on.
    EXPECT_EQ(file[25], 0x5B);
    EXPECT_EQ(Get32(file, 55), 1u);
    EXPECT_EQ(Get32(file, 59), 32001u);
    EXPECT_EQ(Get32(file, 63), 0x0A0B0C0Du);
    // The null tag where the active window would be. With windows in the workspace this byte is 2
    // and the active window's record follows.
    EXPECT_EQ(file[68], 0x00);

    const WorkspaceReadResult r = Read(file);
    EXPECT_EQ(r.Outcome, ReadOutcome::Ok);
    EXPECT_EQ(r.Message, "");
    EXPECT_TRUE(r.HasChildId);
    EXPECT_EQ(r.Workspace, ws);
}

TEST(WorkspaceFile, OneWindowFileMatchesTheFormatByteForByte)
{
    WorkspaceStruct ws;
    ws.iChildId = 1;
    ws.Windows.push_back(Viewer("Window 0", 0));
    ws.Active = 0;
    const WorkspaceWindowStruct &w = ws.Windows[0];

    // The object numbers in the remarks matter, because references use them. The application is 1,
    // the client 2, the window 3, its two base sections 4 and 5, and the scroller 6.
    Builder e;
    e.u8(0x3A).u32(0x101);
    e.u8(0x5B).str("TPlxApp").u32(1).u32(1);
    e.u8(0x5B).str("TPlxMDIClient").u32(1).u32(1).u32(3).u32(1).u32(32001).u32(1).u8(0x5D);
    e.u8(2).u8(0x5B).str("TViewerWindow").u32(1); // object 3
    e.u32(1); // TMDIChild
    e.u8(2).u32(2); // TFrameWindow, object 4
    e.u8(2).u32(3); // TWindow, object 5
    e.u32(2); // section flags: the last child of the client
    e.ref(1); // module
    e.u32(0).str("Window 0"); // title
    e.u32(0x10822); // window flags, painted
    e.u32(0x56FF0000).u32(0x40); // style, extended style
    // Negative numbers are stored in two's complement, so -5 becomes the bytes FB FF FF FF.
    e.u32(static_cast<std::uint32_t>(-5)).u32(0).u32(300).u32(250).u32(0); // X Y W H, creation parameter
    e.u32(0); // id
    e.intres(0).intres(2); // menu, accelerators
    e.u16(1); // z-order
    e.ref(2); // parent
    e.u8(0); // child list
    e.u32(0); // sibling count
    e.u8(2).u8(0x5B).str("TScroller").u32(1); // object 6
    for (std::uint32_t v : {0u, 1u, 296u, 230u, 1u, 0u, 1u, 1u, 1u, 1u, 1u, 0u, 1u, 1u, 1u})
        e.u32(v);
    e.u8(0x5D);
    e.u8(0).intres(0).u32(0xFF000000); // cursor module, cursor, background
    e.u8(0).u32(0).u8(0); // client window, keyboard handling, menu descriptor
    e.ref(1).intres(1).ref(1).intres(32001).u8(0); // icon, small icon, merge module
    e.u32(0).u32(400); // minimised position
    for (std::uint32_t v : {10u, 20u, 50u, 100u, 0x100u, 0u, 500u, 10u, 0x00FF00FFu})
        e.u32(v);
    e.u32(1).u32(0); // channel, unit
    // Two end markers, the first for the window and the second for the application. The client's
    // own end was written earlier, before the active window.
    e.u8(0x5D).u8(0x5D);

    const Bytes file = WriteWorkspaceStream(ws);
    // The size is the 73 fixed bytes, 293 for the window and 8 for its title.
    ASSERT_EQ(file.size(), 374u);
    EXPECT_EQ(file, e.b);
    // The 8 is the length of "Window 0" in bytes.
    const Layout at {8};
    EXPECT_EQ(Get32(file, Layout::SectionFlags), 2u);
    EXPECT_EQ(file[at.ParentTag()], 1);
    EXPECT_EQ(Get32(file, at.ParentTag() + 1), 2u);
    EXPECT_EQ(Get32(file, at.SiblingCount()), 0u);

    const WorkspaceReadResult r = Read(file);
    ASSERT_EQ(r.Outcome, ReadOutcome::Ok);
    EXPECT_EQ(r.Workspace, ws);
    EXPECT_EQ(w.Style & (kStyleVisible | kStyleMinimised | kStyleMaximised), kStyleVisible);
}

TEST(WorkspaceFile, SizeIsSeventyThreePlusEachWindowsRecord)
{
    const std::string long300(300, 'x');
    const std::vector<std::vector<std::string>> cases = {
        {"Window 0"},
        {""},
        {long300},
        {"Window 0", "Window 1"},
        {Utf8ToCp932("ラスター１"), "", "Window 12", long300, "a"},
    };
    for (const auto &titles : cases) {
        WorkspaceStruct ws;
        // The empty file has 70 bytes. Its one-byte null tag goes away and the active window's
        // four-byte sibling count, which the other windows lack, is added: 70 - 1 + 4 = 73.
        std::size_t expected = 73;
        for (const std::string &t : titles) {
            ws.Windows.push_back(Viewer(t, static_cast<int>(ws.Windows.size())));
            // The title counts in its encoded bytes, so the Japanese one adds 10 for its five
            // characters.
            expected += 293 + t.size();
        }
        // Making the last window active shows that the size does not depend on which window is
        // chosen.
        ws.Active = titles.size() - 1;
        EXPECT_EQ(WriteWorkspaceStream(ws).size(), expected) << titles.size() << " windows";
    }
}

// Three windows, the middle one active: its record (3) holds its frame (4) and window (5)
// sections, then the other two windows with four numbers each (6 to 9, 10 to 13), then its
// own scroller (14).
class ThreeWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The middle window is active so that the list of the others has to wrap around: "Window
        // 2" comes first, then "Window 0".
        ws.Windows = {Viewer("Window 0", 0), Viewer("Window 1", 1), Viewer("Window 2", 2)};
        ws.Active = 1;
        ws.iChildId = 3;
        file = WriteWorkspaceStream(ws);
    }
    WorkspaceStruct ws;
    Bytes file;
    const Layout active {8};
    // Where each of the other windows' records begins (its pointer tag), and where the
    // active window's scroller begins.
    std::size_t Sibling(int k) const { return active.Scroller() + static_cast<std::size_t>(k) * (293 + 8); }
    // The place where a third sibling would begin, which is where the active window's scroller is.
    // With 8-byte titles the siblings start at 194 and 495, and the scroller at 796.
    std::size_t ActiveScroller() const { return Sibling(2); }
};

TEST_F(ThreeWindows, ObjectsBeginInTheNumberedOrder)
{
    ASSERT_EQ(file.size(), 73u + 3 * (293 + 8));
    // Object number -> where it begins: a record ('[' and its class name) or a virtual-base
    // section (marker 2 and its version).
    struct Begin {
        int number;
        std::size_t at;
        std::string record; // empty: a virtual-base section of that version
        std::uint32_t version;
    };
    // The distances from a record's pointer tag are the same for each window: 1 to the begin
    // marker, 27 to the frame section and 32 to the window section. Only the scroller's place has
    // to be passed in.
    auto viewerAt = [](int first, std::size_t tag, std::size_t scrollerTag) {
        return std::vector<Begin> {{first, tag + 1, "TViewerWindow", 0}, {first + 1, tag + 27, "", 2},
            {first + 2, tag + 32, "", 3}, {first + 3, scrollerTag + 1, "TScroller", 0}};
    };
    std::vector<Begin> begins = {{1, 5, "TPlxApp", 0}, {2, 25, "TPlxMDIClient", 0}, {3, 69, "TViewerWindow", 0},
        {4, 95, "", 2}, {5, 100, "", 3}};
    for (int k = 0; k < 2; ++k) {
        const std::size_t tag = Sibling(k);
        // A window without the sibling list has its scroller 4 bytes closer to its title.
        const auto more = viewerAt(6 + 4 * k, tag, tag + 54 + 8 + 60);
        begins.insert(begins.end(), more.begin(), more.end());
    }
    // The active window's scroller has the highest number although its window is object 3, because
    // both siblings are stored before it.
    begins.push_back({14, ActiveScroller() + 1, "TScroller", 0});
    for (const Begin &b : begins) {
        // Adds the object number to a failure message, since the checks below look the same for
        // each object.
        SCOPED_TRACE(b.number);
        if (b.record.empty()) {
            EXPECT_EQ(file.at(b.at), 2);
            EXPECT_EQ(Get32(file, b.at + 1), b.version);
        } else {
            EXPECT_EQ(file.at(b.at), 0x5B);
            EXPECT_EQ(Get32(file, b.at + 1), b.record.size());
            EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(b.at + 5),
                          file.begin() + static_cast<std::ptrdiff_t>(b.at + 5 + b.record.size())),
                b.record);
        }
    }
    EXPECT_EQ(Get32(file, active.SiblingCount()), 2u);
    EXPECT_EQ(file[Sibling(0)], 2);
    EXPECT_EQ(file[ActiveScroller()], 2);
}

// A reference names an earlier object record; the numbers must be counted exactly as the
// writer counts them, virtual-base sections included, or the references below would land
// on the wrong objects. One more sibling entry is added to the list as a reference.
TEST_F(ThreeWindows, ReferencesResolveByTheSharedNumbering)
{
    struct Case {
        std::uint32_t number;
        bool ok;
    } cases[] = {
        {3, true}, {6, true}, {10, true}, // the viewer windows: a sibling read before adds nothing
        {1, false}, {2, false}, {9, false}, {13, false}, // the application, the client, scrollers
        {4, false}, {5, false}, {7, false}, {8, false}, {11, false}, {12, false}, // virtual-base sections
        {0, false}, {14, false}, {15, false}, {0xFFFFFFFF, false}, // no such record yet
    };
    for (const Case &c : cases) {
        Bytes b = file;
        // The count must grow along with the inserted entry. Otherwise the reader would take the
        // new bytes for the start of the scroller, and the case would test something else.
        Put32(b, active.SiblingCount(), 3);
        // Inserted where the scroller began, the reference becomes the third sibling. At that
        // point objects 1 to 13 have been started and 14 has not, which is why 14 is refused as
        // well.
        Insert(b, ActiveScroller(), Builder().ref(c.number).b);
        const WorkspaceReadResult r = Read(b);
        EXPECT_EQ(r.Outcome, c.ok ? ReadOutcome::Ok : ReadOutcome::ReadError) << c.number;
        if (c.ok) {
            EXPECT_EQ(Titles(r.Workspace), (std::vector<std::string> {"Window 1", "Window 2", "Window 0"}));
        }
    }
    // After the active window's scroller (14), its cursor module may refer only to the
    // application.
    for (std::uint32_t n : {1u, 14u, 3u}) {
        Bytes b = file;
        // The scroller record takes 80 bytes: the pointer tag and begin marker, 4 for the length,
        // 9 for the name, 4 for the version, 60 for fifteen numbers and the end marker.
        const std::size_t at = ActiveScroller() + 80; // past the scroller record
        ASSERT_EQ(b[at], 0);
        // Turns a null pointer into a reference, whose number is then inserted after the tag.
        b[at] = 1;
        Insert(b, at + 1, Builder().u32(n).b);
        EXPECT_EQ(Read(b).Outcome, n == 1 ? ReadOutcome::Ok : ReadOutcome::ReadError) << n;
    }
    // A null sibling entry adds nothing either.
    Bytes b = file;
    Put32(b, active.SiblingCount(), 3);
    Insert(b, ActiveScroller(), {0});
    EXPECT_EQ(Read(b).Workspace.Windows.size(), 3u);
}

TEST_F(ThreeWindows, ReadingGivesTheActiveWindowFirstThenTheOthersThatFollowedIt)
{
    const WorkspaceReadResult r = Read(file);
    ASSERT_EQ(r.Outcome, ReadOutcome::Ok);
    EXPECT_EQ(Titles(r.Workspace), (std::vector<std::string> {"Window 1", "Window 2", "Window 0"}));
    // An index into the order as read, not the 1 the window had when it was written. Reading back
    // this workspace therefore does not give an equal one, and the windows are compared one by
    // one.
    EXPECT_EQ(r.Workspace.Active, 0u);
    EXPECT_EQ(r.Workspace.iChildId, 3);
    EXPECT_EQ(r.Workspace.Windows[0], ws.Windows[1]);
    EXPECT_EQ(r.Workspace.Windows[1], ws.Windows[2]);
    EXPECT_EQ(r.Workspace.Windows[2], ws.Windows[0]);
}

TEST(WorkspaceFile, SiblingListWrapsAroundAndOnlyTheLastChildIsMarked)
{
    for (std::size_t active = 0; active < 4; ++active) {
        WorkspaceStruct ws;
        for (int i = 0; i < 4; ++i)
            ws.Windows.push_back(Viewer("Window " + std::to_string(i), i));
        ws.Active = active;
        const Bytes file = WriteWorkspaceStream(ws);
        std::vector<std::string> expected;
        // Starts at the active window and wraps around: with window 2 active the order is 2, 3, 0,
        // 1.
        for (std::size_t k = 0; k < 4; ++k)
            expected.push_back("Window " + std::to_string((active + k) % 4));
        const WorkspaceReadResult r = Read(file);
        ASSERT_EQ(r.Outcome, ReadOutcome::Ok);
        EXPECT_EQ(Titles(r.Workspace), expected) << active;
        EXPECT_EQ(r.Workspace.Active, 0u);
        // Section flags lie 17 bytes before the title text: 2 for the client's last child.
        for (int i = 0; i < 4; ++i) {
            const std::size_t title = Find(file, "Window " + std::to_string(i));
            ASSERT_NE(title, std::string::npos);
            // The mark goes by a window's place in the workspace, not in the file. With window 2
            // active, window 1 is stored last, yet window 3 carries the mark.
            EXPECT_EQ(Get32(file, title - 17), i == 3 ? 2u : 0u) << "window " << i << ", active " << active;
        }
    }
}

TEST(WorkspaceFile, DescriptionsSurviveWriteAndRead)
{
    // In each of the three workspaces the first window is active, so reading does not change the
    // order and the whole structures can be compared.
    WorkspaceStruct japanese;
    japanese.Windows = {Viewer(Utf8ToCp932("ラスター１"), 4, ShowState::Maximised)};
    japanese.Active = 0;
    japanese.iChildId = 5;

    WorkspaceStruct mixed;
    mixed.Windows = {Viewer("", 0, ShowState::Minimised), Viewer("Window 7", 7), Viewer(std::string(300, 'w'), 2)};
    // Values no ordinary window would have, here and in the lines below, such as a channel of -3
    // and a unit of 7. The stream reader must carry them through without judging their range.
    mixed.Windows[0].Param = {1, 100, 1000, 2000, 0xFFFFFFFF, 0x8000FFFF, -1, 100, 0x00123456};
    mixed.Windows[0].Channel = -3;
    mixed.Windows[0].Unit = 7;
    mixed.Windows[1].Scroller = {-4, -5, 0, 0, -1, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SetViewerPlatformFields(mixed.Windows[2], ShowState::Normal, false, false);
    mixed.Active = 0;
    mixed.iChildId = -1;

    // Windows made from a dialog resource carry no attribute block; main windows no frame
    // fields. The program writes neither, but both read back as they were.
    WorkspaceStruct unusual;
    unusual.Windows = {Viewer("dialog", 1), Viewer("main", 2)};
    unusual.Windows[0].Flags |= kWfFromResource;
    // Fields that are not stored for such a window come back as zero. They are cleared here
    // because the values from Viewer would make the comparison fail.
    unusual.Windows[0].Style = unusual.Windows[0].ExStyle = unusual.Windows[0].CreateParam = 0;
    unusual.Windows[0].X = unusual.Windows[0].Y = unusual.Windows[0].W = unusual.Windows[0].H = 0;
    unusual.Windows[1].Flags |= kWfMainWindow;
    unusual.Windows[1].KeyboardHandling = false;
    unusual.Windows[1].Icon = unusual.Windows[1].SmallIcon = 0;
    // Clears the other fields a main window does not store, for the same reason as above.
    unusual.Windows[1].MinimisedX = unusual.Windows[1].MinimisedY = 0;
    unusual.Active = 0;

    for (const WorkspaceStruct &ws : {japanese, mixed, unusual}) {
        const WorkspaceReadResult r = Read(WriteWorkspaceStream(ws));
        ASSERT_EQ(r.Outcome, ReadOutcome::Ok);
        EXPECT_EQ(r.Workspace, ws) << ws.Windows[0].Title;
    }
    EXPECT_EQ(Cp932ToUtf8(Read(WriteWorkspaceStream(japanese)).Workspace.Windows[0].Title), "ラスター１");
}

// The file has no place for windows without an active one, so the top-most is stored as
// active instead of losing them all.
TEST(WorkspaceFile, WindowsWithoutAnActiveOneAreKeptWithTheTopMostActive)
{
    WorkspaceStruct ws;
    // The stacking numbers are 1, 6 and 2, so "b" is the top-most. The others follow it in
    // workspace order, "c" and then "a".
    ws.Windows = {Viewer("a", 0), Viewer("b", 5), Viewer("c", 1)};
    // No active window, and an index past the three windows. Both must lead to the same file.
    for (std::optional<std::size_t> active : {std::optional<std::size_t> {}, std::optional<std::size_t> {9}}) {
        ws.Active = active;
        const WorkspaceReadResult r = Read(WriteWorkspaceStream(ws));
        ASSERT_EQ(r.Outcome, ReadOutcome::Ok);
        EXPECT_EQ(Titles(r.Workspace), (std::vector<std::string> {"b", "c", "a"}));
        EXPECT_EQ(r.Workspace.Active, 0u);
    }
}

// Cut at every length: the read error, never a crash, and exactly the windows whose records
// were complete before the cut (the other two close before the active one does).
TEST_F(ThreeWindows, FileCutAtEveryOffsetGivesTheReadErrorAndTheCompleteWindows)
{
    ws.Windows[0].Title = Utf8ToCp932("ラスター１"); // 10 bytes
    // The fixture wrote its file with the old title, so it has to be written again. The active
    // window keeps its 8-byte title, and the offsets from `active` stay valid.
    file = WriteWorkspaceStream(ws);
    // Spelled out instead of taken from Sibling(), which assumes 8-byte titles and would be 2
    // bytes short after the Japanese one.
    const std::size_t firstEnd = active.Scroller() + 293 + 8; // "Window 2"
    const std::size_t secondEnd = firstEnd + 293 + 10; // the Japanese title
    // At this cut only the application's end marker is missing. The active window is complete and
    // must be given, although the read still fails.
    const std::size_t activeEnd = file.size() - 1;
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const WorkspaceReadResult r = ReadWorkspaceStream(std::span(file.data(), cut));
        ASSERT_EQ(r.Outcome, ReadOutcome::ReadError) << cut;
        EXPECT_EQ(r.Message, "Error reading workspace file.");
        std::vector<WorkspaceWindowStruct> expected;
        // The active window is expected first although its record closes last. Between the two
        // sibling ends and this point the siblings are given without it, and no window is marked
        // as active.
        if (cut >= activeEnd)
            expected.push_back(ws.Windows[1]);
        if (cut >= firstEnd)
            expected.push_back(ws.Windows[2]);
        if (cut >= secondEnd)
            expected.push_back(ws.Windows[0]);
        EXPECT_EQ(r.Workspace.Windows, expected) << cut;
        EXPECT_EQ(r.Workspace.Active.has_value(), cut >= activeEnd) << cut;
        // The counter takes the bytes 63 to 66, so it has been read once 67 bytes are present.
        EXPECT_EQ(r.HasChildId, cut >= 67) << cut;
    }
}

// Damage in each part of a one-window file. Each case edits a good file.
TEST(WorkspaceFile, DamagedFilesGiveTheReadError)
{
    WorkspaceStruct ws;
    ws.Windows = {Viewer("Window 0", 0)};
    ws.Active = 0;
    const Bytes good = WriteWorkspaceStream(ws);
    const Layout at {8};
    ASSERT_EQ(Read(good).Outcome, ReadOutcome::Ok);

    // Each edit changes a copy of the good file. The count of windows is 0 except where only the
    // application's end is damaged, because by then the window's record is complete.
    struct Case {
        const char *what;
        std::function<void(Bytes &)> edit;
        std::size_t windows = 0; // read completely before the damage
    } cases[] = {
        {"no header: stream version 0", [](Bytes &b) { b[0] = 0x5B; }},
        {"unknown stream version", [](Bytes &b) { Put32(b, 1, 0x100); }},
        {"missing begin of object", [](Bytes &b) { b[5] = 0x5D; }},
        {"missing end of the client", [](Bytes &b) { b[67] = 0; }},
        {"missing end of the window", [&](Bytes &b) { b[at.ViewerEnd()] = 0; }},
        {"missing end of the application", [](Bytes &b) { b.back() = 0; }, 1},
        {"class name of length 0", [](Bytes &b) { Put32(b, 6, 0); }},
        {"class name of length 128", [](Bytes &b) { Put32(b, 6, 128); }},
        {"class name cut short",
            [](Bytes &b) {
                // Announces 100 bytes of name and then cuts the file at 80, so only 6 of them are
                // there.
                Put32(b, 70, 100);
                b.resize(80);
            }},
        {"absent class name", [](Bytes &b) { Put32(b, 6, 0xFFFFFFFF); }},
        {"zero byte in a class name", [](Bytes &b) { b[12] = 0; }},
        {"first record is not the application", [](Bytes &b) { Rename(b, 6, "TPlxMDIClient"); }},
        {"application where the client belongs", [](Bytes &b) { Rename(b, 26, "TPlxApp"); }},
        {"client where the window belongs", [](Bytes &b) { Rename(b, 70, "TPlxMDIClient"); }},
        {"window where the scroller belongs", [&](Bytes &b) { Rename(b, at.Scroller() + 2, "TViewerWindow"); }},
        {"pointer tag 3", [](Bytes &b) { b[68] = 3; }},
        {"pointer tag 0xFF in a sibling list",
            [&](Bytes &b) {
                // The count has to be raised first, or the reader would not look for a sibling and
                // the 0xFF would stand in the scroller's place.
                Put32(b, at.SiblingCount(), 1);
                Insert(b, at.Scroller(), {0xFF});
            }},
        {"active window by reference", [](Bytes &b) { Insert(b, 68, Builder().ref(2).b); }},
        {"title longer than the file", [](Bytes &b) { Put32(b, Layout::TitleLen, 0x7FFFFFF0); }},
        {"title as a resource number",
            [](Bytes &b) {
                // Takes out the 8 bytes of text as well, so that all later fields are in place and
                // the number 5 alone causes the refusal. Number 0 is accepted as no title.
                Put32(b, Layout::TitleKind, 1);
                Put32(b, Layout::TitleLen, 5);
                Erase(b, Layout::TitleLen + 4, 8);
            }},
        {"sibling count beyond the file", [&](Bytes &b) { Put32(b, at.SiblingCount(), 0xFFFFFFFF); }},
        {"sibling count one too many", [&](Bytes &b) { Put32(b, at.SiblingCount(), 1); }},
        {"module reference 0", [](Bytes &b) { Put32(b, Layout::Module, 0); }},
        {"module reference to a virtual base", [](Bytes &b) { Put32(b, Layout::Module, 4); }},
        {"module reference to a later object", [](Bytes &b) { Put32(b, Layout::Module, 6); }},
        {"module reference to the client", [](Bytes &b) { Put32(b, Layout::Module, 2); }},
        {"module as an object record", [](Bytes &b) { b[Layout::Module - 1] = 2; }},
        {"parent is the application", [&](Bytes &b) { Put32(b, at.ParentTag() + 1, 1); }},
        {"parent is null",
            [&](Bytes &b) {
                // A null pointer has no number after its tag, so the four bytes of the old
                // reference go too.
                b[at.ParentTag()] = 0;
                Erase(b, at.ParentTag() + 1, 4);
            }},
        {"window has a child", [&](Bytes &b) { b[at.ChildList()] = 2; }},
        {"window is the top of a stored tree", [](Bytes &b) { Put32(b, Layout::SectionFlags, 1); }},
        {"client is not the top of a stored tree", [](Bytes &b) { Put32(b, 55, 0); }},
        {"frame section stored earlier", [](Bytes &b) { b[Layout::FrameMarker] = 1; }},
        {"window section with an unknown marker", [](Bytes &b) { b[Layout::WindowMarker] = 7; }},
        {"window section version 1", [](Bytes &b) { Put32(b, Layout::WindowVersion, 1); }},
        {"menu descriptor present", [&](Bytes &b) { b[at.MenuDescriptor()] = 1; }},
        {"menu named by a string",
            [&](Bytes &b) {
                // Kind zero followed by length zero is an empty string, which takes the same 8
                // bytes as the number did. Nothing after it moves.
                Put32(b, at.Menu(), 0);
                Put32(b, at.Menu() + 4, 0);
            }},
        {"no scroller",
            [&](Bytes &b) {
                // The tag stays as a null pointer, and the other 79 of the record's 80 bytes are
                // removed.
                b[at.Scroller()] = 0;
                Erase(b, at.Scroller() + 1, 79);
            }},
        {"scroller by reference",
            [&](Bytes &b) {
                Erase(b, at.Scroller(), 80);
                Insert(b, at.Scroller(), Builder().ref(3).b);
            }},
        {"client window present",
            [&](Bytes &b) {
                // Refers to object 3, the window itself, which is a valid record. It is refused
                // for being present at all.
                b[at.ClientWindow()] = 1;
                Insert(b, at.ClientWindow() + 1, Builder().u32(3).b);
            }},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        c.edit(b);
        const WorkspaceReadResult r = Read(b);
        EXPECT_EQ(r.Outcome, ReadOutcome::ReadError) << c.what;
        EXPECT_EQ(r.Message, "Error reading workspace file.") << c.what;
        EXPECT_EQ(r.Workspace.Windows.size(), c.windows) << c.what;
    }
}

// Variants that the platform's reader understands and the program never writes, and that
// this reader takes: each still gives the window.
TEST(WorkspaceFile, FormatVariantsAreRead)
{
    WorkspaceStruct ws;
    ws.Windows = {Viewer("Window 0", 0)};
    ws.Active = 0;
    const Bytes good = WriteWorkspaceStream(ws);
    const Layout at {8};

    // `edit` changes the file and `expect` makes the matching change to the description, so each
    // case states exactly what may differ from the good window.
    struct Case {
        const char *what;
        std::function<void(Bytes &)> edit;
        std::function<void(WorkspaceWindowStruct &)> expect;
    } cases[] = {
        {"frame section version 1 without the small icon",
            [&](Bytes &b) {
                // The older section ends before the small icon. The 13 bytes removed are its
                // module reference (5) and its resource number (8).
                Put32(b, Layout::FrameVersion, 1);
                Erase(b, at.SmallIconModule(), 13);
            },
            [](WorkspaceWindowStruct &w) { w.SmallIcon = 0; }},
        {"absent title",
            [](Bytes &b) {
                // This length marks an absent string and has no text after it. For a title it
                // means empty, while for a class name it is a read error.
                Put32(b, Layout::TitleLen, 0xFFFFFFFF);
                Erase(b, Layout::TitleLen + 4, 8);
            },
            [](WorkspaceWindowStruct &w) { w.Title.clear(); }},
        {"no title as resource number 0",
            [](Bytes &b) {
                // The kind is 7 to show that any nonzero word counts as a number, not only the 1
                // that the writer uses.
                Put32(b, Layout::TitleKind, 7);
                Put32(b, Layout::TitleLen, 0);
                Erase(b, Layout::TitleLen + 4, 8);
            },
            [](WorkspaceWindowStruct &w) { w.Title.clear(); }},
        {"made from a dialog resource",
            [&](Bytes &b) {
                Put32(b, at.T(), Get32(b, at.T()) | kWfFromResource);
                // The seven words from the style to the creation parameter, 28 bytes in all. The
                // flag set above tells the reader not to look for them.
                Erase(b, at.Style(), 28);
            },
            [](WorkspaceWindowStruct &w) {
                w.Flags |= kWfFromResource;
                w.Style = w.ExStyle = w.CreateParam = 0;
                w.X = w.Y = w.W = w.H = 0;
            }},
        {"main window",
            [&](Bytes &b) {
                Put32(b, at.T(), Get32(b, at.T()) | kWfMainWindow);
                // Removes everything from the client window to the minimised position, 41 bytes,
                // because the flag says a main window does not store it.
                Erase(b, at.ClientWindow(), 41);
            },
            [](WorkspaceWindowStruct &w) {
                w.Flags |= kWfMainWindow;
                w.Icon = w.SmallIcon = 0;
                w.MinimisedX = w.MinimisedY = 0;
            }},
        {"keyboard handling and scroller flags other than 1",
            [&](Bytes &b) {
                Put32(b, at.ClientWindow() + 1, 7);
                // Word 11 of the scroller, after 19 bytes of tag, marker, name and version. The
                // value 0x100 has a zero low byte, so a reader that looked at one byte only would
                // take it for false.
                Put32(b, at.Scroller() + 19 + 11 * 4, 0x100);
            },
            [](WorkspaceWindowStruct &w) {
                w.KeyboardHandling = true;
                w.Scroller.TrackMode = 1;
            }},
        {"window's and icon's module null",
            [&](Bytes &b) {
                const std::size_t icon = at.ClientWindow() + 6;
                // Confirms that the computed place really holds a reference's tag before it is
                // overwritten.
                ASSERT_EQ(b[icon], 1);
                // The icon comes later in the file than the module, so it is edited first and the
                // module's offset stays valid.
                b[icon] = 0;
                Erase(b, icon + 1, 4);
                b[Layout::Module - 1] = 0;
                Erase(b, Layout::Module, 4);
            },
            [](WorkspaceWindowStruct &) {}},
        {"bytes after the end",
            [](Bytes &b) {
                // The read succeeds because the stream ended before these bytes. They are reported
                // separately, as the tests of the extension chunk show.
                b.insert(b.end(), {1, 2, 3});
            },
            [](WorkspaceWindowStruct &) {}},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        c.edit(b);
        WorkspaceWindowStruct expected = ws.Windows[0];
        c.expect(expected);
        const WorkspaceReadResult r = Read(b);
        ASSERT_EQ(r.Outcome, ReadOutcome::Ok) << c.what;
        ASSERT_EQ(r.Workspace.Windows.size(), 1u) << c.what;
        EXPECT_EQ(r.Workspace.Windows[0], expected) << c.what;
    }
}

TEST_F(ThreeWindows, UnregisteredClassNamesStopTheReadWithTheirText)
{
    struct Case {
        const char *what;
        // Points behind the begin marker: 6 for the application, 26 for the client and 70 for the
        // active window.
        std::size_t at; // the class name's length word
        std::string name;
        bool childId; // the counter had been read before
    } cases[] = {
        {"application", 6, "TFooApp", false},
        {"platform class the program never writes", 26, "TMDIClient", false},
        {"last window's scroller", Sibling(1) + 54 + 8 + 60 + 2, "TScrollbr", true},
        {"127 bytes", 70, std::string(127, 'A'), true},
        {"code page 932", Sibling(0) + 2, "\x83\x89\x83\x58\x83\x5E\x81\x5B", true},
    };
    for (const Case &c : cases) {
        Bytes b = file;
        Rename(b, c.at, c.name);
        const WorkspaceReadResult r = Read(b);
        EXPECT_EQ(r.Outcome, ReadOutcome::UnregisteredClass) << c.what;
        EXPECT_EQ(r.ClassName, c.name) << c.what;
        EXPECT_EQ(r.Message, "Attempt to stream unregistered type '" + Cp932ToUtf8(c.name) + "'") << c.what;
        EXPECT_TRUE(r.Workspace.Windows.empty()) << c.what; // even those read completely
        EXPECT_FALSE(r.Workspace.Active) << c.what;
        EXPECT_EQ(r.HasChildId, c.childId) << c.what;
    }
    Bytes b = file;
    Rename(b, 6, "TFooApp");
    EXPECT_EQ(Read(b).Message, "Attempt to stream unregistered type 'TFooApp'");
    // The file already has the replaced name. Rename reads the current length, so a second
    // replacement needs no fresh copy.
    Rename(b, 6, "\x83\x89\x83\x58\x83\x5E\x81\x5B");
    EXPECT_EQ(Read(b).Message, "Attempt to stream unregistered type 'ラスター'");
}

// Windows nested in each other's child lists, far deeper than any file of the program: the
// read error, without exhausting the stack.
TEST(WorkspaceFile, DeepNestingGivesTheReadError)
{
    const Bytes empty = WriteWorkspaceStream({});
    // Keeps the file up to the client's end marker, which leaves the reader expecting the pointer
    // to the active window.
    Bytes b(empty.begin(), empty.begin() + 68);
    Builder level;
    level.u8(2).u8(0x5B).str("TViewerWindow").u32(1).u32(1).u8(2).u32(2).u8(2).u32(3);
    level.u32(0).ref(1).u32(0).str("w").u32(0x822);
    // The seven words of the attribute block, needed because the window flags 0x822 do not mark
    // the window as made from a resource.
    for (int i = 0; i < 7; ++i)
        level.u32(0);
    // Stops right before the child list. The next copy begins with the tag 2, so it is read as the
    // child of this window.
    level.u32(0).intres(0).intres(2).u16(0).ref(2);
    // Each level takes 114 bytes, about 11 MB in all. A reader that went one call deeper for each
    // level would run out of stack.
    for (int i = 0; i < 100000; ++i)
        b.insert(b.end(), level.b.begin(), level.b.end());
    const WorkspaceReadResult r = Read(b);
    EXPECT_EQ(r.Outcome, ReadOutcome::ReadError);
    EXPECT_TRUE(r.Workspace.Windows.empty());
}

TEST(WorkspaceFile, ViewerPlatformFieldsFollowTheState)
{
    struct Case {
        ShowState state;
        bool painted, visible;
        std::uint32_t style, flags;
    } cases[] = {
        {ShowState::Normal, true, true, 0x56FF0000, 0x10822},
        {ShowState::Normal, false, true, 0x56FF0000, 0x822},
        {ShowState::Minimised, true, true, 0x76FF0000, 0x10822},
        {ShowState::Maximised, false, true, 0x57FF0000, 0x822},
        {ShowState::Normal, false, false, 0x46FF0000, 0x822},
    };
    for (const Case &c : cases) {
        WorkspaceWindowStruct w;
        w.Title = "kept";
        w.X = 3;
        w.Style = kStyleDisabled; // replaced: the window on screen is enabled
        SetViewerPlatformFields(w, c.state, c.painted, c.visible);
        EXPECT_EQ(w.Style, c.style);
        EXPECT_EQ(w.Flags, c.flags);
        EXPECT_EQ(StateOf(w), c.state);
        EXPECT_EQ(w.ExStyle, 0x40u);
        EXPECT_EQ(w.CreateParam, 0u);
        EXPECT_EQ(w.Menu, 0u);
        EXPECT_EQ(w.Accelerators, 2u);
        EXPECT_EQ(w.Cursor, 0u);
        EXPECT_EQ(w.BkgndColor, 0xFF000000u);
        EXPECT_FALSE(w.KeyboardHandling);
        EXPECT_EQ(w.Icon, 1u);
        EXPECT_EQ(w.SmallIcon, 32001u);
        // The title and the position are left alone, so a caller may fill them in before or after
        // this call.
        EXPECT_EQ(w.Title, "kept");
        EXPECT_EQ(w.X, 3);
    }
    // With both bits set, minimised takes precedence over maximised.
    WorkspaceWindowStruct both;
    both.Style = kStyleMinimised | kStyleMaximised;
    EXPECT_EQ(StateOf(both), ShowState::Minimised);
}

TEST(WorkspaceFile, CreationOrderStacksByZOrderAndSkipsWindowsNotCreatedWithTheirParent)
{
    WorkspaceStruct ws;
    // The lowest number is created first and the top-most last. Windows 0 and 4 share the number 2
    // and must keep their order in the workspace.
    for (std::uint16_t z : std::initializer_list<std::uint16_t> {2, 0, 4, 1, 2}) {
        WorkspaceWindowStruct w;
        w.Flags = kViewerFlags;
        w.ZOrder = z;
        ws.Windows.push_back(w);
    }
    // Window 3 would come second by its number 1, so its absence from the result comes from this
    // flag alone.
    ws.Windows[3].Flags &= ~kWfAutoCreate;
    EXPECT_EQ(CreationOrder(ws), (std::vector<std::size_t> {1, 0, 4, 2}));
}

// --- The extension chunk after the stream -------------------------------------------------

Bytes Chunk(const std::string &tag, std::uint32_t length, const std::string &text)
{
    // The tag is written as bare bytes without a length of its own. The length is a separate
    // argument so that the damage cases can state one that does not match the text.
    Builder b;
    for (const char c : tag)
        b.u8(static_cast<unsigned char>(c));
    b.u32(length);
    for (const char c : text)
        b.u8(static_cast<unsigned char>(c));
    return b.b;
}
Bytes Chunk(const std::string &text)
{
    // The well-formed chunk: 12 bytes of tag and length, then the text.
    return Chunk("RSCPEXT1", static_cast<std::uint32_t>(text.size()), text);
}

// Without a text no chunk is written: the file of the original program, byte for byte.
TEST_F(ThreeWindows, WithoutAnExtensionTheFileIsTheStreamAlone)
{
    EXPECT_EQ(WriteWorkspaceFile(ws, ""), file);
    // Covers the workspace without windows as well, where the stream is the shortest possible one.
    EXPECT_EQ(WriteWorkspaceFile(WorkspaceStruct {}, ""), WriteWorkspaceStream(WorkspaceStruct {}));
    const WorkspaceReadResult r = Read(file);
    EXPECT_EQ(r.Extension, "");
    EXPECT_EQ(r.ExtensionProblem, "");
}

// The stream is written as without the chunk, which follows it as tag, length and text; both
// read back, and a reader of the stream alone stops where the chunk begins.
TEST_F(ThreeWindows, TheExtensionFollowsTheStreamAndReadsBack)
{
    const WorkspaceReadResult plain = Read(file);
    // Besides plain text these hold the edges of UTF-8: the highest code point and the lowest ones
    // of three and of two bytes. The last text is too long for a 16-bit length. A bare "x" passes
    // too, because this layer does not require JSON.
    const std::string texts[] = {
        R"({"analysis_windows":[],"next_number":1})",
        "x",
        "解析 \xF4\x8F\xBF\xBF \xE0\xA0\x80 \xC2\x80",
        std::string(70000, 'j'),
    };
    for (const std::string &text : texts) {
        Bytes expected = file;
        Insert(expected, expected.size(), Chunk(text));
        const Bytes written = WriteWorkspaceFile(ws, text);
        ASSERT_EQ(written, expected) << text.substr(0, 20);
        const WorkspaceReadResult r = Read(written);
        ASSERT_EQ(r.Outcome, ReadOutcome::Ok);
        // Compared with a read of the plain file, not with `ws`, because reading puts the active
        // window first.
        EXPECT_EQ(r.Workspace, plain.Workspace);
        EXPECT_EQ(r.Extension, text);
        EXPECT_EQ(r.ExtensionProblem, "");
    }
    // A workspace of analysis windows only: the stream has no viewer window.
    const WorkspaceReadResult none = Read(WriteWorkspaceFile(WorkspaceStruct {}, "{}"));
    ASSERT_EQ(none.Outcome, ReadOutcome::Ok);
    EXPECT_TRUE(none.Workspace.Windows.empty());
    EXPECT_EQ(none.Extension, "{}");
}

// Whatever is wrong after the stream, every viewer window is read, the text is not given, and
// there is one problem to report; damage in the stream itself is the stream's read error.
TEST_F(ThreeWindows, DamagedExtensionsKeepEveryWindowAndGiveOneProblem)
{
    const WorkspaceReadResult plain = Read(file);
    const std::string text = R"({"analysis_windows":[]})";
    const Bytes good = Chunk(text);
    // The first `n` bytes of a good chunk: 6 end inside the tag, 8 right after it, and 10 in the
    // middle of the length word.
    const auto head = [&](std::ptrdiff_t n) { return Bytes(good.begin(), good.begin() + n); };
    struct Case {
        const char *what;
        Bytes after;
        const char *says;
    } cases[] = {
        {"bytes of no chunk", {1, 2, 3}, "does not know"},
        {"a tag cut short", head(6), "cut short"},
        {"another tag", Chunk("RSCPEXT2", static_cast<std::uint32_t>(text.size()), text), "does not know"},
        {"the tag alone", head(8), "cut short"},
        {"a length cut short", head(10), "cut short"},
        {"a length past the end", Chunk("RSCPEXT1", static_cast<std::uint32_t>(text.size() + 1), text), "cut short"},
        {"a length of 4 GiB", Chunk("RSCPEXT1", 0xFFFFFFFF, text), "cut short"},
        {"an empty text", Chunk(""), "empty"},
        {"a byte after the text",
            [&] {
                // The lambda is called on the spot to build the bytes inside the table. Even a
                // single line break after the text counts as something extra.
                Bytes b = good;
                b.push_back('\n');
                return b;
            }(),
            "after its extension"},
        {"two chunks",
            [&] {
                Bytes b = good;
                Insert(b, b.size(), good);
                return b;
            }(),
            "after its extension"},
        {"a byte that is never UTF-8", Chunk("ab\xFF"), "not UTF-8"},
        {"a continuation byte alone", Chunk("\x80"), "not UTF-8"},
        {"an overlong form", Chunk("\xC0\xAF"), "not UTF-8"},
        {"an overlong three-byte form", Chunk("\xE0\x9F\xBF"), "not UTF-8"},
        {"a surrogate", Chunk("\xED\xA0\x80"), "not UTF-8"},
        {"past U+10FFFF", Chunk("\xF4\x90\x80\x80"), "not UTF-8"},
        {"a sequence cut at the end", Chunk("\xE3\x81"), "not UTF-8"},
        {"a sequence cut by ASCII", Chunk("\xE3\x81z"), "not UTF-8"},
    };
    for (const Case &c : cases) {
        Bytes b = file;
        // Appended after a complete stream, so the outcome stays Ok and the problem is reported in
        // a field of its own.
        Insert(b, b.size(), c.after);
        const WorkspaceReadResult r = Read(b);
        ASSERT_EQ(r.Outcome, ReadOutcome::Ok) << c.what;
        EXPECT_EQ(r.Workspace, plain.Workspace) << c.what;
        EXPECT_EQ(r.Extension, "") << c.what;
        EXPECT_NE(r.ExtensionProblem.find(c.says), std::string::npos) << c.what << ": " << r.ExtensionProblem;
    }

    // The chunk cut at every length: never a text, always the windows.
    const Bytes whole = WriteWorkspaceFile(ws, text);
    // Starts one byte into the chunk. A cut exactly at the stream's end would leave a plain file,
    // which has no problem to report.
    for (std::size_t cut = file.size() + 1; cut < whole.size(); ++cut) {
        const WorkspaceReadResult r = ReadWorkspaceStream(std::span(whole.data(), cut));
        ASSERT_EQ(r.Outcome, ReadOutcome::Ok) << cut;
        EXPECT_EQ(r.Workspace, plain.Workspace) << cut;
        EXPECT_EQ(r.Extension, "") << cut;
        EXPECT_NE(r.ExtensionProblem, "") << cut;
    }

    // A stream that cannot be read to its end has no end to find the chunk after.
    Bytes damaged = whole;
    // The last byte of the stream is the application's end marker. The chunk after it is intact,
    // yet it must not be looked for.
    damaged[file.size() - 1] = 0;
    const WorkspaceReadResult r = Read(damaged);
    EXPECT_EQ(r.Outcome, ReadOutcome::ReadError);
    EXPECT_EQ(r.Extension, "");
    // Empty on purpose: the read error is already reported, and a second message about the
    // extension would not add to it.
    EXPECT_EQ(r.ExtensionProblem, "");
}

} // namespace
