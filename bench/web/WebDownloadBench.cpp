// bench-web: what a browser's first visit downloads from the game server's page.
//
// Runs the real server in-process with the browser client of build-web/ (./burrow web)
// and fetches the page and everything it loads (script, wasm, packed assets) over
// loopback HTTP the way a browser does on a first visit (gzip accepted, nothing cached),
// adding up the bytes on the wire. Goal: under 6 MB.
#include "server/MapFile.h"
#include "server/Server.h"
#include "server/StaticSite.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

int main()
{
    const std::string source = BURROW_SOURCE_DIR_DEFAULT;
    try {
        server::ServerOptions options;
        options.port = 0;
        options.quiet = true;
        options.site = server::StaticSite::load(source + "/build-web");
        server::MapSet maps = server::loadMaps(source + "/maps");
        server::Server srv(options, maps);
        std::thread runner([&] { srv.run(); });

        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port()));
        std::size_t total = 0;
        int failures = 0;
        for (const char* path : {"/", "/burrowrun.js", "/burrowrun.wasm", "/burrowrun.data"}) {
            http::request<http::empty_body> req(http::verb::get, path, 11);
            req.set(http::field::host, "127.0.0.1");
            req.set(http::field::accept_encoding, "gzip, deflate, br");
            http::write(socket, req);
            beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            parser.body_limit(256u << 20);
            const std::size_t bytes = http::read(socket, buffer, parser);
            const auto& res = parser.get();
            std::printf("%-18s %3d %9zu bytes%s\n", path, res.result_int(), bytes,
                        res[http::field::content_encoding] == "gzip" ? " (gzip)" : "");
            if (res.result_int() != 200)
                ++failures;
            total += bytes;
        }
        srv.stop();
        runner.join();
        std::printf("FIGURE web_download_kb %.0f kB\n", double(total) / 1000.0);
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-web: %s (run ./burrow web first)\n", e.what());
        return 1;
    }
}
