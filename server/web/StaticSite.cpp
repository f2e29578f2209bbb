// StaticSite, answering: a request's file by name, its type, the encoding the
// browser accepts, cache validation and byte ranges. Any thread (read only).
#include "server/web/StaticSite.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace server {

namespace {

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
    if (ext == "webp")
        return "image/webp";
    if (ext == "webmanifest")
        return "application/manifest+json";
    if (ext == "txt")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

bool StaticSite::acceptsEncoding(std::string_view value, std::string_view coding)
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
        if (n == coding || (coding == "gzip" && n == "x-gzip") || n == "*") {
            // q=0 (any spelling of zero) refuses it.
            bool refused = false;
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

StaticSite::RangeKind StaticSite::parseRange(std::string_view value, std::size_t size, ByteRange& out)
{
    value = trim(value);
    if (value.size() < 6 || lower(value.substr(0, 6)) != "bytes=")
        return RangeKind::None;
    value = trim(value.substr(6));
    const auto dash = value.find('-');
    if (dash == std::string_view::npos || value.find(',') != std::string_view::npos)
        return RangeKind::None;
    auto number = [](std::string_view digits, std::size_t& n) {
        digits = trim(digits);
        if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        n = 0;
        for (char c : digits)
            n = n * 10 + static_cast<std::size_t>(c - '0');
        return true;
    };
    std::size_t a = 0, b = 0;
    const std::string_view left = trim(value.substr(0, dash)), right = trim(value.substr(dash + 1));
    if (left.empty()) { // the last b bytes
        if (!number(right, b))
            return RangeKind::None;
        if (b == 0 || size == 0)
            return RangeKind::Unsatisfiable;
        out = {size - std::min(b, size), size - 1};
        return RangeKind::Satisfiable;
    }
    if (!number(left, a))
        return RangeKind::None;
    if (right.empty()) {
        b = size == 0 ? 0 : size - 1;
    } else if (!number(right, b) || b < a) {
        return RangeKind::None;
    }
    if (a >= size)
        return RangeKind::Unsatisfiable;
    out = {a, std::min(b, size - 1)};
    return RangeKind::Satisfiable;
}

const StaticSite::Form& StaticSite::chooseForm(const File& f, std::string_view acceptEncoding) const
{
    for (const Form& form : f.forms) // smaller twins come after the plain form, br first
        if (!form.coding.empty() && acceptsEncoding(acceptEncoding, form.coding))
            return form;
    return f.forms.front();
}

std::optional<StaticAnswer> StaticSite::answer(const StaticRequest& request) const
{
    std::string_view path = request.target.substr(0, request.target.find_first_of("?#"));
    if (path == "/")
        path = "/index.html";
    auto it = files_.find(path);
    if (it == files_.end())
        return std::nullopt;
    const File& f = it->second;
    StaticAnswer a;
    a.contentType = f.contentType;
    if (request.method != "GET" && request.method != "HEAD") {
        a.status = 405;
        a.body = "only GET and HEAD are answered here\n";
        a.contentType = "text/plain; charset=utf-8";
        a.headers = {{"Allow", "GET, HEAD"}};
        return a;
    }
    a.headOnly = request.method == "HEAD";
    const Form& form = chooseForm(f, request.acceptEncoding);
    a.headers = {{"Cache-Control", f.immutable ? std::string(kImmutable) : "no-cache"},
                 {"ETag", form.etag},
                 {"Accept-Ranges", "bytes"},
                 {"X-Content-Type-Options", "nosniff"}};
    if (f.forms.size() > 1)
        a.headers.emplace_back("Vary", "Accept-Encoding");
    if (!form.coding.empty())
        a.headers.emplace_back("Content-Encoding", form.coding);
    if (!request.ifNoneMatch.empty() && matchesTag(request.ifNoneMatch, form.etag)) {
        a.status = 304;
        a.headOnly = true;
        return a;
    }
    a.body = form.bytes;
    // A range of this very form; If-Range with another tag asks for the whole of it.
    ByteRange range;
    const bool rangeValid = request.ifRange.empty() || trim(request.ifRange) == form.etag;
    switch (rangeValid ? parseRange(request.range, form.bytes.size(), range) : RangeKind::None) {
    case RangeKind::None:
        break;
    case RangeKind::Unsatisfiable:
        a.status = 416;
        a.body = {};
        a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(form.bytes.size()));
        break;
    case RangeKind::Satisfiable:
        a.status = 206;
        a.body = std::string_view(form.bytes).substr(range.first, range.last - range.first + 1);
        a.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" +
                                                    std::to_string(form.bytes.size()));
        break;
    }
    return a;
}

} // namespace server
