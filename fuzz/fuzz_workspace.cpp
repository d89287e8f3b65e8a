// Feeds the workspace reader arbitrary bytes, a file of the writer's with analysis windows
// damaged by edits that the input chooses, or a file whose extension text is the input. Whatever
// it reads successfully must survive writing and reading again unchanged, its titles must survive
// the shell's conversion to UTF-8 and back, and analysis windows read from the extension must
// survive their JSON and the chunk again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "analysisstate.h"
#include "cp932.h"
#include "fuzzinput.h"
#include "workspacefile.h"

namespace {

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

// Up to two analysis windows whose conditions and titles come from the input.
AnalysisWindowsState MakeAnalysis(Input &in)
{
    AnalysisWindowsState a;
    const std::uint32_t windows = in.Take(1) % 3;
    for (std::uint32_t i = 0; i < windows; ++i) {
        AnalysisWindowState w;
        const std::uint32_t titleLength = in.Take(1) % 8;
        for (std::uint32_t k = 0; k < titleLength; ++k)
            w.Title.push_back(static_cast<char>(0x20 + in.Take(1) % 0x5F));
        w.X = static_cast<std::int32_t>(in.Take(2));
        w.W = static_cast<std::int32_t>(in.Take(2));
        w.Stack = in.Take(1);
        const std::uint32_t conditions = 1 + in.Take(1) % 3;
        for (std::uint32_t k = 0; k < conditions; ++k)
            w.Settings.Conditions.push_back({in.Take(4), in.Take(1), "c", kConditionColors[k]});
        w.Settings.LastN = in.Take(1);
        w.CountFrom = in.Take(4);
        a.Windows.push_back(w);
    }
    a.NextNumber = windows + 1;
    return a;
}

// The analysis windows of an extension read: if they read, they write the same text again, and
// that text goes through the chunk unchanged.
void CheckExtension(const workspace::WorkspaceReadResult &r)
{
    if (!r.Extension.empty() && (r.Outcome != workspace::ReadOutcome::Ok || !r.ExtensionProblem.empty()))
        __builtin_trap();
    if (r.Extension.empty())
        return;
    AnalysisWindowsState state;
    std::string error;
    if (!AnalysisWindowsFromJson(r.Extension, state, error)) {
        if (error.empty())
            __builtin_trap();
        return;
    }
    const std::string text = AnalysisWindowsToJson(state);
    AnalysisWindowsState again;
    if (!AnalysisWindowsFromJson(text, again, error) || !(again == state) || AnalysisWindowsToJson(again) != text)
        __builtin_trap();
    const workspace::WorkspaceReadResult r2
        = workspace::ReadWorkspaceStream(workspace::WriteWorkspaceFile(r.Workspace, text));
    if (r2.Extension != text || !r2.ExtensionProblem.empty())
        __builtin_trap();
}

void Check(std::span<const std::uint8_t> bytes)
{
    const workspace::WorkspaceReadResult r = workspace::ReadWorkspaceStream(bytes);
    CheckExtension(r);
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
    Input in {data + 1, size - 1};
    const workspace::WorkspaceStruct ws = Make(in);
    if (data[0] & 2) {
        // The rest of the input as the extension's text: the JSON reader on anything.
        Check(workspace::WriteWorkspaceFile(ws, std::string(reinterpret_cast<const char *>(in.p), in.n)));
        return 0;
    }
    // A good file, then edits: each sets one byte at a position, or cuts the file there.
    std::vector<unsigned char> file = workspace::WriteWorkspaceFile(ws, AnalysisWindowsToJson(MakeAnalysis(in)));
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
