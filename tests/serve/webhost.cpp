// The page's server with no session: replays messages written to files (made from plxpeth's
// output) through the web sink, as a served session would send them. Standard input takes
// `send TOPIC FILE` (the file holds the whole message; its sent_ms is set to the wall clock) and
// `quit`; each send is answered on standard output with `sent TOPIC`.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "webserve.h"

namespace {

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Replay(TServeSink &sink, const std::string &topic, const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::ordered_json message = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (!message.is_object())
        return false;
    message["sent_ms"] = NowMs();
    sink.Send(topic, message.dump());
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
