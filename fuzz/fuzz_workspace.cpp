// Feeds the workspace reader arbitrary bytes, or a file of the writer's damaged by edits that
// the input chooses. Whatever it reads successfully must survive writing and reading again
// unchanged, and its titles must survive the shell's conversion to UTF-8 and back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "cp932.h"
#include "workspacefile.h"

namespace {

// Takes bytes from the front of the input; zeros once it is used up.
struct Input {
    const std::uint8_t *p;
    std::size_t n;
    std::uint32_t Take(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes && n > 0; ++i, ++p, --n)
            v |= static_cast<std::uint32_t>(*p) << (8 * i);
        return v;
    }
};

// A workspace of up to four windows whose fields come from the input.
workspace::WorkspaceStruct Make(Input &in)
{
    workspace::WorkspaceStruct ws;
    const std::uint32_t windows = in.Take(1) % 5;
    for (std::uint32_t i = 0; i < windows; ++i) {
        workspace::WorkspaceWindowStruct w;
        const std::uint32_t titleLength = in.Take(1) % 12;
        for (std::uint32_t k = 0; k < titleLength; ++k)
            w.Title.push_back(static_cast<char>(in.Take(1)));
        w.X = static_cast<std::int32_t>(in.Take(2));
        w.ZOrder = static_cast<std::uint16_t>(in.Take(1));
        w.Channel = static_cast<std::int32_t>(in.Take(1));
        const std::uint32_t state = in.Take(1);
        workspace::SetViewerPlatformFields(w, static_cast<workspace::ShowState>(state % 3), state & 4);
        w.Flags |= in.Take(1) & (workspace::kWfFromResource | workspace::kWfMainWindow);
        ws.Windows.push_back(w);
    }
    if (windows > 0)
        ws.Active = in.Take(1) % (windows + 1);
    ws.iChildId = static_cast<std::int32_t>(in.Take(4));
    return ws;
}

void Check(std::span<const std::uint8_t> bytes)
{
    const workspace::WorkspaceReadResult r = workspace::ReadWorkspaceStream(bytes);
    (void)workspace::CreationOrder(r.Workspace);
    if (r.Workspace.Active && *r.Workspace.Active >= r.Workspace.Windows.size())
        __builtin_trap();
    if (r.Outcome != workspace::ReadOutcome::Ok) {
        if (r.Message.empty())
            __builtin_trap();
        return;
    }
    const std::vector<unsigned char> again = workspace::WriteWorkspaceStream(r.Workspace);
    const workspace::WorkspaceReadResult r2 = workspace::ReadWorkspaceStream(again);
    if (r2.Outcome != workspace::ReadOutcome::Ok || !(r2.Workspace == r.Workspace))
        __builtin_trap();
    if (workspace::WriteWorkspaceStream(r2.Workspace) != again)
        __builtin_trap();
    for (const workspace::WorkspaceWindowStruct &w : r.Workspace.Windows) {
        const std::string text = workspace::Cp932ToUtf8(w.Title);
        if (workspace::Cp932ToUtf8(workspace::Utf8ToCp932(text)) != text)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        Check({data + 1, size - 1});
        return 0;
    }
    // A good file, then edits: each sets one byte at a position, or cuts the file there.
    Input in {data + 1, size - 1};
    std::vector<unsigned char> file = workspace::WriteWorkspaceStream(Make(in));
    while (in.n >= 3 && !file.empty()) {
        const std::size_t at = in.Take(2) % file.size();
        const std::uint32_t value = in.Take(1);
        if (value == 0xFF && in.n > 0 && (in.Take(1) & 1))
            file.resize(at);
        else
            file[at] = static_cast<unsigned char>(value);
    }
    Check(file);
    return 0;
}
