#pragma once

#include <string>
#include <vector>

#include "analysisstate.h"
#include "displaystruct.h"
#include "numbers.h" // SafeFileName

// What plxpeth needs of a workspace file: its windows' settings, and the whole as JSON.
struct WorkspaceWindow {
    std::string Title; // UTF-8
    DisplayStruct Param {};
    int Channel = 0;
    int Unit = 0;
};

// A workspace's windows: the viewer windows of its stream, then the analysis windows of its
// extension. The viewer windows are there even when the extension is damaged or not ours.
struct WorkspaceWindows {
    std::vector<WorkspaceWindow> Viewers;
    AnalysisWindowsState Analysis;
    std::string ExtensionProblem; // why the analysis windows could not be read; empty when fine
};

bool ReadWorkspaceWindows(const std::string &path, WorkspaceWindows &windows, std::string &error);
// The JSON ends with "analysis_windows" and "analysis_window_counter" when the file has an
// extension, or with "extension_problem" when that cannot be read; else it is what it always was.
bool DumpWorkspaceJson(const std::string &path, std::string &json, std::string &error);
