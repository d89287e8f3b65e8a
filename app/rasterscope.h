#pragma once

// The refresh timer of the MDI client.
inline constexpr int kRefreshTimerId = 0;
inline constexpr int kRefreshPeriodMs = 2000;
// The periods --refresh-ms takes: faster would leave the event loop little else to do, slower
// would hardly be live.
inline constexpr int kMinRefreshPeriodMs = 100;
inline constexpr int kMaxRefreshPeriodMs = 10000;
