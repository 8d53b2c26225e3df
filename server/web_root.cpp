// Serving the browser edition's files. Paths are decoded and vetted before
// any file is touched, and the file found must still lie inside the folder
// once links are resolved. Each file is read, hashed and compressed once and
// kept until it changes on disk.
#include "server/web_root.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "scores/md5.h"

namespace {

// resolve skips this many characters without checking them, so it must be given only paths that
// start with this prefix; the bare "/play" is redirected by web_file_response before resolve runs.
constexpr char PREFIX[] = "/play/";
// load refuses larger files before reading them, which also keeps body lengths within the uInt
// sizes handed to zlib.
constexpr off_t LARGEST_FILE = 64 * 1024 * 1024;

// What the page needs: its own scripts and WebAssembly, fetches back to this
// server (data, uploads), pictures and sounds the game decodes into blobs.
constexpr char POLICY[] =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; "
    "img-src 'self' blob: data:; media-src 'self' blob: data:; style-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct FileType {
    const char *extension;
    const char *type;
    bool compress;  // text and code shrink; pictures and sound already are
};

// Matched by suffix in this order, and the first match wins; a name with no listed suffix gets
// octet-stream and no compression.
const FileType TYPES[] = {
    {".html", "text/html; charset=utf-8", true},
    {".js", "text/javascript; charset=utf-8", true},
    {".wasm", "application/wasm", true},
    {".data", "application/octet-stream", true},
    {".css", "text/css; charset=utf-8", true},
    {".json", "application/json", true},
    {".svg", "image/svg+xml", true},
    {".txt", "text/plain; charset=utf-8", true},
    {".png", "image/png", false},
    {".jpg", "image/jpeg", false},
    {".ico", "image/vnd.microsoft.icon", false},
    {".ogg", "audio/ogg", false},
};

const FileType *type_of(const std::string &name)
{
    for (const FileType &t : TYPES) {
        const size_t n = strlen(t.extension);
        // The name must be longer than the suffix, so a bare ".js" matches nothing; for
        // "game.wasm", n is 5 and the last five characters are compared.
        if (name.size() > n && name.compare(name.size() - n, n, t.extension) == 0)
            return &t;
    }
    static const FileType other = {"", "application/octet-stream", false};
    return &other;
}

// One entry per resolved path; mtime, size and inode together decide whether the stored body still
// matches the disk.
struct CachedFile {
    struct timespec mtime;
    off_t size;
    ino_t inode;
    std::string body, gzipped;
    std::string etag;  // of the plain body; the gzipped one adds "-gz"
};

// Guards cache and the entries load returns; web_file_response holds it from load until the
// response string is built, because the returned pointer refers into the map.
std::mutex cache_lock;
std::map<std::string, CachedFile> cache;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only ASCII letters, digits, hyphen, underscore and dot may appear in a segment; any other byte,
// including spaces and non-ASCII, makes resolve answer 404.
bool plain_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The file a path under /play/ names, relative to the folder: 200 with *file
// set, or the status to refuse it with.
int resolve(const std::string &path, std::string *file)
{
    // The cap applies to the raw path, before any decoding.
    if (path.size() > WEB_PATH_MAX)
        return 400;
    std::string decoded;
    for (size_t i = strlen(PREFIX); i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            // Both digits must exist: for "/play/a%4" the '%' is at 7, i + 2 is 9, which equals
            // the size, so hi and lo become -1 and the answer is 400; lo is read only when hi is
            // valid.
            const int hi = i + 2 < path.size() ? hex_digit(path[i + 1]) : -1;
            const int lo = hi >= 0 ? hex_digit(path[i + 2]) : -1;
            if (lo < 0)
                return 400;
            c = char(hi * 16 + lo);
            // A slash or a backslash that only appears once decoded is a way
            // around the segment checks below; a zero byte cuts names short.
            if (c == '/' || c == '\\' || c == '\0')
                return 400;
            // Skips the two digits just consumed; the loop's ++i then moves past the escape.
            i += 2;
        }
        decoded += c;
    }
    // "/play/" names the folder's start page.
    if (decoded.empty())
        decoded = "index.html";
    std::stringstream segments(decoded);
    std::string segment;
    int count = 0;
    // getline yields no empty segment for a trailing slash, which is why that case is checked
    // again after the loop.
    while (std::getline(segments, segment, '/')) {
        ++count;
        // Dot segments are a bad request (400), unlike names that merely cannot exist here (404).
        if (segment == "." || segment == "..")
            return 400;
        // Hidden files and anything but plain names are never part of the
        // edition; an empty segment ("a//b") names nothing either.
        if (segment.empty() || segment[0] == '.')
            return 404;
        for (char c : segment)
            if (!plain_name_char(c))
                return 404;
    }
    // For decoded "sub/", the loop sees only "sub", so the trailing slash is caught here.
    if (count == 0 || decoded.back() == '/')
        return 404;
    *file = decoded;
    return 200;
}

// The file, read whole when it changed since it was last served; null when
// it is not a readable plain file inside dir.
const CachedFile *load(const std::string &dir, const std::string &relative)
{
    char root[PATH_MAX], real[PATH_MAX];
    const std::string full = dir + "/" + relative;
    // realpath resolves links and dot segments in both the folder and the file, so the test below
    // compares actual locations; a missing file fails here and ends as 404.
    if (!realpath(dir.c_str(), root) || !realpath(full.c_str(), real))
        return nullptr;
    const size_t root_length = strlen(root);
    // The byte after the root must be a slash, so "/srv/web2/x" is not accepted under root
    // "/srv/web", and the root itself is refused too.
    if (strncmp(real, root, root_length) != 0 || real[root_length] != '/')
        return nullptr;
    struct stat st;
    if (stat(real, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > LARGEST_FILE)
        return nullptr;

    // Keyed by the real path, so two links to one file share an entry; a new entry starts with an
    // empty etag, which the test below treats as not yet loaded.
    CachedFile &entry = cache[real];
    // Size, inode and nanosecond mtime must all match to reuse the stored copy; a file replaced by
    // rename changes its inode even if size and time coincide.
    if (!entry.etag.empty() && entry.size == st.st_size && entry.inode == st.st_ino &&
        entry.mtime.tv_sec == st.st_mtim.tv_sec && entry.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return &entry;
    std::ifstream in(real, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that stopped before end of file drops the entry, so a half-read body is neither
    // cached nor served; reaching eof counts as success.
    if (!in.good() && !in.eof()) {
        cache.erase(real);
        return nullptr;
    }
    entry.mtime = st.st_mtim;
    entry.size = st.st_size;
    entry.inode = st.st_ino;
    entry.body = std::move(body);
    char hex[MD5_HEX_CHARS + 1];
    md5_hex_of(entry.body.data(), entry.body.size(), hex);
    // The tag is the first 20 hex characters of the body's MD5, in double quotes;
    // web_file_response relies on the closing quote being last.
    entry.etag = "\"" + std::string(hex, 20) + "\"";
    // Cleared so a changed file that no longer shrinks is served plain rather than with its old
    // compressed data.
    entry.gzipped.clear();
    if (type_of(relative)->compress) {
        z_stream z{};
        // windowBits of 15 + 16 asks zlib for a gzip wrapper instead of a zlib stream, which is
        // what Content-Encoding: gzip needs.
        if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK) {
            std::string out(deflateBound(&z, uLong(entry.body.size())) + 32, '\0');
            z.next_in = reinterpret_cast<Bytef *>(&entry.body[0]);
            z.avail_in = uInt(entry.body.size());
            z.next_out = reinterpret_cast<Bytef *>(&out[0]);
            z.avail_out = uInt(out.size());
            // Kept only when the stream finished and came out smaller than the body; otherwise
            // gzipped stays empty and only the plain body is ever sent, as for an empty file.
            if (deflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out < entry.body.size()) {
                out.resize(z.total_out);
                entry.gzipped = std::move(out);
            }
            deflateEnd(&z);
        }
    }
    return &entry;
}

// A request header's value, or empty; names compare without case.
std::string header(const char *request, size_t length, const char *name)
{
    const std::string text(request, length);
    const size_t name_length = strlen(name);
    // Scanning starts after the first newline, so the request line is never taken for a header;
    // the first matching line wins.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        const size_t start = at + 1;
        // The length test keeps the ':' lookup in range, and requiring the colon right after the
        // name stops a longer header name from matching.
        if (text.size() - start > name_length && strncasecmp(text.c_str() + start, name, name_length) == 0 &&
            text[start + name_length] == ':') {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string value = text.substr(start + name_length + 1, end - start - name_length - 1);
            // Only trailing CR and spaces are trimmed; the list parsers below strip spaces at the
            // start of each item.
            while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
                value.pop_back();
            return value;
        }
    }
    return "";
}

// Only the first item naming gzip decides: "br, gzip;q=0" is refused by its zero q, while "gzip"
// or "gzip;q=0.5" is accepted; an empty value means no gzip.
bool accepts_gzip(const std::string &accept_encoding)
{
    std::stringstream items(accept_encoding);
    std::string item;
    while (std::getline(items, item, ',')) {
        while (!item.empty() && item[0] == ' ')
            item.erase(0, 1);
        // Items that only begin with "gzip", such as "gzipx", are skipped; the comparison is
        // case-sensitive.
        if (item.compare(0, 4, "gzip") != 0 || (item.size() > 4 && item[4] != ';' && item[4] != ' '))
            continue;
        const size_t q = item.find("q=");
        return q == std::string::npos || strtod(item.c_str() + q + 2, nullptr) > 0.0;
    }
    return false;
}

// "*" matches any tag; otherwise each item is compared after dropping leading spaces and a weak
// "W/" prefix, so W/"abc" matches "abc".
bool etag_listed(const std::string &if_none_match, const std::string &etag)
{
    if (if_none_match == "*")
        return true;
    std::stringstream items(if_none_match);
    std::string item;
    while (std::getline(items, item, ',')) {
        while (!item.empty() && item[0] == ' ')
            item.erase(0, 1);
        if (item.compare(0, 2, "W/") == 0)
            item.erase(0, 2);
        if (item == etag)
            return true;
    }
    return false;
}

const char *status_line(int status)
{
    switch (status) {
    case 200: return "200 OK";
    case 301: return "301 Moved Permanently";
    case 304: return "304 Not Modified";
    case 400: return "400 Bad Request";
    default: return "404 Not Found";
    }
}

std::string answer(int status, const std::string &headers, const std::string &body, bool head)
{
    std::string top = std::string("HTTP/1.0 ") + status_line(status) + "\r\n" + headers +
                      "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: " + POLICY +
                      "\r\nConnection: close\r\n\r\n";
    // HEAD answers and 304s carry headers only; for HEAD, Content-Length still gives the size of
    // the body that was left out.
    return head || status == 304 ? top : top + body;
}

// Only 400 has its own text; every other status reads as not found, and neither may be stored by
// caches.
std::string refusal(int status, bool head)
{
    const std::string text = status == 400 ? "Bad request\n" : "Not found\n";
    return answer(status,
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                      std::to_string(text.size()) + "\r\nCache-Control: no-store\r\n",
                  text, head);
}

}  // namespace

// Checks, in order, that the folder exists, is a folder, can be listed and entered, and holds a
// readable index.html; the first failure fills *error with the option name and cause.
bool web_root_usable(const std::string &dir, std::string *error)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        *error = "--web-root " + dir + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "--web-root " + dir + ": not a folder";
        return false;
    }
    if (access(dir.c_str(), R_OK | X_OK) != 0) {
        *error = "--web-root " + dir + ": cannot read the folder: " + strerror(errno);
        return false;
    }
    const std::string page = dir + "/index.html";
    if (access(page.c_str(), R_OK) != 0) {
        *error = "--web-root " + dir + ": no readable index.html there (" + strerror(errno) +
                 "); point it at the built browser edition";
        return false;
    }
    return true;
}

// "/playground" is not a web path; only "/play" itself and paths under "/play/" are.
bool is_web_path(const std::string &path)
{
    return path == "/play" || path.compare(0, strlen(PREFIX), PREFIX) == 0;
}

std::string web_file_response(const std::string &dir, const std::string &path, const char *request,
                              size_t request_length, bool head, int *status)
{
    if (path == "/play") {
        *status = 301;
        return answer(301, "Location: /play/\r\nContent-Length: 0\r\nCache-Control: no-cache\r\n", "",
                      head);
    }
    std::string relative;
    *status = resolve(path, &relative);
    if (*status != 200)
        return refusal(*status, head);

    std::lock_guard<std::mutex> lock(cache_lock);
    const CachedFile *file = load(dir, relative);
    if (!file) {
        *status = 404;
        return refusal(404, head);
    }
    const bool gzip = !file->gzipped.empty() &&
                      accepts_gzip(header(request, request_length, "accept-encoding"));
    const std::string &body = gzip ? file->gzipped : file->body;
    // Inserting "-gz" before the closing quote turns "\"abc\"" into "\"abc-gz\"", so the two
    // encodings never validate each other.
    const std::string etag = gzip ? file->etag.substr(0, file->etag.size() - 1) + "-gz\"" : file->etag;
    // Names stay the same from one release to the next, so every file is
    // checked again on use; an unchanged one costs a 304 and no body.
    std::string headers = "ETag: " + etag + "\r\nCache-Control: no-cache\r\n";
    // Sent for every compressible type, whether or not this file has a gzip copy.
    if (type_of(relative)->compress)
        headers += "Vary: Accept-Encoding\r\n";
    // Tested before Content-Type and Content-Length are added, so a 304 carries only the tag,
    // caching and Vary headers plus those answer always adds.
    if (etag_listed(header(request, request_length, "if-none-match"), etag)) {
        *status = 304;
        return answer(304, headers, "", head);
    }
    headers += std::string("Content-Type: ") + type_of(relative)->type + "\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
    if (gzip)
        headers += "Content-Encoding: gzip\r\n";
    return answer(200, headers, body, head);
}
