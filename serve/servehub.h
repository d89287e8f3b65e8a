#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "servesink.h"

// Every message of the served session goes to each sink (the ZeroMQ publisher, the web page),
// and the last message of every topic is kept for a client that joins late. Send, Add and Forget
// are called on the session's thread; State may be called from any thread (a listener's own).
class TServeHub : public TServeSink
{
public:
    // A message of one topic, as sent last.
    using Message = std::pair<std::string, std::shared_ptr<const std::string>>;

    void Add(std::unique_ptr<TServeSink> sink);
    void Send(std::string_view topic, const std::string &json) override;
    // The topic's item is gone: a late joiner no longer hears of it.
    void Forget(std::string_view topic);
    // The last message of every topic, by topic.
    std::vector<Message> State() const;

private:
    std::vector<std::unique_ptr<TServeSink>> Sinks;
    mutable std::mutex Guard; // Last, for State on a listener's thread
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> Last;
};
