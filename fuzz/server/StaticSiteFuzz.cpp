// Feeds arbitrary request lines and header values to the browser client's page: the
// input is split at newlines into method, target, Accept-Encoding, If-None-Match, Range
// and If-Range. An answer must be one of the site's files, a part of one, or a status
// without a body, and nothing may crash.
#include "server/web/StaticSite.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// A small site made once: a page with a gzip twin and one other file.
const server::StaticSite& site()
{
    static std::shared_ptr<const server::StaticSite> made = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("burrow-fuzz-site-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "index.html") << "<!doctype html>" << std::string(200, ' ');
        std::ofstream(dir / "index.html.gz") << "GZ";
        std::ofstream(dir / "burrowrun.js") << "js";
        auto loaded = server::StaticSite::load(dir.string());
        std::filesystem::remove_all(dir);
        return loaded;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[6];
    for (auto& part : parts) {
        const auto nl = input.find('\n');
        part = input.substr(0, nl);
        input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    }
    auto answer = site().answer(server::StaticRequest{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]});
    if (answer) {
        const int s = answer->status;
        if (s != 200 && s != 206 && s != 304 && s != 405 && s != 416)
            std::abort();
        if ((s == 200 || s == 206) && answer->body.empty())
            std::abort();
    }
    server::StaticSite::ByteRange range;
    if (server::StaticSite::parseRange(parts[4], 1000, range) == server::StaticSite::RangeKind::Satisfiable &&
        (range.first > range.last || range.last >= 1000))
        std::abort();
    server::StaticSite::acceptsGzip(parts[2]);
    server::StaticSite::contentTypeFor(parts[1]);
    return 0;
}
