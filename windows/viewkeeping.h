#pragma once

#include <QMdiSubWindow>
#include <QRect>
#include <algorithm>
#include <cstdint>

#include "picturewindow.h"

// What every kind of view does with a place kept in a workspace file.
namespace ViewKeeping {

// The largest width and height a window takes from a workspace file: that of a picture.
inline constexpr int kLargestWindow = kLargestPicture;
// The farthest a kept place reaches from the area's corner.
inline constexpr int kFarthestPlace = 1 << 15;

// A window's place and size as a file keeps them, within what a screen can hold: a damaged or
// hand-made file may hold any 32-bit numbers, which Qt would add up past the integer's range.
inline QRect FromFile(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return {std::clamp<std::int32_t>(x, -kFarthestPlace, kFarthestPlace),
        std::clamp<std::int32_t>(y, -kFarthestPlace, kFarthestPlace), std::clamp<std::int32_t>(w, 0, kLargestWindow),
        std::clamp<std::int32_t>(h, 0, kLargestWindow)};
}

// Shown minimised, maximised or normal, as the workspace keeps every kind of window.
template<class State>
void ShowAs(QMdiSubWindow *w, State state)
{
    switch (state) {
    case State::Minimised:
        w->showMinimized();
        break;
    case State::Maximised:
        w->showMaximized();
        break;
    case State::Normal:
        w->showNormal();
        break;
    }
}

} // namespace ViewKeeping
