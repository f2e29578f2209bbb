// StaticSite, loading the page's folder: every regular file inside it read once,
// with its type (contentTypeFor), entity tag, cache lifetime (long for
// content-named files) and compressed twins. Runs once at start, before the loops.
#include "server/web/StaticSite.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <openssl/evp.h>

namespace server {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw StaticSiteError("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// FNV-1a: a stable tag across restarts for the same bytes.
std::string etagOf(const std::string& bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[40];
    std::snprintf(text, sizeof text, "\"%016llx-%zx\"", static_cast<unsigned long long>(h), bytes.size());
    return text;
}

// The first 16 hex digits of the SHA-256 of bytes.
std::string hashPrefix(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 8)
        return {};
    static const char* digits = "0123456789abcdef";
    std::string out(16, '0');
    for (std::size_t i = 0; i < 8; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    return out;
}

// True when the leaf is STEM.HASH.EXT with HASH the bytes' own hash prefix.
bool namedByContent(const std::string& leaf, const std::string& bytes)
{
    const auto ext = leaf.rfind('.');
    if (ext == std::string::npos || ext < 17)
        return false;
    const auto dot = ext - 17;
    return leaf[dot] == '.' && dot > 0 && leaf.compare(dot + 1, 16, hashPrefix(bytes)) == 0;
}

// The real path of p when it is a regular file inside root (itself a real path).
std::optional<fs::path> realFileInside(const fs::path& p, const fs::path& root)
{
    std::error_code ec;
    const fs::path real = fs::canonical(p, ec);
    if (ec || !fs::is_regular_file(real, ec))
        return std::nullopt;
    auto r = root.begin();
    auto q = real.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == real.end() || *q != *r)
            return std::nullopt;
    return real;
}

} // namespace

std::shared_ptr<const StaticSite> StaticSite::load(const std::string& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw StaticSiteError("the web folder " + folder + " does not exist (./burrow web builds it)");
    const fs::path root = fs::canonical(folder, ec);
    if (ec)
        throw StaticSiteError("cannot resolve the web folder " + folder + ": " + ec.message());
    auto site = std::make_shared<StaticSite>();
    site->folder_ = folder;
    std::size_t total = 0;
    auto take = [&](const fs::path& real) {
        std::error_code sizeEc;
        const auto size = fs::file_size(real, sizeEc);
        if (sizeEc || size > kMaxFileBytes)
            throw StaticSiteError("the web file " + real.string() + " is unreadable or larger than 64 MiB");
        total += size;
        if (total > kMaxTotalBytes)
            throw StaticSiteError("the web folder " + folder + " holds more than 256 MiB");
        return readFile(real);
    };
    // Directory links are not followed; file links only when they stay inside.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string leaf = p.filename().string();
        if (!leaf.empty() && leaf[0] == '.') { // hidden files and folders are never served
            std::error_code dirEc;
            if (it->is_directory(dirEc))
                it.disable_recursion_pending();
            continue;
        }
        if (p.extension() == ".gz" || p.extension() == ".br")
            continue;
        const auto real = realFileInside(p, root);
        if (!real)
            continue;
        File f;
        f.forms.push_back(Form{take(*real), {}, {}});
        for (const char* coding : {"br", "gzip"}) {
            fs::path twin = p;
            twin += coding == std::string_view("br") ? ".br" : ".gz";
            std::error_code twinEc;
            if (!fs::exists(fs::symlink_status(twin, twinEc)))
                continue;
            const auto realTwin = realFileInside(twin, root);
            if (!realTwin)
                continue;
            std::string bytes = take(*realTwin);
            if (bytes.size() < f.forms.front().bytes.size()) // no gain: never sent
                f.forms.push_back(Form{std::move(bytes), {}, coding});
        }
        for (Form& form : f.forms)
            form.etag = etagOf(form.bytes);
        f.contentType = contentTypeFor(leaf);
        f.immutable = namedByContent(leaf, f.forms.front().bytes);
        site->files_.emplace("/" + p.lexically_relative(root).generic_string(), std::move(f));
    }
    if (ec)
        throw StaticSiteError("cannot list the web folder " + folder + ": " + ec.message());
    if (!site->files_.count("/index.html"))
        throw StaticSiteError("the web folder " + folder + " has no index.html (./burrow web builds it)");
    return site;
}

std::size_t StaticSite::compressedBytes() const
{
    std::size_t total = 0;
    for (const auto& [path, f] : files_) {
        std::size_t smallest = f.forms.front().bytes.size();
        for (const Form& form : f.forms)
            smallest = std::min(smallest, form.bytes.size());
        total += smallest;
    }
    return total;
}

} // namespace server
