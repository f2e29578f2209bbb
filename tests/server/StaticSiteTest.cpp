// The browser client's page as the server serves it: which requests it answers, with
// which type, encoding and cache validation, and which folders it refuses.
#include "server/StaticSite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using server::StaticSite;

namespace {

namespace fs = std::filesystem;

// A fresh folder with the given files (name -> bytes), removed afterwards.
struct Folder {
    explicit Folder(const std::vector<std::pair<std::string, std::string>>& files)
    {
        path = fs::temp_directory_path() / ("burrow-site-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::remove_all(path);
        for (const auto& [name, bytes] : files) {
            fs::create_directories((path / name).parent_path());
            std::ofstream(path / name, std::ios::binary) << bytes;
        }
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
    static inline int serial = 0;
};

const std::string kPage = "<!doctype html><title>BurrowRun</title>" + std::string(400, ' ');

} // namespace

TEST(StaticSiteTest, ServesThePageAndItsFilesWithTypesAndGzipTwins)
{
    Folder f({{"index.html", kPage}, {"index.html.gz", "GZ"}, {"burrowrun.wasm", std::string(100, 'w')},
              {"burrowrun.wasm.gz", std::string(200, 'z')}, {"burrowrun.data", "DATA"}, {".secret", "no"},
              {"sub/x.png", "PNG"}});
    auto site = StaticSite::load(f.path.string());
    ASSERT_EQ(site->fileCount(), 4u); // .gz twins and hidden files are not files of their own

    // "/" and a friend's link (with its query) are the page; gzip when accepted.
    for (const char* target : {"/", "/?room=ABCDEF", "/index.html"}) {
        auto a = site->answer("GET", target, "gzip, deflate, br", "");
        ASSERT_TRUE(a) << target;
        EXPECT_EQ(a->status, 200);
        EXPECT_EQ(a->contentType, "text/html; charset=utf-8");
        EXPECT_EQ(a->body, "GZ") << target;
    }
    auto plain = site->answer("GET", "/", "identity", "");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, kPage);

    // A twin that is not smaller is never sent.
    auto wasm = site->answer("GET", "/burrowrun.wasm", "gzip", "");
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->contentType, "application/wasm");
    EXPECT_EQ(wasm->body, std::string(100, 'w'));
    EXPECT_EQ(site->answer("GET", "/sub/x.png", "", "")->contentType, "image/png");

    // Not the site's: the matchmaker, health and metrics keep their paths.
    for (const char* target : {"/matchmake/joinOrCreate/state_handler", "/health", "/metrics", "/.secret",
                               "/index.html.gz", "/../index.html", "/sub"})
        EXPECT_FALSE(site->answer("GET", target, "gzip", "")) << target;
    EXPECT_FALSE(site->answer("POST", "/", "gzip", ""));
    EXPECT_EQ(site->compressedBytes(), 2u + 100 + 4 + 3);
}

TEST(StaticSiteTest, RevalidationAnswersNotModified)
{
    Folder f({{"index.html", kPage}});
    auto site = StaticSite::load(f.path.string());
    auto first = site->answer("GET", "/", "", "");
    ASSERT_TRUE(first);
    std::string etag;
    for (const auto& [name, value] : first->headers) {
        if (name == "ETag") {
            etag = value;
        } else if (name == "Cache-Control") {
            EXPECT_EQ(value, "no-cache");
        }
    }
    ASSERT_FALSE(etag.empty());
    for (const std::string& header : {etag, "\"other\", " + etag, "W/" + etag, std::string("*")})
        EXPECT_EQ(site->answer("GET", "/", "", header)->status, 304) << header;
    EXPECT_EQ(site->answer("GET", "/", "", "\"other\"")->status, 200);
    // The same bytes give the same tag after a restart.
    EXPECT_EQ(StaticSite::load(f.path.string())->answer("GET", "/", "", etag)->status, 304);
}

TEST(StaticSiteTest, AcceptEncodingAndContentTypes)
{
    const std::vector<std::pair<std::string, bool>> encodings = {
        {"gzip", true},         {"GZIP", true},      {"deflate, gzip;q=0.5", true}, {"*", true},
        {"gzip;q=0", false},    {"gzip; q=0.0", false}, {"identity", false},      {"", false},
        {"br, deflate", false}, {"xgzip", false}};
    for (const auto& [value, accepted] : encodings)
        EXPECT_EQ(StaticSite::acceptsGzip(value), accepted) << value;
    EXPECT_EQ(StaticSite::contentTypeFor("burrowrun.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(StaticSite::contentTypeFor("burrowrun.data"), "application/octet-stream");
    EXPECT_EQ(StaticSite::contentTypeFor("A.JPG"), "image/jpeg");
    EXPECT_EQ(StaticSite::contentTypeFor("noextension"), "application/octet-stream");
}

TEST(StaticSiteTest, RefusesFoldersItCannotServe)
{
    EXPECT_THROW(StaticSite::load("/nonexistent/burrow-web"), server::StaticSiteError);
    Folder noPage(std::vector<std::pair<std::string, std::string>>{{"burrowrun.js", "x"}});
    EXPECT_THROW(StaticSite::load(noPage.path.string()), server::StaticSiteError);
}
