#pragma once

#include <string>
#include <vector>

#include "displaystruct.h"

// What plxpeth needs of a workspace file: its windows' settings, and the whole as JSON.
struct WorkspaceWindow {
    std::string Title; // UTF-8
    DisplayStruct Param {};
    int Channel = 0;
    int Unit = 0;
};

bool ReadWorkspaceWindows(const std::string &path, std::vector<WorkspaceWindow> &windows, std::string &error);
bool DumpWorkspaceJson(const std::string &path, std::string &json, std::string &error);

// A file name for a window's output, from its title: path separators, control characters
// and a leading dot replaced, never empty, unique among `used` (which it extends).
std::string SafeFileName(
    const std::string &title, std::size_t index, const std::string &extension, std::vector<std::string> &used);
