// The browser edition served by the real score server from a scratch folder:
// types, validators and compression as a browser meets them, a refusal for
// every way out of the folder, and a clear stop at start for a folder that
// cannot be served.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>

#include "tests/server/metrics_reader.h"
#include "tests/server/score_server.h"

namespace {

// Creates or truncates the file and writes the text in binary mode, so the bytes land unchanged.
// The temporary stream closes at the end of the statement, before any request can read the file.
void write(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Returns a header's value from a raw reply, or "" when the header is absent. The name must match
// exactly, in case and in spacing.
std::string header_of(const std::string &reply, const std::string &name)
{
    const size_t at = reply.find("\r\n" + name + ": ");
    // A match past the first blank line lies in the body, so it counts as absent. This keeps page
    // text from posing as a header.
    if (at == std::string::npos || at > reply.find("\r\n\r\n"))
        return "";
    // Skips the leading CRLF and the ": ", two bytes each. For "ETag" found at 40, the value
    // starts at 48.
    const size_t start = at + 4 + name.size();
    // The value runs to the next CRLF. If there is none, find gives npos and substr takes the rest
    // of the reply.
    return reply.substr(start, reply.find("\r\n", start) - start);
}

int status_of(const std::string &reply)
{
    // Reads the number after "HTTP/1.0 ": "HTTP/1.0 304 Not Modified" gives 304. Any other start,
    // including an empty reply, gives -1, which fails every status check.
    return reply.compare(0, 9, "HTTP/1.0 ") == 0 ? atoi(reply.c_str() + 9) : -1;
}

std::string gunzip(const std::string &data)
{
    z_stream z{};
    // The 15 + 16 asks zlib for the largest window and expects a gzip header and trailer around
    // the data.
    inflateInit2(&z, 15 + 16);
    // The whole body must inflate in one call into this 1 MiB buffer. A stream that does not end
    // there yields "", which never equals module_.
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    const bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(ok ? z.total_out : 0);
    inflateEnd(&z);
    return out;
}

class WebRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two separate scratch folders: root_ is served, and outside_ holds what must never come
        // out through it.
        root_ = score_server_make_dir();
        outside_ = score_server_make_dir();
        ASSERT_FALSE(root_.empty());
        write(root_ + "/index.html", "<!DOCTYPE html><title>Kelvadrome</title>");
        // This makes 50004 bytes, almost all one repeated letter, so the gzip reply can be
        // required to be under a tenth of the size.
        module_ = std::string(50000, 'k') + "wasm";
        write(root_ + "/game.wasm", module_);
        write(root_ + "/game.js", "var Module;");
        write(root_ + "/music.ogg", "OggS....");
        // The texts "hidden" in .env and "outside" in secret.txt are the markers the escape test
        // searches every reply for.
        write(root_ + "/.env", "hidden");
        mkdir((root_ + "/data").c_str(), 0755);
        write(root_ + "/data/menu.png", "PNG");
        write(outside_ + "/secret.txt", "outside");
        // leak.txt sits inside root_ but points at the file outside it.
        ASSERT_EQ(symlink((outside_ + "/secret.txt").c_str(), (root_ + "/leak.txt").c_str()), 0);
        ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, {"--quiet", "--web-root", root_}));
    }
    void TearDown() override
    {
        // The server must exit with status 0 once the test is over.
        EXPECT_EQ(score_server_stop(server_), 0);
        score_server_remove_dir(server_);
        command_output("rm -rf '" + root_ + "' '" + outside_ + "'");
    }
    std::string get(const std::string &path, const std::string &headers = "", const char *method = "GET")
    {
        // Any extra headers passed in must end with their own CRLF; the last CRLF closes the
        // header block.
        return tcp_exchange(server_.port, std::string(method) + " " + path + " HTTP/1.1\r\nHost: x\r\n" +
                                              headers + "\r\n");
    }
    ScoreServer server_;
    std::string root_, outside_, module_;
};

TEST_F(WebRoot, ServesEachFileWithItsTypeAndAPolicy)
{
    // The bare folder serves index.html, and a query string does not change which file is chosen.
    struct Case {
        const char *path, *type;
    } cases[] = {
        {"/play/", "text/html; charset=utf-8"},
        {"/play/index.html", "text/html; charset=utf-8"},
        {"/play/game.js", "text/javascript; charset=utf-8"},
        {"/play/game.wasm", "application/wasm"},
        {"/play/music.ogg", "audio/ogg"},
        {"/play/data/menu.png", "image/png"},
        {"/play/game.js?v=2", "text/javascript; charset=utf-8"},
    };
    // Each case needs a policy that starts with default-src 'none', allows WebAssembly compilation
    // but no inline code, and comes with an ETag.
    for (const Case &c : cases) {
        const std::string reply = get(c.path);
        EXPECT_EQ(status_of(reply), 200) << c.path << "\n" << reply.substr(0, 300);
        EXPECT_EQ(header_of(reply, "Content-Type"), c.type) << c.path;
        EXPECT_EQ(header_of(reply, "X-Content-Type-Options"), "nosniff") << c.path;
        const std::string policy = header_of(reply, "Content-Security-Policy");
        EXPECT_EQ(policy.find("default-src 'none'"), 0u) << c.path << ": " << policy;
        EXPECT_NE(policy.find("'wasm-unsafe-eval'"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
        EXPECT_FALSE(header_of(reply, "ETag").empty()) << c.path;
    }
    EXPECT_EQ(body_of(get("/play/game.wasm")), module_);
    // HEAD states the full length of game.wasm, 50004 bytes, yet carries no body.
    const std::string head = get("/play/game.wasm", "", "HEAD");
    EXPECT_EQ(status_of(head), 200);
    EXPECT_EQ(header_of(head, "Content-Length"), std::to_string(module_.size()));
    EXPECT_EQ(body_of(head), "");

    // Without its trailing slash, the edition's path answers 301 pointing at "/play/".
    const std::string bare = get("/play");
    EXPECT_EQ(status_of(bare), 301);
    EXPECT_EQ(header_of(bare, "Location"), "/play/");
    // The leaderboard offers the edition.
    EXPECT_NE(get("/").find("<a href=\"/play/\">"), std::string::npos);
}

TEST_F(WebRoot, CompressesForBrowsersThatAskAndRevalidatesByETag)
{
    // A list offering several encodings still gets gzip, plus Vary so that caches keep the two
    // forms apart.
    const std::string packed = get("/play/game.wasm", "Accept-Encoding: gzip, deflate, br\r\n");
    EXPECT_EQ(header_of(packed, "Content-Encoding"), "gzip");
    EXPECT_EQ(header_of(packed, "Vary"), "Accept-Encoding");
    EXPECT_LT(body_of(packed).size(), module_.size() / 10);
    EXPECT_EQ(gunzip(body_of(packed)), module_);
    // Declined with q=0, or already compressed: sent as it is.
    EXPECT_EQ(header_of(get("/play/game.wasm", "Accept-Encoding: gzip;q=0\r\n"), "Content-Encoding"), "");
    EXPECT_EQ(header_of(get("/play/music.ogg", "Accept-Encoding: gzip\r\n"), "Content-Encoding"), "");

    // The plain and gzip forms carry different tags. A match on the plain tag gives 304 with no
    // body, echoing the same tag.
    const std::string plain_tag = header_of(get("/play/game.wasm"), "ETag");
    const std::string packed_tag = header_of(packed, "ETag");
    EXPECT_NE(plain_tag, packed_tag);
    const std::string again = get("/play/game.wasm", "If-None-Match: " + plain_tag + "\r\n");
    EXPECT_EQ(status_of(again), 304);
    EXPECT_EQ(body_of(again), "");
    EXPECT_EQ(header_of(again, "ETag"), plain_tag);
    EXPECT_EQ(status_of(get("/play/game.wasm", "If-None-Match: \"other\"\r\n")), 200);
    EXPECT_EQ(header_of(get("/play/game.wasm"), "Cache-Control"), "no-cache");

    // A new release under the same name is a new validator.
    write(root_ + "/game.wasm", module_ + "v2");
    const std::string changed = get("/play/game.wasm", "If-None-Match: " + plain_tag + "\r\n");
    EXPECT_EQ(status_of(changed), 200);
    EXPECT_EQ(body_of(changed), module_ + "v2");
    // Counted and logged as what they were: one answer spared its body.
    const Scrape m = scrape(server_);
    EXPECT_EQ(m.at(requests_key("web_file", "not_modified")), 1);
    EXPECT_EQ(m.at(requests_key("web_file", "served")), 7);
}

TEST_F(WebRoot, NothingOutsideTheFolderIsEverServed)
{
    // 400 is for targets refused as malformed: dot segments, encoded dots, slashes, backslashes or
    // NUL, a bad escape, or a 303-character name. 404 is for names that parse but are hidden,
    // symlinked, folders, doubled slashes or missing.
    struct Case {
        std::string path;
        int status;
    } cases[] = {
        {"/play/../scores.db", 400},
        {"/play/data/../../secret.txt", 400},
        {"/play/%2e%2e/secret.txt", 400},
        {"/play/%2E%2E/%2E%2E/etc/passwd", 400},
        {"/play/data%2fmenu.png", 400},
        {"/play/data%2Fmenu.png", 400},
        {"/play/data%5c..%5cindex.html", 400},
        {"/play/index.html%00.png", 400},
        {"/play/%zz", 400},
        {"/play/" + std::string(300, 'a') + ".js", 400},
        {"/play/./index.html", 400},
        {"/play/.env", 404},
        {"/play/leak.txt", 404},
        {"/play/data/", 404},
        {"/play/data", 404},
        {"/play//index.html", 404},
        {"/play/missing.js", 404},
        {"/play/in dex.html", 400},  // a space ends the target: not a request line
    };
    for (const Case &c : cases) {
        const std::string reply = get(c.path);
        EXPECT_EQ(status_of(reply), c.status) << c.path << "\n" << reply.substr(0, 200);
        // Whatever the status, neither marker text may appear anywhere in the reply.
        EXPECT_EQ(reply.find("outside"), std::string::npos) << c.path;
        EXPECT_EQ(reply.find("hidden"), std::string::npos) << c.path;
    }
}

// Each folder that cannot be served must make the start fail and the server exit with status 1.
// Its server.err must name the option, the path and the reason.
TEST(WebRootStart, AFolderThatCannotBeServedStopsTheServerAtOnce)
{
    const std::string dir = score_server_make_dir();
    write(dir + "/file", "x");
    mkdir((dir + "/empty").c_str(), 0755);
    struct Case {
        std::string root, says;
    } cases[] = {
        {dir + "/missing", "No such file or directory"},
        {dir + "/file", "not a folder"},
        {dir + "/empty", "no readable index.html"},
    };
    for (const Case &c : cases) {
        // A fresh ScoreServer for each case gives every start its own folder and error file.
        ScoreServer s;
        EXPECT_FALSE(score_server_start(s, KV_SERVER_BINARY, {"--web-root", c.root}));
        EXPECT_EQ(s.exit_status, 1) << c.root;
        const std::string err = score_server_read_file(s.dir + "/server.err");
        EXPECT_NE(err.find("--web-root " + c.root + ": " + c.says), std::string::npos) << err;
        score_server_remove_dir(s);
    }
    // No fixture owns this folder, so the test removes the folder it made for the cases.
    command_output("rm -rf '" + dir + "'");
}

// With no --web-root given, /play/ is 404 and the leaderboard page carries no link to it.
TEST(WebRootStart, WithoutAFolderPlayIsNotFoundAndNotOffered)
{
    ScoreServer s;
    ASSERT_TRUE(score_server_start(s, KV_SERVER_BINARY, {"--quiet"}));
    EXPECT_EQ(status_of(tcp_exchange(s.port, "GET /play/ HTTP/1.0\r\n\r\n")), 404);
    EXPECT_EQ(tcp_exchange(s.port, "GET / HTTP/1.0\r\n\r\n").find("/play/"), std::string::npos);
    EXPECT_EQ(score_server_stop(s), 0);
    score_server_remove_dir(s);
}

}  // namespace
