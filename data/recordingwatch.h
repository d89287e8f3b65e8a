#pragma once

#include <cstdint>
#include <string>

class TPlxData;

// What a live view says of the recording its store follows, looked at after each read: waiting
// while the file cannot be opened yet (not there, empty, its header not whole), refused once a
// whole header is no PLX recording's, and stopped once it has not grown for a while, until it
// grows again. A refusal is new once per file and state: a view shows one message for it.
class TRecordingWatch
{
public:
    enum class State { Quiet, Waiting, Refused, Stopped };
    static constexpr std::uint64_t kStoppedAfterMs = 10000;

    // `nowMs` on a steady clock.
    State Look(const TPlxData &store, std::uint64_t nowMs);
    // Forgets the file looked at: a file opened again is refused again with a message.
    void Forget() { File.clear(); }
    // The latest Look found a refusal the one before had not.
    bool NewRefusal() const { return Fresh; }

private:
    std::string File;
    State Latest = State::Quiet;
    bool Fresh = false;
    bool Open = false;
    std::uint64_t Length = 0;
    std::uint64_t Generation = 0;
    std::uint64_t GrewAt = 0;
};
