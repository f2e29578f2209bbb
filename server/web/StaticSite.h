// StaticSite: the browser client's page, served by the game server itself (a page from
// another origin could not matchmake: browsers refuse its cross-origin requests).
//
// load() reads every regular file of a folder (./burrow web's build-web/) into memory
// once, at start: the page index.html at "/", its script, wasm and asset packages by
// name. Only files whose real path lies inside the folder are taken: a symbolic link
// that leads out of it is skipped. A file X with a twin X.br or X.gz (made at build
// time) is sent brotli- or gzip-compressed to browsers that accept it; each form has
// its own ETag, and a Range request gets the part asked for (a download cut off on a
// slow link resumes where it stopped).
//
// A file named STEM.HASH.EXT whose HASH is the first 16 hex digits of the SHA-256 of
// its bytes never changes under that name: it is sent "public, max-age=31536000,
// immutable". Every other file (index.html, the service worker) is sent "no-cache"
// with its ETag, so a browser revalidates it and gets 304 for what it already has.
//
// Used by the HTTP sessions (transport/HttpSession) before the matchmaker: answer() gives
// nullopt for a path that is not one of the site's files. Immutable after load(): safe
// to share between threads.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

// The folder cannot be served (missing, unreadable, no index.html, too large).
class StaticSiteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parts of a request the site reads ("" for a header that is absent).
struct StaticRequest {
    std::string_view method;
    std::string_view target; // path and query
    std::string_view acceptEncoding;
    std::string_view ifNoneMatch;
    std::string_view range;
    std::string_view ifRange;
};

struct StaticAnswer {
    int status = 200;
    std::string_view body; // points into the site (lives as long as it)
    bool headOnly = false; // HEAD: send the header of body (its length) without it
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
};

class StaticSite {
public:
    static constexpr std::size_t kMaxFileBytes = 64u << 20;
    static constexpr std::size_t kMaxTotalBytes = 256u << 20;
    static constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";

    // Throws StaticSiteError with the reason.
    static std::shared_ptr<const StaticSite> load(const std::string& folder);

    // The answer to a request, or nullopt when the site has no such file (the request
    // goes on to the matchmaker). GET and HEAD are answered; any other method on one
    // of the site's files gets 405.
    std::optional<StaticAnswer> answer(const StaticRequest& request) const;

    const std::string& folder() const { return folder_; }
    std::size_t fileCount() const { return files_.size(); }
    // Bytes a first visit downloads: every file in its smallest form.
    std::size_t compressedBytes() const;

    // Type by file extension (application/octet-stream for unknown ones).
    static std::string contentTypeFor(std::string_view name);
    // True when the Accept-Encoding value admits the coding ("gzip", "br").
    static bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding);
    static bool acceptsGzip(std::string_view acceptEncoding) { return acceptsEncoding(acceptEncoding, "gzip"); }

    // The byte range [first, last] that a Range value asks of a body of `size` bytes.
    struct ByteRange {
        std::size_t first = 0;
        std::size_t last = 0;
    };
    enum class RangeKind { None, Satisfiable, Unsatisfiable };
    // None: no range, several ranges or a value this site does not read (the whole
    // body is sent); Unsatisfiable: it starts past the end (416).
    static RangeKind parseRange(std::string_view value, std::size_t size, ByteRange& out);

private:
    struct Form {
        std::string bytes;
        std::string etag;
        std::string coding; // "" for the plain form, else the Content-Encoding
    };
    struct File {
        std::vector<Form> forms; // the plain form first, then smaller compressed twins
        std::string contentType;
        bool immutable = false;
    };
    const Form& chooseForm(const File& f, std::string_view acceptEncoding) const;

    std::string folder_;
    std::map<std::string, File, std::less<>> files_; // by path, "/index.html"
};

} // namespace server
