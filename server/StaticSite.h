// StaticSite: the browser client's page, served by the game server itself (a page from
// another origin could not matchmake: browsers refuse its cross-origin requests).
//
// load() reads every file of a folder (./burrow web's build-web/) into memory once, at
// start: the page index.html at "/", its script, wasm and packed assets by name. A file
// X with a twin X.gz (made at build time) is sent gzip-compressed to browsers that
// accept it. Every answer carries its content type, an ETag and "no-cache" (the names
// carry no version, so a browser revalidates and gets 304 for what it already has).
//
// Used by the server's HTTP routing (Server.cpp) before the matchmaker: answer() gives
// nullopt for anything that is not a GET of one of the site's files. Immutable after
// load(): safe to share between threads.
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

struct StaticAnswer {
    int status = 200;
    std::string_view body; // points into the site (lives as long as it)
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
};

class StaticSite {
public:
    static constexpr std::size_t kMaxFileBytes = 64u << 20;
    static constexpr std::size_t kMaxTotalBytes = 256u << 20;

    // Throws StaticSiteError with the reason.
    static std::shared_ptr<const StaticSite> load(const std::string& folder);

    // The answer to a request for target (path and query), or nullopt when the site
    // has no such file (the request goes on to the matchmaker). acceptEncoding and
    // ifNoneMatch are the request's header values ("" when absent).
    std::optional<StaticAnswer> answer(std::string_view method, std::string_view target,
                                       std::string_view acceptEncoding, std::string_view ifNoneMatch) const;

    const std::string& folder() const { return folder_; }
    std::size_t fileCount() const { return files_.size(); }
    // Bytes a first visit downloads with gzip: every file, compressed where it can be.
    std::size_t compressedBytes() const;

    // Type by file extension (application/octet-stream for unknown ones).
    static std::string contentTypeFor(std::string_view name);
    // True when the Accept-Encoding value admits gzip.
    static bool acceptsGzip(std::string_view acceptEncoding);

private:
    struct File {
        std::string body;
        std::string gzip; // empty: no compressed twin
        std::string contentType;
        std::string etag;
    };
    std::string folder_;
    std::map<std::string, File, std::less<>> files_; // by path, "/index.html"
};

} // namespace server
