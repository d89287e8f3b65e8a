#include "workspacefile.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>

#include "cp932.h"

namespace workspace {
namespace {

constexpr unsigned char kHeaderMark = 0x3A;
constexpr std::uint32_t kStreamVersion = 0x101;
constexpr unsigned char kBeginObject = 0x5B;
constexpr unsigned char kEndObject = 0x5D;

constexpr unsigned char kTagNull = 0;
constexpr unsigned char kTagRef = 1;
constexpr unsigned char kTagObject = 2;
constexpr unsigned char kBaseHere = 2; // virtual-base marker: the section follows

constexpr std::uint32_t kNamedResource = 0; // resource id kind: a string follows
constexpr std::uint32_t kIntResource = 1;
constexpr std::uint32_t kAbsentString = 0xFFFFFFFF;

constexpr std::uint32_t kSectionTop = 1; // window section flags
constexpr std::uint32_t kSectionLastChild = 2;

constexpr std::uint32_t kClassVersion = 1;
constexpr std::uint32_t kApplicationVersion = 1;
constexpr std::uint32_t kMDIClientVersion = 1;
constexpr std::uint32_t kMDIChildVersion = 1;
constexpr std::uint32_t kFrameVersion = 2;
constexpr std::uint32_t kWindowVersion = 3;

constexpr std::size_t kMaxClassName = 127;
// Deepest nesting of our files is four records (application, active window, sibling,
// scroller); a file that nests deeper is damaged.
constexpr int kMaxDepth = 8;

enum class Cls { App, Client, Viewer, Scroller, None };

struct ClassName {
    std::string_view Name;
    Cls Class;
};
constexpr ClassName kClasses[] = {
    {"TPlxApp", Cls::App},
    {"TPlxMDIClient", Cls::Client},
    {"TViewerWindow", Cls::Viewer},
    {"TScroller", Cls::Scroller},
};

std::string_view NameOf(Cls c)
{
    for (const ClassName &k : kClasses)
        if (k.Class == c)
            return k.Name;
    return {};
}

// --- Writing ---------------------------------------------------------------------------

class Writer
{
public:
    explicit Writer(const WorkspaceStruct &ws) : Ws(ws) { }

    std::vector<unsigned char> Run()
    {
        U8(kHeaderMark);
        U32(kStreamVersion);
        AppNo = BeginObject(Cls::App);
        U32(kApplicationVersion);
        ClientNo = BeginObject(Cls::Client);
        U32(kMDIClientVersion);
        U32(kWindowVersion);
        U32(kSectionTop);
        U32(kFirstChildId);
        U32(static_cast<std::uint32_t>(Ws.iChildId));
        U8(kEndObject);
        if (Ws.Windows.empty()) {
            U8(kTagNull);
        } else {
            U8(kTagObject);
            Viewer(ActiveIndex());
        }
        U8(kEndObject);
        return std::move(Out);
    }

private:
    std::size_t ActiveIndex() const
    {
        if (Ws.Active && *Ws.Active < Ws.Windows.size())
            return *Ws.Active;
        std::size_t top = 0;
        for (std::size_t i = 1; i < Ws.Windows.size(); ++i)
            if (Ws.Windows[i].ZOrder > Ws.Windows[top].ZOrder)
                top = i;
        return top;
    }

    void U8(unsigned char v) { Out.push_back(v); }
    void U16(std::uint16_t v)
    {
        Out.push_back(static_cast<unsigned char>(v));
        Out.push_back(static_cast<unsigned char>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void Flag(std::int32_t v) { U32(v != 0 ? 1 : 0); }
    void String(std::string_view s)
    {
        U32(static_cast<std::uint32_t>(s.size()));
        Out.insert(Out.end(), s.begin(), s.end());
    }
    void IntResource(std::uint32_t id)
    {
        U32(kIntResource);
        U32(id);
    }
    void Ref(std::uint32_t number)
    {
        U8(kTagRef);
        U32(number);
    }
    std::uint32_t BeginObject(Cls c)
    {
        U8(kBeginObject);
        String(NameOf(c));
        const std::uint32_t number = ++Numbers;
        U32(kClassVersion);
        return number;
    }
    void VirtualBase(std::uint32_t version)
    {
        ++Numbers;
        U8(kBaseHere);
        U32(version);
    }

    void Viewer(std::size_t i)
    {
        const WorkspaceWindowStruct &w = Ws.Windows[i];
        BeginObject(Cls::Viewer);
        U32(kMDIChildVersion);
        VirtualBase(kFrameVersion);
        VirtualBase(kWindowVersion);
        WindowSection(i);
        if (!(w.Flags & kWfMainWindow)) {
            U8(kTagNull); // client window
            U32(w.KeyboardHandling ? 1 : 0);
            U8(0); // no menu descriptor
            Ref(AppNo);
            IntResource(w.Icon);
            Ref(AppNo);
            IntResource(w.SmallIcon);
            U8(kTagNull); // merge module
            I32(w.MinimisedX);
            I32(w.MinimisedY);
        }
        const DisplayStruct &p = w.Param;
        for (std::uint32_t v : {p.Bin, p.HBin, p.Scale, p.CenterPos, p.Event, p.EventMask})
            U32(v);
        I32(p.Width);
        I32(p.Row);
        U32(p.Color);
        I32(w.Channel);
        I32(w.Unit);
        U8(kEndObject);
    }

    void WindowSection(std::size_t i)
    {
        const WorkspaceWindowStruct &w = Ws.Windows[i];
        const std::size_t n = Ws.Windows.size();
        U32(i + 1 == n ? kSectionLastChild : 0);
        Ref(AppNo); // module
        U32(kNamedResource);
        String(w.Title);
        U32(w.Flags);
        if (!(w.Flags & kWfFromResource)) {
            U32(w.Style);
            U32(w.ExStyle);
            I32(w.X);
            I32(w.Y);
            I32(w.W);
            I32(w.H);
            U32(w.CreateParam);
        }
        U32(w.Id);
        IntResource(w.Menu);
        IntResource(w.Accelerators);
        U16(w.ZOrder);
        Ref(ClientNo); // parent
        const bool saved = SiblingFlag;
        SiblingFlag = true;
        U8(kTagNull); // child list: viewer windows have no children
        SiblingFlag = saved;
        if (SiblingFlag) {
            SiblingFlag = false;
            U32(static_cast<std::uint32_t>(n - 1));
            // The parent's other children, from the one after this window, wrapping around.
            for (std::size_t k = 1; k < n; ++k) {
                U8(kTagObject);
                Viewer((i + k) % n);
            }
            SiblingFlag = true;
        }
        U8(kTagObject);
        BeginObject(Cls::Scroller);
        const ScrollerStruct &s = w.Scroller;
        for (std::int32_t v :
            {s.XPos, s.YPos, s.XUnit, s.YUnit, s.XRange, s.YRange, s.XLine, s.YLine, s.XPage, s.YPage})
            I32(v);
        for (std::int32_t v : {s.AutoMode, s.TrackMode, s.AutoOrg, s.HasHScrollBar, s.HasVScrollBar})
            Flag(v);
        U8(kEndObject);
        U8(kTagNull); // cursor module
        IntResource(w.Cursor);
        U32(w.BkgndColor);
    }

    const WorkspaceStruct &Ws;
    std::vector<unsigned char> Out;
    std::uint32_t Numbers = 0;
    std::uint32_t AppNo = 0;
    std::uint32_t ClientNo = 0;
    bool SiblingFlag = true;
};

// --- Reading ---------------------------------------------------------------------------

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::span<const unsigned char> s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (s.size() - i <= n || s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k <= n; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        i += n + 1;
    }
    return true;
}

struct StreamFailed {
};
struct Unregistered {
    std::string Name;
};

class Reader
{
public:
    explicit Reader(std::span<const unsigned char> bytes) : In(bytes) { }

    WorkspaceReadResult Run()
    {
        WorkspaceReadResult result;
        try {
            ReadFile();
            result.Outcome = ReadOutcome::Ok;
            ReadExtension(result);
        } catch (const StreamFailed &) {
            result.Outcome = ReadOutcome::ReadError;
            result.Message = kReadErrorText;
        } catch (const Unregistered &u) {
            result.Outcome = ReadOutcome::UnregisteredClass;
            result.ClassName = u.Name;
            result.Message = "Attempt to stream unregistered type '" + Cp932ToUtf8(u.Name) + "'";
        }
        result.HasChildId = HasChildId;
        result.Workspace.iChildId = ChildId;
        if (result.Outcome == ReadOutcome::UnregisteredClass)
            return result;
        for (Entry &e : Windows) {
            if (!e.Complete)
                continue;
            if (ActiveEntry && &e == &Windows[*ActiveEntry])
                result.Workspace.Active = result.Workspace.Windows.size();
            result.Workspace.Windows.push_back(std::move(e.Window));
        }
        return result;
    }

private:
    struct Entry {
        WorkspaceWindowStruct Window;
        bool Complete = false;
    };

    // What follows the stream: nothing, or exactly one chunk of ours.
    void ReadExtension(WorkspaceReadResult &result) const
    {
        const std::span<const unsigned char> rest = In.subspan(Pos);
        if (rest.empty())
            return;
        const std::size_t head = kExtensionTag.size() + 4;
        const std::size_t tag = std::min(rest.size(), kExtensionTag.size());
        if (!std::equal(kExtensionTag.begin(), kExtensionTag.begin() + static_cast<std::ptrdiff_t>(tag), rest.begin(),
                [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; })) {
            result.ExtensionProblem = "The workspace file ends with data this program does not know.";
            return;
        }
        if (rest.size() < head) {
            result.ExtensionProblem = "The workspace file's extension is cut short.";
            return;
        }
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < 4; ++i)
            n |= static_cast<std::uint32_t>(rest[kExtensionTag.size() + i]) << (8 * i);
        if (n > rest.size() - head) {
            result.ExtensionProblem = "The workspace file's extension is cut short.";
            return;
        }
        const std::span<const unsigned char> text = rest.subspan(head, n);
        if (n == 0)
            result.ExtensionProblem = "The workspace file's extension is empty.";
        else if (!IsUtf8(text))
            result.ExtensionProblem = "The workspace file's extension is not UTF-8 text.";
        else if (rest.size() > head + n)
            result.ExtensionProblem = "The workspace file has data after its extension.";
        else
            result.Extension.assign(reinterpret_cast<const char *>(text.data()), text.size());
    }

    [[noreturn]] static void Fail() { throw StreamFailed {}; }
    std::size_t Left() const { return In.size() - Pos; }
    void Need(std::size_t n) const
    {
        if (Left() < n)
            Fail();
    }
    unsigned char U8()
    {
        Need(1);
        return In[Pos++];
    }
    std::uint16_t U16()
    {
        Need(2);
        const auto v = static_cast<std::uint16_t>(In[Pos] | In[Pos + 1] << 8);
        Pos += 2;
        return v;
    }
    std::uint32_t U32()
    {
        Need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(In[Pos + static_cast<std::size_t>(i)]) << (8 * i);
        Pos += 4;
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::int32_t Flag() { return U32() != 0 ? 1 : 0; }
    void Expect(unsigned char b)
    {
        if (U8() != b)
            Fail();
    }
    // An absent string reads as empty. The length is checked against what the file still
    // holds before anything is allocated.
    std::string String()
    {
        const std::uint32_t n = U32();
        if (n == kAbsentString)
            return {};
        Need(n);
        std::string s(reinterpret_cast<const char *>(In.data() + Pos), n);
        Pos += n;
        return s;
    }
    // The program stores only integer ids where this is read; a name there is damage.
    std::uint32_t IntResource()
    {
        if (U32() == kNamedResource)
            Fail();
        return U32();
    }

    // Reads a pointer tag. A reference must name an earlier object record of one of the
    // classes allowed there; Record means an object record of class `recordClass` follows
    // (Cls::None: none may).
    enum class Tag { Null, Ref, Record };
    Tag Pointer(std::initializer_list<Cls> refClasses, Cls recordClass)
    {
        switch (U8()) {
        case kTagNull:
            return Tag::Null;
        case kTagRef: {
            const std::uint32_t n = U32();
            if (n == 0 || n > Objects.size())
                Fail();
            if (std::find(refClasses.begin(), refClasses.end(), Objects[n - 1]) == refClasses.end())
                Fail();
            return Tag::Ref;
        }
        case kTagObject:
            if (recordClass == Cls::None)
                Fail();
            return Tag::Record;
        default:
            Fail();
        }
    }
    // A pointer to the module that owns a window's resources: the application or nothing.
    void ModulePointer() { Pointer({Cls::App}, Cls::None); }

    // The head of an object record: marker, class name, number, version.
    void BeginObject(Cls expected)
    {
        Expect(kBeginObject);
        const std::uint32_t n = U32();
        if (n == 0 || n > kMaxClassName)
            Fail();
        Need(n);
        const std::string_view name(reinterpret_cast<const char *>(In.data() + Pos), n);
        Pos += n;
        if (name.find('\0') != std::string_view::npos)
            Fail();
        Cls found = Cls::None;
        for (const ClassName &k : kClasses)
            if (k.Name == name)
                found = k.Class;
        if (found == Cls::None)
            throw Unregistered {std::string(name)};
        if (found != expected)
            Fail();
        if (++Depth > kMaxDepth)
            Fail();
        Objects.push_back(found);
        U32(); // class version, not looked at
    }
    void EndObject()
    {
        Expect(kEndObject);
        --Depth;
    }

    void ReadFile()
    {
        // Streams without this header (version 0) use narrower words; the program never
        // writes them and they are not read.
        Expect(kHeaderMark);
        if (U32() != kStreamVersion)
            Fail();
        BeginObject(Cls::App);
        U32(); // TApplication version; no data
        BeginObject(Cls::Client);
        U32(); // TMDIClient version
        U32(); // TWindow version
        if (!(U32() & kSectionTop)) // the client is the top of the stored window tree
            Fail();
        U32(); // first MDI child id: the existing client keeps its own
        ChildId = I32();
        HasChildId = true;
        EndObject();
        // The active viewer window; no window record comes before it that it could refer to.
        if (Pointer({}, Cls::Viewer) == Tag::Record)
            ActiveEntry = Viewer();
        EndObject();
    }

    // A viewer window record; returns its index in Windows.
    std::size_t Viewer()
    {
        WorkspaceWindowStruct w;
        BeginObject(Cls::Viewer);
        U32(); // TMDIChild version
        // A frame or window section marked as stored earlier leaves the window without a
        // parent, so it could never be placed.
        if (U8() != kBaseHere)
            Fail();
        Objects.push_back(Cls::None);
        const std::uint32_t frameVersion = U32();
        if (U8() != kBaseHere)
            Fail();
        Objects.push_back(Cls::None);
        const std::size_t entry = WindowSection(w);
        if (!(w.Flags & kWfMainWindow)) {
            if (Pointer({}, Cls::None) != Tag::Null) // client window: viewers have none
                Fail();
            w.KeyboardHandling = U32() != 0;
            if (U8() != 0) // a menu descriptor: never written by the program
                Fail();
            ModulePointer();
            w.Icon = IntResource();
            if (frameVersion > 1) {
                ModulePointer();
                w.SmallIcon = IntResource();
            }
            ModulePointer(); // merge module
            w.MinimisedX = I32();
            w.MinimisedY = I32();
        }
        w.Param.Bin = U32();
        w.Param.HBin = U32();
        w.Param.Scale = U32();
        w.Param.CenterPos = U32();
        w.Param.Event = U32();
        w.Param.EventMask = U32();
        w.Param.Width = I32();
        w.Param.Row = I32();
        w.Param.Color = U32();
        w.Channel = I32();
        w.Unit = I32();
        EndObject();
        Windows[entry].Window = std::move(w);
        Windows[entry].Complete = true;
        return entry;
    }

    // The window section of a viewer window; returns the window's place in the client's
    // child list, which it takes as soon as its parent is read.
    std::size_t WindowSection(WorkspaceWindowStruct &w)
    {
        const std::uint32_t version = U32();
        // A viewer window is always the client's child, never the top of a stored tree.
        if (U32() & kSectionTop)
            Fail();
        // Sections of version 1 keep the child and sibling lists differently; the program
        // never writes them and they are not read.
        if (version <= 1)
            Fail();
        ModulePointer();
        if (U32() == kNamedResource) {
            w.Title = String();
        } else if (U32() != 0) { // an integer id 0 is a window without a title
            Fail();
        }
        w.Flags = U32();
        if (!(w.Flags & kWfFromResource)) {
            w.Style = U32();
            w.ExStyle = U32();
            w.X = I32();
            w.Y = I32();
            w.W = I32();
            w.H = I32();
            w.CreateParam = U32();
        }
        w.Id = U32();
        w.Menu = IntResource();
        w.Accelerators = IntResource();
        w.ZOrder = U16();
        if (Pointer({Cls::Client}, Cls::None) != Tag::Ref)
            Fail();
        const std::size_t entry = Windows.size();
        Windows.emplace_back();
        const bool saved = SiblingFlag;
        SiblingFlag = true;
        if (Pointer({}, Cls::None) != Tag::Null) // child list: viewer windows have no children
            Fail();
        SiblingFlag = saved;
        if (SiblingFlag) {
            SiblingFlag = false;
            const std::uint32_t count = U32();
            if (count > Left()) // every sibling takes at least one byte
                Fail();
            // Each sibling record appends itself to the client's child list; a null or a
            // reference to a window read before adds nothing.
            for (std::uint32_t k = 0; k < count; ++k)
                if (Pointer({Cls::Viewer}, Cls::Viewer) == Tag::Record)
                    Viewer();
            SiblingFlag = true;
        }
        // A viewer window owns its scroller: it must be a record of its own.
        if (Pointer({}, Cls::Scroller) != Tag::Record)
            Fail();
        BeginObject(Cls::Scroller);
        ScrollerStruct &s = w.Scroller;
        for (std::int32_t *v :
            {&s.XPos, &s.YPos, &s.XUnit, &s.YUnit, &s.XRange, &s.YRange, &s.XLine, &s.YLine, &s.XPage, &s.YPage})
            *v = I32();
        for (std::int32_t *v : {&s.AutoMode, &s.TrackMode, &s.AutoOrg, &s.HasHScrollBar, &s.HasVScrollBar})
            *v = Flag();
        EndObject();
        ModulePointer(); // cursor module
        w.Cursor = IntResource();
        w.BkgndColor = U32();
        return entry;
    }

    std::span<const unsigned char> In;
    std::size_t Pos = 0;
    int Depth = 0;
    bool SiblingFlag = true;
    // Every object record and every virtual-base section takes the next number; only
    // records can be referred to (Cls::None marks a virtual-base section).
    std::vector<Cls> Objects;
    std::vector<Entry> Windows;
    std::optional<std::size_t> ActiveEntry;
    std::int32_t ChildId = 0;
    bool HasChildId = false;
};

} // namespace

bool WorkspaceWindowStruct::operator==(const WorkspaceWindowStruct &o) const
{
    auto fields = [](const WorkspaceWindowStruct &w) {
        return std::tie(w.Title, w.Flags, w.Style, w.ExStyle, w.X, w.Y, w.W, w.H, w.CreateParam, w.Id, w.Menu,
            w.Accelerators, w.ZOrder, w.Scroller, w.Cursor, w.BkgndColor, w.KeyboardHandling, w.Icon, w.SmallIcon,
            w.MinimisedX, w.MinimisedY, w.Channel, w.Unit);
    };
    return fields(*this) == fields(o) && std::memcmp(&Param, &o.Param, sizeof Param) == 0;
}

void SetViewerPlatformFields(WorkspaceWindowStruct &w, ShowState state, bool painted, bool visible)
{
    w.Style = kViewerStyle & ~kStyleScreenBits;
    if (visible)
        w.Style |= kStyleVisible;
    if (state == ShowState::Minimised)
        w.Style |= kStyleMinimised;
    else if (state == ShowState::Maximised)
        w.Style |= kStyleMaximised;
    w.ExStyle = kViewerExStyle;
    w.Flags = kViewerFlags | (painted ? kWfPainted : 0);
    w.CreateParam = 0;
    w.Menu = 0;
    w.Accelerators = kViewerAccelerators;
    w.Cursor = 0;
    w.BkgndColor = kNoBackground;
    w.KeyboardHandling = false;
    w.Icon = kViewerIcon;
    w.SmallIcon = kDefaultSmallIcon;
}

ShowState StateOf(const WorkspaceWindowStruct &w)
{
    if (w.Style & kStyleMinimised)
        return ShowState::Minimised;
    if (w.Style & kStyleMaximised)
        return ShowState::Maximised;
    return ShowState::Normal;
}

std::vector<unsigned char> WriteWorkspaceStream(const WorkspaceStruct &ws)
{
    return Writer(ws).Run();
}

std::vector<unsigned char> WriteWorkspaceFile(const WorkspaceStruct &ws, std::string_view extension)
{
    std::vector<unsigned char> out = Writer(ws).Run();
    if (extension.empty())
        return out;
    out.insert(out.end(), kExtensionTag.begin(), kExtensionTag.end());
    const auto n = static_cast<std::uint32_t>(extension.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(n >> (8 * i)));
    out.insert(out.end(), extension.begin(), extension.end());
    return out;
}

WorkspaceReadResult ReadWorkspaceStream(std::span<const unsigned char> bytes)
{
    return Reader(bytes).Run();
}

std::vector<std::size_t> CreationOrder(const WorkspaceStruct &ws)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < ws.Windows.size(); ++i)
        if (ws.Windows[i].Flags & kWfAutoCreate)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return ws.Windows[a].ZOrder < ws.Windows[b].ZOrder; });
    return order;
}

} // namespace workspace
