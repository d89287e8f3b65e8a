// The ZeroMQ publisher on 127.0.0.1 with good and bad clients: a good subscriber gets every
// message while others connect and go by the thousand, one never reads, requests are malformed;
// the state is the last message of each topic; a token keeps out whoever lacks it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "servehub.h"
#include "zmqsink.h"

namespace {

using namespace std::chrono_literals;

// The "*" lets the system choose free ports, so parallel runs do not collide. The real addresses
// must be asked of the sink after it has started.
ZmqOptions Local()
{
    ZmqOptions o;
    o.Endpoint = "tcp://127.0.0.1:*";
    o.StateEndpoint = "tcp://127.0.0.1:*";
    o.Program = "zmqsink_test";
    return o;
}

// The hub with the sink on it, as plxserve makes them.
struct TServed {
    // The state callback holds `this`, so the object must stay where it was built. The plain
    // pointer is taken before the hub becomes the sink's owner; if the start fails it stays null,
    // which the tests check first.
    explicit TServed(const ZmqOptions &o)
    {
        std::string error;
        auto sink = TZmqSink::Start(
            o, [this] { return Hub.State(); }, error);
        EXPECT_TRUE(sink) << error;
        if (!sink)
            return;
        Sink = sink.get();
        Hub.Add(std::move(sink));
    }
    TServeHub Hub;
    TZmqSink *Sink = nullptr;
};

// Makes one request on a socket of its own, because a request socket left without a reply cannot
// send again. An empty result means that no answer came within two seconds.
std::vector<std::string> Ask(
    zmq::context_t &ctx, const std::string &endpoint, std::vector<std::string> frames, const std::string &token = {})
{
    zmq::socket_t req(ctx, zmq::socket_type::req);
    // Without this, closing the context could wait for a request that a refusing server never
    // takes.
    req.set(zmq::sockopt::linger, 0);
    if (!token.empty()) {
        req.set(zmq::sockopt::plain_username, "rasterscope");
        req.set(zmq::sockopt::plain_password, token);
    }
    req.connect(endpoint);
    std::vector<zmq::message_t> out;
    for (const std::string &f : frames)
        out.emplace_back(f);
    zmq::send_multipart(req, out);
    std::vector<std::string> answer;
    zmq::pollitem_t item {req.handle(), 0, ZMQ_POLLIN, 0};
    if (zmq::poll(&item, 1, 2000ms) <= 0)
        return answer;
    std::vector<zmq::message_t> in;
    (void)zmq::recv_multipart(req, std::back_inserter(in));
    for (const zmq::message_t &m : in)
        answer.push_back(m.to_string());
    return answer;
}

// Sends probes until the subscriber hears one: from then on it hears every message.
void Join(TServeHub &hub, zmq::socket_t &sub)
{
    for (int i = 0; i < 400; ++i) {
        hub.Send("probe", "{}");
        zmq::pollitem_t item {sub.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, 10ms) > 0) {
            std::vector<zmq::message_t> in;
            // Empties the queue of probes that have already arrived.
            while (zmq::recv_multipart(sub, std::back_inserter(in), zmq::recv_flags::dontwait))
                in.clear();
            return;
        }
    }
    FAIL() << "the subscriber never joined";
}

} // namespace

TEST(ZmqSink, AGoodSubscriberGetsEveryMessageWhileBadClientsComeAndGo)
{
    TServed served(Local());
    ASSERT_TRUE(served.Sink);
    const std::string endpoint = served.Sink->Endpoint();
    ASSERT_TRUE(endpoint.starts_with("tcp://127.0.0.1:")) << endpoint;
    EXPECT_NE(endpoint, "tcp://127.0.0.1:*");
    zmq::context_t ctx;
    zmq::socket_t good(ctx, zmq::socket_type::sub);
    good.set(zmq::sockopt::subscribe, "");
    good.connect(endpoint);
    zmq::socket_t stuck(ctx, zmq::socket_type::sub); // never reads
    // Tiny receive limits on this side make the backlog build up soon at the publisher.
    stuck.set(zmq::sockopt::rcvhwm, 1);
    stuck.set(zmq::sockopt::rcvbuf, 4096);
    stuck.set(zmq::sockopt::subscribe, "");
    stuck.connect(endpoint);
    Join(served.Hub, good);

    std::atomic<bool> done {false};
    std::vector<int> heard;
    std::thread reader([&] {
        // Ends when sending is over and either all 3000 have arrived or 200 ms pass in silence.
        // Without the second way out, one lost message would hang the thread.
        while (!done || heard.size() < 3000) {
            zmq::pollitem_t item {good.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, 200ms) <= 0) {
                if (done)
                    break;
                continue;
            }
            std::vector<zmq::message_t> in;
            if (!zmq::recv_multipart(good, std::back_inserter(in)) || in.size() != 2)
                continue;
            if (in[0].to_string_view() == "units")
                heard.push_back(std::stoi(in[1].to_string()));
        }
    });
    // Opens and drops 1000 subscriber sockets, turn by turn at the publishing endpoint and at the
    // state endpoint, where a subscriber is the wrong kind of client.
    std::thread churn([&] {
        zmq::context_t other;
        for (int i = 0; i < 1000; ++i) {
            zmq::socket_t s(other, zmq::socket_type::sub);
            s.set(zmq::sockopt::linger, 0);
            s.set(zmq::sockopt::subscribe, "");
            s.connect(i % 2 ? endpoint : served.Sink->StateEndpoint());
        }
    });
    // 3000 messages of 10 kB, in bursts of 20 every 10 ms: more often than refreshes come, and
    // far more than the stuck subscriber's queues and its connection hold.
    const std::string padding(10000, ' ');
    // About 30 MB in 150 bursts, with pauses that add up to at least 1.5 seconds.
    for (int i = 0; i < 3000; ++i) {
        served.Hub.Send("units", std::to_string(i) + padding);
        if (i % 20 == 19)
            std::this_thread::sleep_for(10ms);
    }
    // The order matters: `done` is set only after the last message is sent, and `heard` is read
    // only after its thread has ended.
    churn.join();
    done = true;
    reader.join();
    ASSERT_EQ(heard.size(), 3000u);
    int stuckHeard = 0;
    for (std::vector<zmq::message_t> in; zmq::recv_multipart(stuck, std::back_inserter(in), zmq::recv_flags::dontwait);
         in.clear())
        stuckHeard += in.front().to_string_view() == "units" ? 1 : 0;
    // Guards the test itself: had the stuck client received everything, the run would not show
    // that a full queue leaves the good one unharmed.
    EXPECT_LT(stuckHeard, 3000) << "the stuck subscriber missed none: its queue never filled";
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(heard[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(served.Sink->Failed(), 0u);
}

TEST(ZmqSink, TheStateIsTheLastMessageOfEachTopicAndOtherRequestsAreRefused)
{
    TServed served(Local());
    ASSERT_TRUE(served.Sink);
    zmq::context_t ctx;
    const std::string at = served.Sink->StateEndpoint();
    // Before anything is sent, the answer is the word "state" alone, with no topics after it.
    EXPECT_EQ(Ask(ctx, at, {"state"}), (std::vector<std::string> {"state"}));
    served.Hub.Send("units", "{\"seq\":1}");
    served.Hub.Send("analysis.1", "{\"seq\":2}");
    served.Hub.Send("units", "{\"seq\":3}");
    served.Hub.Send("decision", "{\"seq\":4}");
    // Topic and message alternate, in order of topic and not of sending. "units" shows only its
    // newer message.
    const std::vector<std::string> state {
        "state", "analysis.1", "{\"seq\":2}", "decision", "{\"seq\":4}", "units", "{\"seq\":3}"};
    EXPECT_EQ(Ask(ctx, at, {"state"}), state);
    served.Hub.Forget("analysis.1");
    EXPECT_EQ(Ask(ctx, at, {"state"}),
        (std::vector<std::string> {"state", "decision", "{\"seq\":4}", "units", "{\"seq\":3}"}));
    // The wrong case, an extra frame, an empty frame and an overlong word each get an answer that
    // begins with "error".
    for (const std::vector<std::string> &bad :
        {std::vector<std::string> {"State"}, {"state", "more"}, {""}, {std::string(1000, 's')}})
        EXPECT_EQ(Ask(ctx, at, bad).front(), "error") << bad.front();
    // Longer than a request may be: the client is dropped unanswered, the next is answered.
    EXPECT_TRUE(Ask(ctx, at, {std::string(100000, 's')}).empty());
    // One leading frame and two for each of the two topics left: the server still works after
    // dropping a client.
    EXPECT_EQ(Ask(ctx, at, {"state"}).size(), 5u);
}

TEST(ZmqSink, ATokenKeepsOutWhoeverLacksIt)
{
    ZmqOptions o = Local();
    o.Token = "the-right-token";
    TServed served(o);
    ASSERT_TRUE(served.Sink);
    zmq::context_t ctx;
    const std::string at = served.Sink->StateEndpoint();
    served.Hub.Send("units", "{}");
    EXPECT_TRUE(Ask(ctx, at, {"state"}).empty());
    EXPECT_TRUE(Ask(ctx, at, {"state"}, "the-wrong-token").empty());
    EXPECT_EQ(Ask(ctx, at, {"state"}, "the-right-token"), (std::vector<std::string> {"state", "units", "{}"}));

    // Keeps sending for up to 100 tries of 10 ms, since a subscriber that is let in still needs
    // time to join. Silence for the whole second counts as being kept out.
    const auto hears = [&](const std::string &token) {
        zmq::socket_t sub(ctx, zmq::socket_type::sub);
        sub.set(zmq::sockopt::linger, 0);
        if (!token.empty()) {
            sub.set(zmq::sockopt::plain_username, "rasterscope");
            sub.set(zmq::sockopt::plain_password, token);
        }
        sub.set(zmq::sockopt::subscribe, "");
        sub.connect(served.Sink->Endpoint());
        for (int i = 0; i < 100; ++i) {
            served.Hub.Send("units", "{}");
            zmq::pollitem_t item {sub.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, 10ms) > 0)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(hears(""));
    EXPECT_FALSE(hears("the-wrong-token"));
    EXPECT_TRUE(hears("the-right-token"));
}

TEST(ZmqSink, AnEndpointThatCannotBeBoundIsSaidSo)
{
    TServed first(Local());
    ASSERT_TRUE(first.Sink);
    ZmqOptions o = Local();
    // This is the first sink's real address with its chosen port, so it is already taken.
    o.Endpoint = first.Sink->Endpoint();
    std::string error;
    EXPECT_FALSE(TZmqSink::Start(
        o, [] { return std::vector<TServeHub::Message> {}; }, error));
    // Only the beginning is compared, with the endpoint named in it; the reason after the colon is
    // left open.
    EXPECT_EQ(error.rfind("cannot listen on " + o.Endpoint + ": ", 0), 0u) << error;
}
