/*
 * Turns the web options into a running page server: it parses the address, reads the page's files
 * into memory, settles the token and only then starts the thread. TWebSink owns that thread and
 * the TWebServer living on it, and reaches the server through invokeMethod. Listening and deletion
 * block until done; a message is only queued, so Send returns without waiting for a client. Bad
 * input ends in std::runtime_error, before the thread starts except when the port cannot be had.
 */
#include "webserve.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <stdexcept>

namespace {

// For the files taken together, as they all stay in memory.
constexpr qint64 kLargestAssets = 16 * 1024 * 1024;

// Also decides which files are served: ReadAssets skips a file whose type comes back empty. The
// case matters, so "HTML" is not known.
QByteArray ContentType(const QString &suffix)
{
    if (suffix == QLatin1String("html"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("js"))
        return "text/javascript; charset=utf-8";
    if (suffix == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    if (suffix == QLatin1String("png"))
        return "image/png";
    return {};
}

// Every file of the page, read at the start: a request names one of these or nothing. Links
// that lead out of the folder and files of other kinds are left out.
std::map<std::string, WebAsset> ReadAssets(const std::string &folder)
{
    // Canonical, so that the prefix test on each file's resolved path works; empty when the path
    // does not exist.
    const QString root = QFileInfo(QString::fromStdString(folder)).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        throw std::runtime_error("the page's folder " + folder + " is not there");
    std::map<std::string, WebAsset> assets;
    qint64 total = 0;
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo info(files.next());
        const QString real = info.canonicalFilePath();
        const QByteArray type = ContentType(info.suffix());
        // The '/' keeps a sibling out: with the root "/srv/page", "/srv/page-old/a.js" does not
        // match.
        if (type.isEmpty() || !real.startsWith(root + QLatin1Char('/')) || !QFileInfo(real).isFile())
            continue;
        QFile file(real);
        total += info.size();
        if (total > kLargestAssets || !file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the page's file " + real.toStdString());
        // The name comes from the path inside the folder, not from a link's target: a link "a.js"
        // to "lib/b.js" is served as "a.js".
        const std::string name = QDir(root).relativeFilePath(info.filePath()).toStdString();
        // Keeps only names a request can reach unchanged. A file "a%41.js" would be asked for as
        // "aA.js", so it is left out.
        if (web::AssetName("/" + name) == name)
            assets[name] = {type, file.readAll()};
    }
    if (!assets.count("index.html"))
        throw std::runtime_error("the page's folder " + folder + " has no index.html");
    return assets;
}

std::string ReadTokenFile(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the token file " + path);
    const std::string token = file.readLine(4096).trimmed().toStdString();
    // An empty token would mean that none is asked for, so it is an error here.
    if (token.empty())
        throw std::runtime_error("the token file " + path + " has no token on its first line");
    return token;
}

std::string NewToken()
{
    std::string token;
    // Four 32-bit numbers from the system's generator make 32 hex digits. %08x keeps leading
    // zeros, and the ninth char of part holds the terminating null.
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", QRandomGenerator::system()->generate());
        token += part;
    }
    return token;
}

// "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:0" (a free port).
void ParseAddress(const std::string &text, QHostAddress &address, quint16 &port)
{
    // The last colon, since an IPv6 address has its own: "[::1]:8080" splits into "[::1]", then
    // "::1" without brackets, and 8080.
    const std::size_t colon = text.rfind(':');
    bool ok = colon != std::string::npos && colon + 1 < text.size();
    std::string host = ok ? text.substr(0, colon) : std::string();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const uint value = ok ? QString::fromStdString(text.substr(colon + 1)).toUInt(&ok) : 0;
    if (!ok || value > 65535 || !address.setAddress(QString::fromStdString(host)))
        throw std::runtime_error("--http " + text + ": not ADDR:PORT with a numeric address");
    port = static_cast<quint16>(value);
}

// The sink the session sends to: the server runs on its own thread, so that neither a page
// load nor a slow client takes the session's time.
class TWebSink : public TServeSink
{
public:
    TWebSink(WebServerConfig config, const QHostAddress &address, quint16 port)
    {
        // Made without a parent, because Qt moves only parentless objects to another thread; its
        // children move along.
        Server = new TWebServer(std::move(config));
        Server->moveToThread(&Thread);
        Thread.setObjectName(QStringLiteral("web"));
        Thread.start();
        QString error;
        bool listening = false;
        // Listen runs on the server's thread, where its sockets' events are handled. The lambda
        // may refer to locals because this call waits for it.
        QMetaObject::invokeMethod(
            Server, [&] { listening = Server->Listen(address, port, error); }, Qt::BlockingQueuedConnection);
        if (!listening) {
            // A constructor that throws gets no destructor call, and a QThread must not be
            // destroyed while running.
            Stop();
            throw std::runtime_error("--http: cannot listen on " + address.toString().toStdString() + ':'
                + std::to_string(port) + ": " + error.toStdString());
        }
        Port = Server->Port();
    }
    ~TWebSink() override { Stop(); }

    quint16 ListeningPort() const { return Port; }

    void Send(std::string_view topic, const std::string &json) override
    {
        std::string framed;
        // The fixed parts take 10 + 12 + 1 = 23 bytes, so the text fits without growing.
        framed.reserve(json.size() + topic.size() + 32);
        framed += "{\"topic\":\"";
        // Characters that would need escaping in JSON are left out: a"b becomes ab. The json
        // itself goes in unchanged and must be a complete value.
        for (const char c : topic)
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
                framed += c;
        framed += "\",\"message\":";
        framed += json;
        framed += '}';
        auto text = std::make_shared<const QByteArray>(QByteArray::fromStdString(framed));
        // The topic is copied, as the view may be gone when the lambda runs. Queued calls run in
        // order, so clients get messages in the order of Send.
        QMetaObject::invokeMethod(
            Server, [server = Server, name = std::string(topic), text] { server->Publish(name, text); },
            Qt::QueuedConnection);
    }

private:
    void Stop()
    {
        // Makes a second call harmless.
        if (!Server)
            return;
        // The server is deleted on its own thread, where its sockets and timers belong. This must
        // come before quit, since the call needs that thread's event loop.
        QMetaObject::invokeMethod(
            Server, [s = Server] { delete s; }, Qt::BlockingQueuedConnection);
        Server = nullptr;
        Thread.quit();
        Thread.wait();
    }

    QThread Thread;
    TWebServer *Server = nullptr;
    quint16 Port = 0;
};

} // namespace

// CLI11 writes into the fields of o while parsing, so o must live until then.
void AddWebOptions(CLI::App &app, WebOptions &o, bool tokens)
{
    app.add_option("--http", o.Http,
           "Serve the read-only web page on ADDR:PORT (127.0.0.1:8080); an address other than the loopback one "
           "needs the token")
        ->type_name("ADDR:PORT");
    if (!tokens)
        return;
    app.add_option("--token", o.Token,
           "The token every request to the page must carry (?token=, a cookie or Authorization: Bearer); made "
           "and printed when the address is not a loopback one and none is given")
        ->type_name("TOKEN");
    app.add_option("--token-file", o.TokenFile, "Read the page's token from the first line of FILE")
        ->type_name("FILE")
        ->excludes("--token");
}

std::string DefaultWebAssets()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/" RASTERSCOPE_WEB_FROM_BINDIR);
    // Looks for index.html because ReadAssets demands it; the fallback is not checked here.
    if (QFileInfo::exists(beside + QStringLiteral("/index.html")))
        return beside.toStdString();
    return RASTERSCOPE_WEB_SOURCE;
}

std::unique_ptr<TServeSink> StartWeb(const WebOptions &o)
{
    if (o.Http.empty())
        return nullptr;
    QHostAddress address;
    quint16 port = 0;
    ParseAddress(o.Http, address, port);
    WebServerConfig config;
    config.Limits = o.Limits;
    config.Assets = ReadAssets(o.Assets.empty() ? DefaultWebAssets() : o.Assets);
    config.Token = o.TokenFile.empty() ? o.Token : ReadTokenFile(o.TokenFile);
    const bool made = config.Token.empty() && !address.isLoopback();
    if (made)
        config.Token = NewToken();
    // Copied before config is moved away.
    const std::string token = config.Token;
    auto sink = std::make_unique<TWebSink>(std::move(config), address, port);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    std::string where = "page: http://" + host.toStdString() + ':' + std::to_string(sink->ListeningPort()) + '/';
    // Only a token made here is printed; a given one is just mentioned.
    if (made)
        where += "?token=" + token + " (token made for this run)";
    else if (!token.empty())
        where += " (token required)";
    std::printf("%s\n", where.c_str());
    // Output to a pipe is buffered, and a program reading the address would wait for it.
    std::fflush(stdout);
    return sink;
}
