#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "countqueue.h"
#include "dataproc.h"
#include "sessionreport.h"

// A count afresh over the whole store of an engine with SetRecordLimit and Update (new settings,
// a new item), made a step at a time while the engine in use goes on being shown; swapped in
// whole once complete.
template<class Engine>
class TRecount
{
public:
    bool Running() const { return Next != nullptr; }
    Engine *Counting() const { return Next.get(); }
    std::uint32_t Counted() const { return Limit; }

    // Starts counting `engine` from the store's first record.
    void Start(std::unique_ptr<Engine> engine)
    {
        Next = std::move(engine);
        Limit = 0;
    }
    void Cancel() { Next.reset(); }

    // Counts on for about `ms`: the engine once complete (the count is then over), none while it
    // goes on; `failed` when the engine raised (reported already; the caller cancels).
    std::unique_ptr<Engine> Step(
        qint64 ms, std::uint32_t step, const TPlxData &store, TSessionReport &report, bool &failed)
    {
        failed = false;
        bool complete = false;
        const bool ok = report.Guard([&] {
            complete = CountInSteps(
                Limit, ms, step, [&store] { return store.GetTotalRead(); },
                [this](std::uint32_t records) {
                    Next->SetRecordLimit(records);
                    Next->Update();
                });
        });
        if (!ok) {
            failed = true;
            return nullptr;
        }
        if (!complete)
            return nullptr;
        return std::move(Next);
    }

private:
    std::unique_ptr<Engine> Next;
    std::uint32_t Limit = 0;
};
