#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plexon.h"
#include "unitindex.h"

class TPlxData;
class TUnitOverview;

// A recording and its analysis as an NWB 2.6.0 file: the units' spike times, the strobed events,
// the trials of the conditions and the unit table's responses and PETHs, as plxpeth gives them.
namespace nwb {

struct Subject {
    std::string Id, Species, Sex, Age;
    bool Empty() const { return Id.empty() && Species.empty() && Sex.empty() && Age.empty(); }
    // DANDI asks for all four.
    bool Complete() const { return !Id.empty() && !Species.empty() && !Sex.empty() && !Age.empty(); }
};

struct Metadata {
    std::string SessionId, SessionDescription, Institution, Lab;
    std::vector<std::string> Experimenters;
    Subject Who;
    std::optional<int> OffsetMinutes; // the header's time zone east of UTC; none: the machine's
    // Fixed by a caller that compares two files; empty: a fresh UUID, and now.
    std::string Identifier, CreateDate;
};

// What is wrong with a value, in a few words, or empty: an age that is not an ISO 8601 duration
// ("P90D"), a sex other than M, F, U or O, a session id with "/", a time zone not "+HH:MM".
std::string AgeProblem(const std::string &age);
std::string SexProblem(const std::string &sex);
std::string SessionIdProblem(const std::string &id);
std::string TimezoneProblem(const std::string &zone, std::optional<int> &minutes);
// The four subject fields DANDI needs, as a note for standard error.
extern const char *const kDandiNote;

// The header's date as NWB's session start, "YYYY-MM-DDTHH:MM:SS+HH:MM", in the zone given or
// the machine's; a date that is no date gives 1970-01-01T00:00:00 and sets `invalid`.
std::string SessionStart(const PL_FileHeader &h, std::optional<int> offsetMinutes, bool &invalid);
// The header of a recording, or none when it cannot be read.
std::optional<PL_FileHeader> ReadHeader(const std::string &path);

// Every spike by unit and every strobed event among the records a store has read, taken as the
// store reads them (Take after each Update), so that a store that keeps only its newest records
// still gives them all. Four bytes a spike.
class TRecordsTaken
{
public:
    explicit TRecordsTaken(const TPlxData &store);
    // Takes only the first `records` stored records; the default takes all.
    void SetRecordLimit(std::uint32_t records) { Limit = records; }
    void Take();

    struct Unit {
        UnitKey Key;
        std::vector<std::uint32_t> Ticks; // in store order
    };
    struct Strobe {
        std::uint32_t Index; // running number of the record
        std::uint32_t Tick;
        std::int32_t Value; // sign-extended, as the conditions compare it
    };
    // By channel, then unit.
    std::vector<const Unit *> Units() const;
    const std::vector<Strobe> &Strobes() const { return Events; }
    std::uint32_t TotalRead() const { return Counted; }
    // The ticks of the first and the last record taken, none before one.
    std::optional<std::uint32_t> FirstTick() const { return First; }
    std::optional<std::uint32_t> LastTick() const { return Last; }

private:
    const TPlxData *Store;
    std::vector<Unit> Found; // in the order met
    TUnitIndex Index;
    std::vector<Strobe> Events;
    std::uint32_t Limit = ~std::uint32_t {0};
    std::uint32_t Counted = 0;
    std::uint64_t Recording = 0;
    std::optional<std::uint32_t> First, Last;
};

// Writes the file at `path`: to a temporary name in its folder, renamed once whole, so that there
// is never half a file and nothing is left on failure (nwb::Error). `overview` has taken the same
// records; its conditions give the trials, responses and PETHs. The warnings are for the user.
void WriteNwb(const std::string &path, const Metadata &meta, const PL_FileHeader &header, std::uint32_t adFrequency,
    const TRecordsTaken &records, const TUnitOverview &overview, std::vector<std::string> &warnings);

} // namespace nwb
