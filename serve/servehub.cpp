/*
 * Send keeps a copy of each message in Last under the lock, then hands it to the sinks in the
 * order they were added. Guard covers only Last, so a State call never waits for a sink.
 */
#include "servehub.h"

void TServeHub::Add(std::unique_ptr<TServeSink> sink)
{
    if (sink)
        Sinks.push_back(std::move(sink));
}

void TServeHub::Send(std::string_view topic, const std::string &json)
{
    {
        // Copied before locking. A text that State handed out stays valid after being replaced
        // here.
        auto kept = std::make_shared<const std::string>(json);
        const std::lock_guard<std::mutex> lock(Guard);
        const auto at = Last.find(topic);
        if (at != Last.end())
            at->second = std::move(kept);
        else
            Last.emplace(std::string(topic), std::move(kept));
    }
    for (const std::unique_ptr<TServeSink> &sink : Sinks)
        sink->Send(topic, json);
}

void TServeHub::Forget(std::string_view topic)
{
    const std::lock_guard<std::mutex> lock(Guard);
    const auto at = Last.find(topic);
    if (at != Last.end())
        Last.erase(at);
}

std::vector<TServeHub::Message> TServeHub::State() const
{
    const std::lock_guard<std::mutex> lock(Guard);
    return {Last.begin(), Last.end()};
}
