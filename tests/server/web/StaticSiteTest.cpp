// The browser client's page as the server serves it: which requests it answers, with
// which type, encoding and cache validation, and which folders it refuses.
#include "server/web/StaticSite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <optional>
#include <unistd.h>

using server::StaticSite;

namespace {

namespace fs = std::filesystem;

// A fresh folder with the given files (name -> bytes), removed afterwards.
struct Folder {
    explicit Folder(const std::vector<std::pair<std::string, std::string>>& files)
    {
        path =
            fs::temp_directory_path() / ("burrow-site-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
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

std::optional<server::StaticAnswer> get(const StaticSite& site, std::string_view target,
                                        std::string_view acceptEncoding = "", std::string_view ifNoneMatch = "",
                                        std::string_view range = "", std::string_view ifRange = "",
                                        std::string_view method = "GET")
{
    return site.answer(server::StaticRequest{method, target, acceptEncoding, ifNoneMatch, range, ifRange});
}

std::string header(const server::StaticAnswer& a, std::string_view name)
{
    for (const auto& [n, v] : a.headers)
        if (n == name)
            return v;
    return {};
}

} // namespace

TEST(StaticSiteTest, ServesThePageAndItsFilesWithTypesAndGzipTwins)
{
    Folder f({{"index.html", kPage},
              {"index.html.gz", "GZ"},
              {"burrowrun.wasm", std::string(100, 'w')},
              {"burrowrun.wasm.gz", std::string(200, 'z')},
              {"burrowrun.data", "DATA"},
              {".secret", "no"},
              {"sub/x.png", "PNG"}});
    auto site = StaticSite::load(f.path.string());
    ASSERT_EQ(site->fileCount(), 4u); // .gz twins and hidden files are not files of their own

    // "/" and a friend's link (with its query) are the page; gzip when accepted.
    for (const char* target : {"/", "/?room=ABCDEF", "/index.html"}) {
        auto a = get(*site, target, "gzip, deflate");
        ASSERT_TRUE(a) << target;
        EXPECT_EQ(a->status, 200);
        EXPECT_EQ(a->contentType, "text/html; charset=utf-8");
        EXPECT_EQ(a->body, "GZ") << target;
    }
    auto plain = get(*site, "/", "identity");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, kPage);

    // A twin that is not smaller is never sent.
    auto wasm = get(*site, "/burrowrun.wasm", "gzip");
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->contentType, "application/wasm");
    EXPECT_EQ(wasm->body, std::string(100, 'w'));
    EXPECT_EQ(get(*site, "/sub/x.png")->contentType, "image/png");

    // Not the site's: the matchmaker, health and metrics keep their paths.
    for (const char* target : {"/matchmake/joinOrCreate/state_handler", "/health", "/metrics", "/.secret",
                               "/index.html.gz", "/../index.html", "/sub"})
        EXPECT_FALSE(get(*site, target, "gzip")) << target;
    EXPECT_EQ(site->compressedBytes(), 2u + 100 + 4 + 3);
}

TEST(StaticSiteTest, RevalidationAnswersNotModified)
{
    Folder f({{"index.html", kPage}});
    auto site = StaticSite::load(f.path.string());
    auto first = get(*site, "/");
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
    for (const std::string& tag : {etag, "\"other\", " + etag, "W/" + etag, std::string("*")})
        EXPECT_EQ(get(*site, "/", "", tag)->status, 304) << tag;
    EXPECT_EQ(get(*site, "/", "", "\"other\"")->status, 200);
    // The same bytes give the same tag after a restart.
    EXPECT_EQ(get(*StaticSite::load(f.path.string()), "/", "", etag)->status, 304);
}

TEST(StaticSiteTest, AcceptEncodingAndContentTypes)
{
    const std::vector<std::pair<std::string, bool>> encodings = {
        {"gzip", true},         {"GZIP", true},         {"deflate, gzip;q=0.5", true}, {"*", true},
        {"gzip;q=0", false},    {"gzip; q=0.0", false}, {"identity", false},           {"", false},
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

TEST(StaticSiteTest, ServesOnlyRegularFilesInsideItsFolder)
{
    Folder outside({{"secret.txt", "PASSWORDS"}, {"dir/also.txt", "MORE"}});
    Folder f({{"index.html", kPage}, {"real.js", "JS"}});
    fs::create_symlink(outside.path / "secret.txt", f.path / "passwd");
    fs::create_symlink(outside.path / "secret.txt", f.path / "real.js.gz"); // a twin leading out
    fs::create_symlink(outside.path / "dir", f.path / "linked");
    fs::create_symlink(f.path / "real.js", f.path / "alias.js"); // stays inside: served
    fs::create_directory(f.path / "fifo-dir");
    auto site = StaticSite::load(f.path.string());
    for (const char* target : {"/passwd", "/linked/also.txt", "/../../../etc/passwd", "/fifo-dir"})
        EXPECT_FALSE(get(*site, target)) << target;
    EXPECT_EQ(get(*site, "/alias.js")->body, "JS");
    auto js = get(*site, "/real.js", "gzip");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->body, "JS");
    EXPECT_EQ(header(*js, "Content-Encoding"), "");
}

TEST(StaticSiteTest, HeadAnswersAsGetWithoutBodyAndOtherMethodsAre405)
{
    Folder f({{"index.html", kPage}});
    auto site = StaticSite::load(f.path.string());
    auto head = get(*site, "/", "", "", "", "", "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->headOnly);
    EXPECT_EQ(head->body.size(), kPage.size()); // its Content-Length
    EXPECT_EQ(header(*head, "ETag"), header(*get(*site, "/"), "ETag"));
    EXPECT_FALSE(get(*site, "/")->headOnly);
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get"}) {
        auto a = get(*site, "/index.html", "", "", "", "", method);
        ASSERT_TRUE(a) << method;
        EXPECT_EQ(a->status, 405) << method;
        EXPECT_EQ(header(*a, "Allow"), "GET, HEAD");
    }
    // Paths that are not the site's stay the matchmaker's, whatever the method.
    EXPECT_FALSE(get(*site, "/matchmake/create/state_handler", "", "", "", "", "POST"));
}

TEST(StaticSiteTest, RangesOfTheChosenForm)
{
    using Kind = StaticSite::RangeKind;
    struct Case {
        const char* value;
        Kind kind;
        std::size_t first, last;
    };
    const Case cases[] = {{"bytes=0-9", Kind::Satisfiable, 0, 9},
                          {"bytes=10-", Kind::Satisfiable, 10, 99},
                          {"bytes=90-500", Kind::Satisfiable, 90, 99},
                          {"bytes=-5", Kind::Satisfiable, 95, 99},
                          {"bytes=-500", Kind::Satisfiable, 0, 99},
                          {"Bytes=5 - 5", Kind::Satisfiable, 5, 5},
                          {"bytes=100-", Kind::Unsatisfiable, 0, 0},
                          {"bytes=-0", Kind::Unsatisfiable, 0, 0},
                          {"bytes=5-4", Kind::None, 0, 0},
                          {"bytes=0-1,5-6", Kind::None, 0, 0},
                          {"items=0-1", Kind::None, 0, 0},
                          {"bytes=x-1", Kind::None, 0, 0},
                          {"bytes=99999999999999999999-", Kind::None, 0, 0},
                          {"", Kind::None, 0, 0}};
    for (const Case& c : cases) {
        StaticSite::ByteRange r;
        EXPECT_EQ(StaticSite::parseRange(c.value, 100, r), c.kind) << c.value;
        if (c.kind == Kind::Satisfiable) {
            EXPECT_EQ(r.first, c.first) << c.value;
            EXPECT_EQ(r.last, c.last) << c.value;
        }
    }

    std::string data(1000, 'd');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    Folder f({{"index.html", kPage}, {"game.data", data}, {"game.data.gz", std::string(50, 'z')}});
    auto site = StaticSite::load(f.path.string());
    // A download resumed after 600 bytes of the plain form.
    auto rest = get(*site, "/game.data", "identity", "", "bytes=600-");
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(rest->body, data.substr(600));
    EXPECT_EQ(header(*rest, "Content-Range"), "bytes 600-999/1000");
    // The range of the compressed form is of its own bytes.
    auto zipped = get(*site, "/game.data", "gzip", "", "bytes=40-");
    EXPECT_EQ(zipped->body, std::string(10, 'z'));
    EXPECT_EQ(header(*zipped, "Content-Range"), "bytes 40-49/50");
    // Past the end: 416 with the size; an If-Range of another version: the whole file.
    auto past = get(*site, "/game.data", "", "", "bytes=1000-");
    EXPECT_EQ(past->status, 416);
    EXPECT_EQ(header(*past, "Content-Range"), "bytes */1000");
    auto changed = get(*site, "/game.data", "", "", "bytes=600-", "\"older\"");
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body.size(), 1000u);
    const std::string tag = header(*changed, "ETag");
    EXPECT_EQ(get(*site, "/game.data", "", "", "bytes=600-", tag)->status, 206);
}

namespace {
std::string sha256Prefix(const std::string& bytes)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
    char hex[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex, 16);
}
} // namespace

TEST(StaticSiteTest, ContentNamedFilesAreImmutableAndEachFormHasItsTag)
{
    const std::string wasm(300, 'w');
    const std::string hashed = "burrowrun." + sha256Prefix(wasm) + ".wasm";
    Folder f({{"index.html", kPage},
              {"index.html.gz", "GZ"},
              {"index.html.br", "B"},
              {hashed, wasm},
              {"burrowrun.0123456789abcdef.js", "not its hash"},
              {"sw.js", "worker"}});
    auto site = StaticSite::load(f.path.string());
    EXPECT_EQ(header(*get(*site, "/" + hashed), "Cache-Control"), StaticSite::kImmutable);
    for (const char* target : {"/", "/burrowrun.0123456789abcdef.js", "/sw.js"})
        EXPECT_EQ(header(*get(*site, target), "Cache-Control"), "no-cache") << target;

    // Brotli where accepted, gzip otherwise; three forms, three tags, and a tag
    // validates only its own form.
    auto br = get(*site, "/", "gzip, deflate, br");
    auto gz = get(*site, "/", "gzip");
    auto plain = get(*site, "/", "");
    EXPECT_EQ(br->body, "B");
    EXPECT_EQ(header(*br, "Content-Encoding"), "br");
    EXPECT_EQ(gz->body, "GZ");
    EXPECT_EQ(header(*plain, "Vary"), "Accept-Encoding");
    const std::string tags[] = {header(*br, "ETag"), header(*gz, "ETag"), header(*plain, "ETag")};
    EXPECT_NE(tags[0], tags[1]);
    EXPECT_NE(tags[1], tags[2]);
    EXPECT_NE(tags[0], tags[2]);
    EXPECT_EQ(get(*site, "/", "gzip", tags[1])->status, 304);
    EXPECT_EQ(get(*site, "/", "gzip", tags[2])->status, 200);
    EXPECT_EQ(site->compressedBytes(), 1u + wasm.size() + 12 + 6);
}
