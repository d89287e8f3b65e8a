// The page's server with no session: replays messages written to files (made from plxpeth's
// output) through the web sink, as a served session would send them. Standard input takes
// `send TOPIC FILE` (the file holds the whole message; its sent_ms is set to the wall clock) and
// `quit`; each send is answered on standard output with `sent TOPIC`. Each file holds one JSON
// object with a numeric sent_ms.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "webserve.h"

namespace {

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The message as it stands but for its sent_ms, written in place: no parse, so that replaying a
// rig's large messages costs the host little beside the server.
bool Replay(TServeSink &sink, const std::string &topic, const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    std::string message = text.str();
    const std::size_t key = message.find("\"sent_ms\"");
    const std::size_t from = key == std::string::npos ? key : message.find_first_of("-0123456789", key + 9);
    if (from == std::string::npos)
        return false;
    const std::size_t to = message.find_first_not_of("-0123456789", from);
    message.replace(from, to - from, std::to_string(NowMs()));
    sink.Send(topic, message);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CLI::App cli("webhost: the page's server, replaying messages from files");
    WebOptions options;
    AddWebOptions(cli, options);
    cli.add_option("--assets", options.Assets, "The page's folder");
    cli.add_option("--max-clients", options.Limits.MaxClients, "WebSocket clients at most");
    cli.add_option("--max-queue", options.Limits.MaxQueueBytes, "Unsent bytes a client may hold");
    cli.add_option("--request-timeout-ms", options.Limits.RequestTimeoutMs, "Time to send a request");
    CLI11_PARSE(cli, argc, argv);
    if (options.Http.empty())
        options.Http = "127.0.0.1:0";
    std::unique_ptr<TServeSink> sink;
    try {
        sink = StartWeb(options);
    } catch (const std::exception &e) {
        std::cerr << "webhost: " << e.what() << '\n';
        return 2;
    }
    int status = 0;
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command, topic, path;
            words >> command >> topic >> path;
            if (command == "quit")
                break;
            if (command == "send" && Replay(*sink, topic, path)) {
                std::cout << "sent " << topic << std::endl;
                continue;
            }
            std::cerr << "webhost: cannot do: " << line << '\n';
            status = 1;
            break;
        }
        QMetaObject::invokeMethod(
            &app, [&] { app.exit(); }, Qt::QueuedConnection);
    });
    app.exec();
    input.join();
    sink.reset();
    return status;
}
