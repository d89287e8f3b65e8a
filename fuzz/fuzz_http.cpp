// Feeds the page server's request parser arbitrary bytes. A request it takes must be one that
// its own fields written out again give back unchanged, and no shorter start of it may be
// taken; an asset name it gives for the path must stay inside the page's folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "httprequest.h"

namespace {

// It calls abort instead of using assert, so a failed check still stops the fuzzer in a build with
// NDEBUG.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// A path with no asset name passes. Otherwise the name is walked one segment at a time, so
// "a/b.js" is tested as "a" and then "b.js". The test on a segment's first character rules out
// ".." as well as hidden names.
void CheckAssetName(const std::string &path)
{
    const std::optional<std::string> name = web::AssetName(path);
    if (!name)
        return;
    // The last character is tested here because the loop cannot see a trailing slash: after "a" in
    // "a/" the rest is empty and the loop ends.
    Check(!name->empty() && name->front() != '/' && name->back() != '/');
    std::string_view rest = *name;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        Check(!segment.empty() && segment.front() != '.' && segment.find('\\') == std::string_view::npos
            && segment.find('\0') == std::string_view::npos);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const web::HttpLimits limits;
    const web::ParseResult r = web::ParseRequest(bytes, limits);
    if (r.Status == web::ParseStatus::Bad) {
        Check(r.Code >= 400 && r.Code < 600 && !r.Reason.empty());
        return 0;
    }
    if (r.Status == web::ParseStatus::Incomplete) {
        // Input that has reached the header limit must get a verdict, or a caller waiting for more
        // bytes would wait without bound.
        Check(size < limits.MaxHeaderBytes);
        return 0;
    }
    const web::HttpRequest &q = r.Request;
    // The lower bound of 4 also keeps the subtraction on the next line from wrapping.
    Check(r.Consumed >= 4 && r.Consumed <= size && r.Consumed <= limits.MaxHeaderBytes);
    Check(bytes.substr(r.Consumed - 4, 4) == "\r\n\r\n");
    Check(web::ParseRequest(bytes.substr(0, r.Consumed - 1), limits).Status == web::ParseStatus::Incomplete);
    Check(!q.Path.empty() && q.Path.front() == '/' && q.Headers.size() <= limits.MaxHeaders);

    // Fields are compared after the second parse, not bytes, so the rewritten text may differ from
    // the input.
    std::string again = q.Method + ' ' + q.Target + " HTTP/1." + std::to_string(q.MinorVersion) + "\r\n";
    for (const auto &[name, value] : q.Headers)
        again += name + ": " + value + "\r\n";
    again += "\r\n";
    const web::ParseResult back = web::ParseRequest(again, limits);
    Check(back.Status == web::ParseStatus::Complete && back.Consumed == again.size());
    Check(back.Request.Method == q.Method && back.Request.Target == q.Target && back.Request.Path == q.Path
        && back.Request.Query == q.Query && back.Request.MinorVersion == q.MinorVersion
        && back.Request.Headers == q.Headers);

    CheckAssetName(q.Path);
    (void)web::QueryValue(q.Query, "token");
    // The values are dropped: these lookups are run only to see that they survive any text the
    // parser accepts.
    if (const std::string *cookie = q.Header("cookie"))
        (void)web::CookieValue(*cookie, "rasterscope_token");
    return 0;
}
