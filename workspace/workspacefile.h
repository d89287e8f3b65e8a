#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "displaystruct.h"

// The workspace file: the arrangement of the viewer windows as the persistent object
// stream of the original Windows program, byte for byte, so that files move both ways.
// This module knows the stream and a plain description of the windows; the shell maps its
// own windows to and from that description.
namespace workspace {

// Bits of the platform window's flag word that the program relies on.
inline constexpr std::uint32_t kWfAutoCreate = 0x2; // created together with its parent
inline constexpr std::uint32_t kWfFromResource = 0x4; // made from a dialog resource: no attribute block
inline constexpr std::uint32_t kWfMainWindow = 0x10; // main window: no frame fields
inline constexpr std::uint32_t kWfStreamTop = 0x40; // top of the stored window tree
inline constexpr std::uint32_t kWfPainted = 0x10000; // the viewer window's update flag
// What every viewer window on screen carries.
inline constexpr std::uint32_t kViewerFlags = 0x800 | 0x20 | kWfAutoCreate;

// Style bits that describe the window on screen rather than its attributes.
inline constexpr std::uint32_t kStyleMinimised = 0x20000000;
inline constexpr std::uint32_t kStyleVisible = 0x10000000;
inline constexpr std::uint32_t kStyleDisabled = 0x08000000;
inline constexpr std::uint32_t kStyleMaximised = 0x01000000;
inline constexpr std::uint32_t kStyleScreenBits = 0x39000000;
// The MDI child style with both scroll bars.
inline constexpr std::uint32_t kViewerStyle = 0x56CF0000 | 0x00300000;
inline constexpr std::uint32_t kViewerExStyle = 0x40;
inline constexpr std::uint32_t kViewerAccelerators = 2;
inline constexpr std::uint32_t kViewerIcon = 1;
inline constexpr std::uint32_t kDefaultSmallIcon = 32001;
inline constexpr std::uint32_t kNoBackground = 0xFF000000;
inline constexpr std::uint32_t kFirstChildId = 32001;

// One viewer window as the file holds it. SetViewerPlatformFields fills the fields that the
// platform owns; the shell supplies the rest.
struct WorkspaceWindowStruct {
    std::string Title; // code page 932 bytes (Utf8ToCp932 / Cp932ToUtf8)
    std::uint32_t Flags = 0; // the platform window's flag word, kWf...
    std::uint32_t Style = 0; // absent from the file, and 0, when Flags has kWfFromResource
    std::uint32_t ExStyle = 0;
    std::int32_t X = 0, Y = 0, W = 0, H = 0; // normal position and size in the MDI area
    std::uint32_t CreateParam = 0;
    std::uint32_t Id = 0; // the window's number
    std::uint32_t Menu = 0; // integer resource ids
    std::uint32_t Accelerators = 0;
    std::uint16_t ZOrder = 0; // 1 bottom-most .. top-most; 0 not on screen
    ScrollerStruct Scroller;
    std::uint32_t Cursor = 0;
    std::uint32_t BkgndColor = 0;
    // Frame fields; absent from the file, and 0, when Flags has kWfMainWindow.
    bool KeyboardHandling = false;
    std::uint32_t Icon = 0;
    std::uint32_t SmallIcon = 0;
    std::int32_t MinimisedX = 0, MinimisedY = 0; // where the icon lies when minimised
    DisplayStruct Param {};
    std::int32_t Channel = 0;
    std::int32_t Unit = 0;

    bool operator==(const WorkspaceWindowStruct &other) const;
};

struct WorkspaceStruct {
    // In the MDI client's child order. A file read back holds them beginning with the
    // window that was active, followed by the others in the order that followed it.
    std::vector<WorkspaceWindowStruct> Windows;
    // Index into Windows. When writing with windows but none active, the top-most (highest
    // ZOrder) is stored as active: the file has no other place for the windows.
    std::optional<std::size_t> Active;
    std::int32_t iChildId = 0; // number of the next new viewer window

    bool operator==(const WorkspaceStruct &) const = default;
};

enum class ShowState { Normal, Minimised, Maximised };

// Fills the platform fields of a viewer window with the values the original program
// writes: style (with the visible, minimised and maximised bits), extended style, flag word
// (with kWfPainted once painted), creation parameter, menu, accelerators, cursor,
// background, keyboard handling, icon and small icon.
void SetViewerPlatformFields(WorkspaceWindowStruct &w, ShowState state, bool painted, bool visible = true);
// The state that the style bits give; minimised wins over maximised.
ShowState StateOf(const WorkspaceWindowStruct &w);

// The whole file.
std::vector<unsigned char> WriteWorkspaceStream(const WorkspaceStruct &ws);

// What this program keeps beyond the original's windows follows the object stream as one
// chunk: this tag, the text's length (4 bytes, little-endian), then that many bytes of UTF-8
// (JSON). The original program stops reading at the end of the stream and never sees it.
inline constexpr std::string_view kExtensionTag = "RSCPEXT1";

// The stream followed by a chunk holding `extension`. An empty text writes no chunk: the
// bytes are those of WriteWorkspaceStream.
std::vector<unsigned char> WriteWorkspaceFile(const WorkspaceStruct &ws, std::string_view extension);

enum class ReadOutcome {
    Ok,
    ReadError, // any damage; Message is kReadErrorText
    UnregisteredClass, // Message is "Attempt to stream unregistered type '<name>'"
};

inline constexpr char kReadErrorText[] = "Error reading workspace file.";

struct WorkspaceReadResult {
    ReadOutcome Outcome = ReadOutcome::ReadError;
    std::string Message; // UTF-8; empty when Ok
    std::string ClassName; // the unregistered class name as stored (code page 932)
    // The windows whose records were read completely, in the order of the file (which is the
    // client's child order); Active only if the active window was among them. No window at
    // all after an unregistered class.
    WorkspaceStruct Workspace;
    bool HasChildId = false; // the stored counter was read (Workspace.iChildId)
    // The extension chunk's text; empty when there is none, when it is damaged, or when the
    // stream could not be read to its end.
    std::string Extension;
    // What is wrong with the bytes after a stream read to its end (an unknown tag, a length
    // past the end, text that is not UTF-8, bytes after the chunk); empty when they are fine.
    // The windows of the stream are there all the same.
    std::string ExtensionProblem;
};

// Reads a whole file, the extension chunk too. Memory and time grow only with its size; whatever it holds, the only
// exception is std::bad_alloc.
WorkspaceReadResult ReadWorkspaceStream(std::span<const unsigned char> bytes);

// The windows to create (those with kWfAutoCreate), from the bottom of the stack to the top:
// by ZOrder, file order among equals. Raising them in this order puts the highest ZOrder on
// top. Create them in the order of Windows, the client's child order, which a later save
// writes again.
std::vector<std::size_t> CreationOrder(const WorkspaceStruct &ws);

} // namespace workspace
