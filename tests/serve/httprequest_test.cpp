/*
 * Feeds literal request texts to the web parser and its helpers and compares what comes back. The
 * parser answers with a status of complete, incomplete or bad. A complete result carries the
 * parsed request and the count of bytes used, a bad one an HTTP code and a reason. The helpers for
 * query values, asset names, cookies and secrets are plain calls on strings, so the cases share no
 * state and need no order.
 */
#include <gtest/gtest.h>

#include "httprequest.h"

namespace {

using web::ParseRequest;
using web::ParseStatus;

TEST(HttpRequest, ParsesTheRequestLineHeadersAndQuery)
{
    const std::string text = "GET /page.js?token=a%20b&x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                             "Connection: keep-alive, Upgrade\r\nX-Empty:\r\nUpgrade:  websocket \r\n\r\nextra";
    const web::ParseResult r = ParseRequest(text);
    ASSERT_EQ(r.Status, ParseStatus::Complete) << r.Reason;
    // The five bytes of "extra" follow the blank line and belong to whatever comes next on the
    // connection, so they must not be counted as used.
    EXPECT_EQ(r.Consumed, text.size() - 5);
    EXPECT_EQ(r.Request.Method, "GET");
    EXPECT_EQ(r.Request.Path, "/page.js");
    EXPECT_EQ(r.Request.Query, "token=a%20b&x=1");
    EXPECT_EQ(r.Request.MinorVersion, 1);
    ASSERT_EQ(r.Request.Headers.size(), 4U);
    EXPECT_EQ(*r.Request.Header("host"), "127.0.0.1:8080");
    // A header sent without a value is found and empty, while one not sent gives a null pointer,
    // as "cookie" does below. Callers must check the pointer before they read it.
    EXPECT_EQ(*r.Request.Header("x-empty"), "");
    EXPECT_EQ(*r.Request.Header("upgrade"), "websocket");
    EXPECT_TRUE(r.Request.HeaderHasToken("connection", "upgrade"));
    EXPECT_FALSE(r.Request.HeaderHasToken("connection", "close"));
    EXPECT_EQ(r.Request.Header("cookie"), nullptr);
    EXPECT_EQ(web::QueryValue(r.Request.Query, "token"), "a b");
    EXPECT_EQ(web::QueryValue(r.Request.Query, "x"), "1");
    // "tok" is only the start of "token": a key has to match whole.
    EXPECT_EQ(web::QueryValue(r.Request.Query, "tok"), std::nullopt);
}

// Every prefix of a good request waits for more; none is taken as a request or refused.
TEST(HttpRequest, EveryPrefixOfAGoodRequestIsIncomplete)
{
    const std::string text = "GET / HTTP/1.0\r\nA: b\r\n\r\n";
    // The loop stops one byte short of the full text, so its last prefix lacks just the final LF.
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_EQ(ParseRequest(std::string_view(text).substr(0, n)).Status, ParseStatus::Incomplete) << n;
    EXPECT_EQ(ParseRequest(text).Status, ParseStatus::Complete);
}

TEST(HttpRequest, RefusesMalformedAndOversizedRequests)
{
    // Host and 64 more make 65 headers, one above what is accepted; the loop near the end adds
    // only 63 and passes with 64.
    const std::string many = [] {
        std::string s = "GET / HTTP/1.1\r\nHost: h\r\n";
        for (int i = 0; i < 64; ++i)
            s += "X-" + std::to_string(i) + ": v\r\n";
        return s + "\r\n";
    }();
    // Each text breaks one rule, so its code shows which check refused it. Sizes are tried both in
    // finished requests and in ones still arriving: a sender that never ends its line or headers
    // must be refused, not waited for. The finished 431 case with one long value comes to 8202
    // bytes.
    const struct {
        std::string Text;
        int Code;
    } cases[] = {
        {"GET / HTTP/1.1\nHost: h\n\n", 400}, // bare LF
        {"GET / HTTP/1.1\rHost: h\r\n\r\n", 400}, // bare CR
        {"GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400}, // two spaces
        {"GET / HTTP/1.1 x\r\nHost: h\r\n\r\n", 400},
        {"GET /\r\nHost: h\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {std::string(17, 'G') + " / HTTP/1.1\r\nHost: h\r\n\r\n", 501},
        {"GET page HTTP/1.1\r\nHost: h\r\n\r\n", 400}, // not origin-form
        {"GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /a#b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /\x01 HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /\xC3\xA9 HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
        {"GET / HTTP/1.10\r\nHost: h\r\n\r\n", 505},
        {"GET / HTTP/1.1\r\n\r\n", 400}, // no Host
        {"GET / HTTP/1.1\r\nHost: h\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost h\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n: h\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Name: h\r\nHost: h\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\x01\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", 413},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET /" + std::string(2048, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n", 414},
        {"GET /" + std::string(4000, 'a'), 414}, // a request line still coming, already too long
        {"GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(9000, 'v'), 431}, // headers still coming
        {"GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(8170, 'v') + "\r\n\r\n", 431},
        {many, 431},
    };
    for (const auto &c : cases) {
        const web::ParseResult r = ParseRequest(c.Text);
        // Some texts run to thousands of bytes, so failures print only the first 60.
        EXPECT_EQ(r.Status, ParseStatus::Bad) << c.Text.substr(0, 60);
        EXPECT_EQ(r.Code, c.Code) << c.Text.substr(0, 60) << ": " << r.Reason;
        EXPECT_FALSE(r.Reason.empty());
    }
    // At the limits, still a request.
    std::string longest = "GET /" + std::string(2047, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n";
    // The slash and 2047 letters make a target of 2048 characters; the refused case above has
    // 2049.
    EXPECT_EQ(ParseRequest(longest).Status, ParseStatus::Complete);
    std::string fullest = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (int i = 0; i < 63; ++i)
        fullest += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(ParseRequest(fullest + "\r\n").Status, ParseStatus::Complete);
}

TEST(HttpRequest, AssetNamesStayInsideThePagesFolder)
{
    // No name means the path is refused. Escapes are decoded before the segments are checked:
    // "/%2e%2e/x" becomes "/../x" and is refused, while "/p%61ge.js" is simply "page.js".
    const struct {
        const char *Path;
        std::optional<std::string> Name;
    } cases[] = {
        {"/", "index.html"},
        {"/page.js", "page.js"},
        {"/img/a.png", "img/a.png"},
        {"/p%61ge.js", "page.js"},
        {"/a%2Fb.js", "a/b.js"}, // one spelling or another, the same segments are checked
        {"/..", std::nullopt},
        {"/../etc/passwd", std::nullopt},
        {"/img/../../x", std::nullopt},
        {"/%2e%2e/x", std::nullopt},
        {"/%2E%2e%2fx", std::nullopt},
        {"/a/./b", std::nullopt},
        {"/a//b", std::nullopt},
        {"/img/", std::nullopt}, // a folder: no listing
        {"/.hidden", std::nullopt},
        {"/a\\..\\b", std::nullopt},
        {"/a%5c..%5cb", std::nullopt},
        {"/a%00.js", std::nullopt},
        {"/a%0a", std::nullopt},
        {"/a%", std::nullopt},
        {"/a%4", std::nullopt},
        {"/a%zz", std::nullopt},
        {"/C:x", std::nullopt},
        {"", std::nullopt},
        {"page.js", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(web::AssetName(c.Path), c.Name) << c.Path;
}

TEST(HttpRequest, CookiesAndSecrets)
{
    EXPECT_EQ(web::CookieValue("a=1; rasterscope_token=abc; b=2", "rasterscope_token"), "abc");
    // A longer cookie name that ends in the wanted one must not match, and a name without "=" has
    // no value to give.
    EXPECT_EQ(web::CookieValue("xrasterscope_token=abc", "rasterscope_token"), std::nullopt);
    EXPECT_EQ(web::CookieValue("rasterscope_token", "rasterscope_token"), std::nullopt);
    EXPECT_TRUE(web::SameSecret("abc", "abc"));
    EXPECT_FALSE(web::SameSecret("abc", "abd"));
    EXPECT_FALSE(web::SameSecret("abc", "abcd"));
    EXPECT_FALSE(web::SameSecret("", "a"));
}

} // namespace
