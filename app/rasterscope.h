#pragma once

// The refresh timer of the MDI client.
inline constexpr int kRefreshTimerId = 0;
inline constexpr int kRefreshPeriodMs = 2000;
