#pragma once

// Command ids of rasterscope's menus and keys; the workspace file and the key tables
// refer to them, so they keep the values the program has always had.
enum RasterscopeCommand : int {
    CM_OPENFILE = 101,
    CM_PRINTSETUP = 103,
    CM_PRINT = 104,
    CM_CHANGEPARAM = 201,
    CM_SETCHANNEL = 202,
    CM_SETUNIT = 203,
    CM_SETTITLE = 204,
    CM_CLEAR = 205,
    CM_CLEARALL = 206,
    CM_GETSTATUS = 207,
    CM_RETRIEVEWORKSPACE = 303,
    CM_SAVEWORKSPACE = 304,
    CM_APPLYTOALL = 801,
    CM_HELPCONTENTS = 901,
    CM_HELPUSING = 902,
    CM_ABOUT = 903,
    CM_UNIT0 = 1000,
    CM_EXIT = 24310,
    CM_EDITCOPY = 24323,
    CM_CASCADECHILDREN = 24361,
    CM_TILECHILDREN = 24362,
    CM_TILECHILDRENHORIZ = 24363,
    CM_ARRANGEICONS = 24364,
    CM_CLOSECHILDREN = 24365,
    CM_CREATECHILD = 24366,
};

// The refresh timer of the MDI client.
inline constexpr int kRefreshTimerId = 0;
inline constexpr int kRefreshPeriodMs = 2000;
