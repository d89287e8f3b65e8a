#pragma once

#include <cstdint>

// What the refresh cycle tells of itself; this sink hears it and does nothing.
class TRefreshTraceSink
{
public:
    virtual ~TRefreshTraceSink() = default;
    // A refresh (tick or catch-up step) begins.
    virtual void Begin(bool /*step*/) { }
    // It ends: what it read, whether it repaints, and whether windows still wait for that.
    virtual void End(std::uint32_t /*records*/, std::uint32_t /*newestMs*/, bool /*repainted*/, bool /*pending*/) { }
    // The last window waiting for a repaint has repainted.
    virtual void RepaintDone() { }
    // A catch-up begins (true) or ends.
    virtual void CatchingUp(bool /*on*/) { }
};
