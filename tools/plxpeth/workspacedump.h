#pragma once

#include <string>
#include <vector>

#include "displaystruct.h"
#include "numbers.h" // SafeFileName

// What plxpeth needs of a workspace file: its windows' settings, and the whole as JSON.
struct WorkspaceWindow {
    std::string Title; // UTF-8
    DisplayStruct Param {};
    int Channel = 0;
    int Unit = 0;
};

bool ReadWorkspaceWindows(const std::string &path, std::vector<WorkspaceWindow> &windows, std::string &error);
bool DumpWorkspaceJson(const std::string &path, std::string &json, std::string &error);
