/*
 * Serves a folder of web files from memory. load reads the whole folder once, with any smaller .gz
 * twin beside a file, and throws StaticSiteError rather than return a partial site. After that
 * answer works on the files_ map alone: a request target is just a key to look up, and an edited
 * file shows up only after another load.
 */
#include "server/StaticSite.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace server {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw StaticSiteError("cannot read " + path.string());
    std::ostringstream buffer;
    // An empty file sets failbit on buffer here, which does no harm: str() still returns an empty
    // string.
    buffer << in.rdbuf();
    return buffer.str();
}

// FNV-1a: a stable tag across restarts for the same bytes.
std::string etagOf(const std::string& bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    // The unsigned type matters: byte 0xE9 must enter the hash as 233, while a signed char would
    // be sign-extended and flip the upper bits as well.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Two quotes, 16 hash digits, a dash and up to 16 size digits make 35 characters plus the
    // terminator. The size is in hex, so a 300-byte file's tag ends in -12c. The quotes belong to
    // the tag, as matchesTag compares them too.
    char text[40];
    std::snprintf(text, sizeof text, "\"%016llx-%zx\"", static_cast<unsigned long long>(h), bytes.size());
    return text;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// One entity tag in an If-None-Match list (or "*").
bool matchesTag(std::string_view list, const std::string& etag)
{
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = trim(list.substr(0, comma));
        // If-None-Match compares weakly, so a tag that came back with the W/ prefix still matches
        // the stored one.
        if (item.substr(0, 2) == "W/")
            item.remove_prefix(2);
        if (item == "*" || item == etag)
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace

std::string StaticSite::contentTypeFor(std::string_view name)
{
    // The last dot decides, so "app.min.js" is js. A name with no dot, or an unlisted extension,
    // gets the generic type at the end. Because answer sends nosniff, browsers refuse a script or
    // style sheet under that type, so a new kind of either needs its own line.
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string_view::npos ? "" : lower(name.substr(dot + 1));
    if (ext == "html" || ext == "htm")
        return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs")
        return "text/javascript; charset=utf-8";
    if (ext == "wasm")
        return "application/wasm";
    if (ext == "css")
        return "text/css; charset=utf-8";
    if (ext == "json")
        return "application/json";
    if (ext == "png")
        return "image/png";
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    if (ext == "svg")
        return "image/svg+xml";
    if (ext == "ico")
        return "image/x-icon";
    if (ext == "ttf")
        return "font/ttf";
    if (ext == "txt")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

bool StaticSite::acceptsGzip(std::string_view value)
{
    while (!value.empty()) {
        const auto comma = value.find(',');
        std::string_view item = trim(value.substr(0, comma));
        std::string_view name = item;
        std::string_view params;
        if (const auto semi = item.find(';'); semi != std::string_view::npos) {
            name = trim(item.substr(0, semi));
            params = trim(item.substr(semi + 1));
        }
        const std::string n = lower(name);
        if (n == "gzip" || n == "x-gzip" || n == "*") {
            // q=0 (any spelling of zero) refuses it.
            bool refused = false;
            // The weight is read only as the first parameter. "gzip;q=0.000" leaves "0.000",
            // nothing but zeros and dots, and is refused; "q=0.5" contains a 5 and is accepted, as
            // is an empty "q=".
            if (params.size() >= 2 && (params[0] == 'q' || params[0] == 'Q') && params[1] == '=') {
                std::string_view q = params.substr(2);
                refused = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
            }
            if (!refused)
                return true;
        }
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

std::shared_ptr<const StaticSite> StaticSite::load(const std::string& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw StaticSiteError("the web folder " + folder + " does not exist (./burrow web builds it)");
    auto site = std::make_shared<StaticSite>();
    site->folder_ = folder;
    std::size_t total = 0;
    const fs::path root = fs::path(folder);
    // A failure to open or step through the folder also ends this loop; the check of ec after it
    // tells that from a normal end.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string leaf = p.filename().string();
        if (!leaf.empty() && leaf[0] == '.') { // hidden files and folders are never served
            // Skipping the entry alone would still descend into a hidden folder and load its
            // contents.
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        // Folders are passed over but still descended into. A .gz file is picked up through its
        // plain file below, so one without a plain file is not served.
        if (!it->is_regular_file() || p.extension() == ".gz")
            continue;
        // Checked before reading, so an oversized file is never pulled into memory.
        const auto size = it->file_size(ec);
        if (ec || size > kMaxFileBytes)
            throw StaticSiteError("the web file " + p.string() + " is unreadable or larger than 64 MiB");
        File f;
        f.body = readFile(p);
        fs::path twin = p;
        // Appends to the full name: app.js becomes app.js.gz, where replace_extension would give
        // app.gz. A missing twin may leave an error in ec, but increment overwrites it before the
        // loop condition looks.
        twin += ".gz";
        if (fs::is_regular_file(twin, ec)) {
            f.gzip = readFile(twin);
            if (f.gzip.size() >= f.body.size())
                f.gzip.clear(); // no gain: send it as it is
        }
        total += f.body.size() + f.gzip.size();
        if (total > kMaxTotalBytes)
            throw StaticSiteError("the web folder " + folder + " holds more than 256 MiB");
        f.contentType = contentTypeFor(leaf);
        f.etag = etagOf(f.body);
        // Keys look like request paths, with a leading slash and forward slashes: "/js/app.js".
        // The move comes last because f is read until here.
        site->files_.emplace("/" + fs::relative(p, root).generic_string(), std::move(f));
    }
    if (ec)
        throw StaticSiteError("cannot list the web folder " + folder + ": " + ec.message());
    // answer maps "/" to this file, so a site without it would have no start page.
    if (!site->files_.count("/index.html"))
        throw StaticSiteError("the web folder " + folder + " has no index.html (./burrow web builds it)");
    return site;
}

std::size_t StaticSite::compressedBytes() const
{
    std::size_t total = 0;
    // Adds up what a client that takes gzip would download: a 1000-byte file with a 300-byte twin
    // and a 50-byte file without one give 350.
    for (const auto& [path, f] : files_)
        total += f.gzip.empty() ? f.body.size() : f.gzip.size();
    return total;
}

std::optional<StaticAnswer> StaticSite::answer(std::string_view method, std::string_view target,
                                               std::string_view acceptEncoding, std::string_view ifNoneMatch) const
{
    // An empty result means the site has no answer, for other methods (HEAD included) as for
    // unknown paths; the caller must deal with it.
    if (method != "GET")
        return std::nullopt;
    // "/app.js?v=3" is looked up as "/app.js"; with neither mark present the whole target is kept.
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path == "/")
        path = "/index.html";
    auto it = files_.find(path);
    if (it == files_.end())
        return std::nullopt;
    const File& f = it->second;
    StaticAnswer a;
    a.contentType = f.contentType;
    // no-cache lets a browser keep its copy but makes it ask again before each use; the ETag turns
    // that question into a short 304.
    a.headers = {{"Cache-Control", "no-cache"}, {"ETag", f.etag}, {"X-Content-Type-Options", "nosniff"}};
    // Sent with the plain body and the 304 too, so that a shared cache keeps the gzip and plain
    // copies apart.
    if (!f.gzip.empty())
        a.headers.emplace_back("Vary", "Accept-Encoding");
    if (!ifNoneMatch.empty() && matchesTag(ifNoneMatch, f.etag)) {
        // Returns before a body is set: the client reuses the copy it holds.
        a.status = 304;
        return a;
    }
    if (!f.gzip.empty() && acceptsGzip(acceptEncoding)) {
        a.body = f.gzip;
        a.headers.emplace_back("Content-Encoding", "gzip");
    } else {
        a.body = f.body;
    }
    return a;
}

} // namespace server
