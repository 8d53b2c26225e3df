// The installed game: the Debian packages made from this tree (built and
// unpacked by the build_debs.sh fixture), installs to other prefixes, the
// launcher's per-user folder, and a real game played from the installed
// launcher on Xvfb.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string deb_dir = KV_DEB_DIR;
const std::string root = deb_dir + "/root";
const std::string app_id = "io.github.kelvadrome.kelvadrome";

// Runs a shell command; returns its exit status and, in *output, what it
// printed on standard output and standard error together.
int run(const std::string &command, std::string *output = nullptr)
{
    FILE *f = popen((command + " 2>&1").c_str(), "r");
    if (!f)
        return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    int status = pclose(f);
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Value of "Key=" in a desktop entry or unit file; the first one wins.
std::string key_value(const std::string &text, const std::string &key)
{
    for (const std::string &line : lines_of(text))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return "";
}

std::string make_scratch(const std::string &tag)
{
    std::string tmpl = "/tmp/kv-package-" + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return "";
    return buf.data();
}

struct ScratchDir {
    std::string path;
    explicit ScratchDir(const std::string &tag) : path(make_scratch(tag)) {}
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

bool is_elf(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// Width and height from a PNG's IHDR chunk; 0 x 0 when it is no PNG.
std::pair<int, int> png_size(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char *>(h), sizeof h);
    if (!in || h[0] != 0x89 || h[1] != 'P' || h[12] != 'I' || h[15] != 'R')
        return {0, 0};
    auto be = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
    return {be(16), be(20)};
}

bool is_executable_file(const fs::path &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

// Every path below dir whose file name starts with "hiscore".
std::vector<std::string> hiscore_files_below(const std::string &dir)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec))
        if (it->path().filename().string().rfind("hiscore", 0) == 0)
            found.push_back(it->path().string());
    return found;
}

// How many of four points inside a 64-pixel square centred at (x, y) in shot
// show the colours of the square centred at (ox, oy) in reference; the
// square is shaded, so each point is compared with its own counterpart.
int square_points(const Screenshot &shot, int x, int y, const Screenshot &reference, int ox, int oy)
{
    static const int points[4][2] = {{-20, -20}, {20, -20}, {-20, 20}, {20, 20}};
    int n = 0;
    for (const auto &p : points)
        n += near(pixel_at(shot, x + p[0], y + p[1]), pixel_at(reference, ox + p[0], oy + p[1]), 40);
    return n;
}

bool package_built()
{
    return fs::is_directory(root + "/usr");
}

// Installs this build with `cmake --install` under prefix; the output is
// returned for failure messages.
bool install_to(const std::string &prefix, std::string *output)
{
    return run(std::string(KV_CMAKE_COMMAND) + " --install " + shell_quoted(KV_BUILD_DIR) + " --prefix " +
                   shell_quoted(prefix),
               output) == 0;
}

// The four packages of one build and what each must hold.
struct Deb {
    const char *package;
    bool arch_all;
    const char *section;
};
const Deb debs[] = {
    {"kelvadrome", false, "games"},
    {"kelvadrome-data", true, "games"},
    {"kelvadrome-server", false, "net"},
    {"kelvadrome-web", true, "games"},
};

// Where kelvadrome-web puts the browser edition for the server to serve, and
// the file that gives the system service its --web-root.
const std::string web_root = "/usr/share/games/kelvadrome-web";
const std::string web_env = "/usr/lib/kelvadrome-web/kelvadrome-web.env";

std::string deb_path(const Deb &d)
{
    std::string arch;
    if (d.arch_all) {
        arch = "all";
    } else {
        run("dpkg --print-architecture", &arch);
        arch = trim(arch);
    }
    return deb_dir + "/" + d.package + "_" KV_VERSION "_" + arch + ".deb";
}

std::string control_field(const Deb &d, const std::string &field)
{
    std::string value;
    run("dpkg-deb -f " + shell_quoted(deb_path(d)) + " " + field, &value);
    return trim(value);
}

// Paths a package holds, without the leading "./", one per entry.
std::vector<std::string> package_files(const Deb &d)
{
    std::string out;
    run("dpkg-deb --fsys-tarfile " + shell_quoted(deb_path(d)) + " | tar -t", &out);
    std::vector<std::string> files;
    for (std::string line : lines_of(out)) {
        if (line.rfind("./", 0) == 0)
            line.erase(0, 2);
        if (!line.empty() && line.back() != '/')
            files.push_back(line);
    }
    return files;
}

bool holds(const std::vector<std::string> &files, const std::string &path)
{
    return std::find(files.begin(), files.end(), path) != files.end();
}

// The names in a Depends-style field, versions and alternatives dropped.
std::vector<std::string> relation_names(const std::string &field)
{
    std::vector<std::string> names;
    std::string name;
    bool in_name = true;
    for (char c : field + ",") {
        if (c == ',' || c == '|') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
            in_name = true;
        } else if (c == ' ' || c == '(') {
            in_name = name.empty();
        } else if (in_name) {
            name += c;
        }
    }
    return names;
}

bool has(const std::vector<std::string> &v, const std::string &x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Text between <tag ...> and </tag> of the first element that starts with
// open (for example `<url type="homepage">`).
std::string element_text(const std::string &xml, const std::string &open, const std::string &close)
{
    size_t at = xml.find(open);
    if (at == std::string::npos)
        return "";
    at += open.size();
    return xml.substr(at, xml.find(close, at) - at);
}

// Value of NAME= in a shell script, quotes removed.
std::string shell_variable(const std::string &script, const std::string &name)
{
    std::string v = key_value(script, name);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

TEST(Package, ControlFieldsNameTheRelease)
{
    ASSERT_TRUE(package_built()) << "the build_debs fixture did not unpack the packages into " << root;
    std::string metainfo = read_file(root + "/usr/share/metainfo/" + app_id + ".metainfo.xml");
    std::string homepage = element_text(metainfo, "<url type=\"homepage\">", "</url>");
    for (const Deb &d : debs) {
        SCOPED_TRACE(d.package);
        EXPECT_EQ(control_field(d, "Package"), d.package);
        EXPECT_EQ(control_field(d, "Version"), KV_VERSION) << "debian/changelog and project() disagree";
        EXPECT_EQ(control_field(d, "Section"), d.section);
        EXPECT_EQ(control_field(d, "Priority"), "optional");
        EXPECT_NE(control_field(d, "Maintainer").find('<'), std::string::npos);
        // The archive and the software centre send people to the same page.
        EXPECT_EQ(control_field(d, "Homepage"), homepage);
        EXPECT_GT(lines_of(control_field(d, "Description")).size(), 3u) << "no long description";
    }
}

TEST(Package, DependenciesPullTheRightLibraries)
{
    ASSERT_TRUE(package_built());
    const Deb &game = debs[0], &data = debs[1], &server = debs[2], &web = debs[3];

    // The game runs on sdl12-compat, which every test uses; classic SDL 1.2
    // must not be able to satisfy it.
    std::string depends = control_field(game, "Depends");
    std::vector<std::string> game_deps = relation_names(depends);
    for (const char *lib : {"libc6", "libstdc++6", "libsdl1.2-compat-shim", "libsdl-mixer1.2",
                            "libsdl-image1.2", "libsdl-net1.2", "libfreetype6", "kelvadrome-data"})
        EXPECT_TRUE(has(game_deps, lib)) << lib << " missing from: " << depends;
    EXPECT_FALSE(has(game_deps, "libsdl1.2debian")) << depends;
    EXPECT_NE(depends.find("kelvadrome-data (= " KV_VERSION ")"), std::string::npos) << depends;
    // Uploads and the web page work out of the box with the server and a
    // browser opener, but the game plays without them.
    std::vector<std::string> recommends = relation_names(control_field(game, "Recommends"));
    EXPECT_TRUE(has(recommends, "kelvadrome-server"));
    EXPECT_TRUE(has(recommends, "xdg-utils"));
    EXPECT_FALSE(has(game_deps, "kelvadrome-server"));

    // The data links to these packages' fonts.
    std::vector<std::string> data_deps = relation_names(control_field(data, "Depends"));
    EXPECT_TRUE(has(data_deps, "fonts-dejavu-extra"));
    EXPECT_TRUE(has(data_deps, "fonts-roboto-unhinted"));

    // The server needs its database and crypto libraries, nothing graphical.
    std::string server_depends = control_field(server, "Depends");
    std::vector<std::string> server_deps = relation_names(server_depends);
    for (const char *lib : {"libsqlite3-0", "libsodium23", "libc6"})
        EXPECT_TRUE(has(server_deps, lib)) << lib << " missing from: " << server_depends;
    for (const std::string &dep : server_deps)
        EXPECT_TRUE(dep.find("sdl") == std::string::npos && dep.find("gl") == std::string::npos &&
                    dep.find("x11") == std::string::npos)
            << dep << " in the server's Depends";

    // The browser edition runs in the browser: it needs no library of this
    // system, and it names the Debian sources of the libraries compiled into
    // it, at the versions it was built from.
    for (const std::string &dep : relation_names(control_field(web, "Depends")))
        EXPECT_TRUE(dep.rfind("lib", 0) != 0) << dep << " in the browser edition's Depends";
    EXPECT_TRUE(has(relation_names(control_field(web, "Recommends")), "kelvadrome-server"));
    std::string built_using = control_field(web, "Built-Using");
    for (const char *source : {"zlib (= ", "freetype (= "})
        EXPECT_NE(built_using.find(source), std::string::npos) << source << " missing from: " << built_using;
}

TEST(Package, EachFileLandsInItsPackage)
{
    ASSERT_TRUE(package_built());
    struct Expected {
        int deb;  // index into debs
        std::string path;
        bool executable;
    };
    std::vector<Expected> expected = {
        {0, "usr/games/kelvadrome", true},
        {0, "usr/lib/games/kelvadrome/kelvadrome", true},
        {0, "usr/share/applications/" + app_id + ".desktop", false},
        {0, "usr/share/metainfo/" + app_id + ".metainfo.xml", false},
        {0, "usr/share/icons/hicolor/scalable/apps/" + app_id + ".svg", false},
        {0, "usr/share/man/man6/kelvadrome.6.gz", false},
        {0, "usr/share/mime/packages/" + app_id + ".xml", false},
        {1, "usr/share/games/kelvadrome/gfx/menu/play.jpg", false},
        {1, "usr/share/games/kelvadrome/sfx/sound/death.wav", false},
        {2, "usr/sbin/kelvadrome-scores", true},
        {2, "usr/share/man/man8/kelvadrome-scores.8.gz", false},
        {2, "lib/systemd/system/kelvadrome-scores.service", false},
        {2, "usr/lib/sysusers.d/kelvadrome-scores.conf", false},
        {2, "usr/lib/tmpfiles.d/kelvadrome-scores.conf", false},
        {2, "etc/init.d/kelvadrome-scores", true},
        // The deployment of several servers that the manual page describes.
        {2, "usr/share/doc/kelvadrome-server/examples/haproxy.cfg", false},
        {2, "usr/share/doc/kelvadrome-server/examples/kelvadrome-scores@.service.in", false},
        // The browser edition as the score server serves it, and the file
        // that has the system service serve it.
        {3, web_root.substr(1) + "/index.html", false},
        {3, web_root.substr(1) + "/kelvadrome.css", false},
        {3, web_root.substr(1) + "/start.js", false},
        {3, web_root.substr(1) + "/kelvadrome.js", false},
        {3, web_root.substr(1) + "/kelvadrome.wasm", false},
        {3, web_root.substr(1) + "/kelvadrome.data", false},
        {3, web_env.substr(1), false},
    };
    std::vector<std::vector<std::string>> lists;
    for (const Deb &d : debs) {
        lists.push_back(package_files(d));
        EXPECT_TRUE(holds(lists.back(), std::string("usr/share/doc/") + d.package + "/copyright")) << d.package;
        EXPECT_TRUE(holds(lists.back(), std::string("usr/share/doc/") + d.package + "/changelog.gz")) << d.package;
    }
    for (const Expected &e : expected) {
        for (size_t i = 0; i < lists.size(); i++)
            EXPECT_EQ(holds(lists[i], e.path), static_cast<int>(i) == e.deb) << e.path << " in " << debs[i].package;
        if (e.executable) {
            EXPECT_TRUE(is_executable_file(root + "/" + e.path)) << e.path << " is not executable";
        }
    }

    // Each bitmap icon sits in the folder of its own size.
    for (int size : {48, 128, 256}) {
        std::string s = std::to_string(size);
        fs::path icon = root + "/usr/share/icons/hicolor/" + s + "x" + s + "/apps/" + app_id + ".png";
        EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << icon;
    }

    // The data package holds the data and nothing else; the game package
    // none of it.
    for (const std::string &f : lists[1])
        EXPECT_TRUE(f.rfind("usr/share/games/kelvadrome/", 0) == 0 || f.rfind("usr/share/doc/", 0) == 0) << f;
    for (const std::string &f : lists[0])
        EXPECT_NE(f.rfind("usr/share/games/", 0), 0u) << f;
    // The browser edition's package holds its folder, the service's file,
    // its documents and its one lintian override: no native program, no copy
    // of the desktop game's data.
    for (const std::string &f : lists[3])
        EXPECT_TRUE(f.rfind(web_root.substr(1) + "/", 0) == 0 || f.rfind("usr/share/doc/", 0) == 0 ||
                    f == web_env.substr(1) || f == "usr/share/lintian/overrides/kelvadrome-web")
            << f;

    // The fonts are links to the font packages' own files, under the names
    // the game opens: no copies, no licence files beside them.
    fs::path fonts = root + "/usr/share/games/kelvadrome/fonts";
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fonts)) {
        names.push_back(entry.path().filename().string());
        ASSERT_TRUE(fs::is_symlink(entry.symlink_status())) << entry.path() << " is a copy";
        fs::path target = (entry.path().parent_path() / fs::read_symlink(entry.path())).lexically_normal();
        std::string system_path = "/" + target.lexically_relative(root).string();
        std::string owner;
        EXPECT_EQ(run("dpkg -S " + shell_quoted(system_path), &owner), 0) << owner;
        std::string package = owner.substr(0, owner.find(':'));
        EXPECT_TRUE(has(relation_names(control_field(debs[1], "Depends")), package))
            << system_path << " comes from " << package << ", which the data does not depend on";
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SVBasicManual-Bold.ttf", "bolide-regular.ttf"}));

    // Programs are architecture-dependent and stay out of share/; nothing is
    // writable by others, and no scores are shipped.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (!it->is_regular_file() || it->is_symlink())
            continue;
        if (rel.rfind("usr/share/", 0) == 0) {
            EXPECT_FALSE(is_elf(it->path())) << rel << " is a binary under share/";
        }
        EXPECT_NE(it->path().filename().string().rfind("hiscore", 0), 0u) << rel;
        struct stat st;
        ASSERT_EQ(stat(it->path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0022, 0u) << rel << " is writable by others";
    }
}

TEST(Package, LintianPedanticIsSilent)
{
    ASSERT_TRUE(package_built());
    std::string changes;
    ASSERT_EQ(run("ls " + shell_quoted(deb_dir) + "/*.changes", &changes), 0) << changes;
    std::string out;
    // Lintian hides overridden tags unless asked to show them.
    int status = run("lintian -EvIL +pedantic --show-overrides --tag-display-limit 0 " +
                         shell_quoted(trim(changes)),
                     &out);
    // Errors, warnings, informational and pedantic tags, and overrides of
    // any of them, all count. Experimental tags (X:) are lintian's own
    // proposals: executable-in-usr-lib flags the /usr/lib/games place that
    // Debian's games policy asks for.
    // One override is made on purpose, and must be the only one: the web
    // edition's page is served, not read as documentation.
    const std::string allowed_override =
        "O: kelvadrome-web: package-contains-documentation-outside-usr-share-doc "
        "[usr/share/games/kelvadrome-web/index.html]";
    std::vector<std::string> tags;
    for (const std::string &line : lines_of(out))
        if (line.size() > 2 && line[1] == ':' && std::string("EWIPO").find(line[0]) != std::string::npos &&
            line != allowed_override)
            tags.push_back(line);
    EXPECT_TRUE(tags.empty()) << out;
    // Lintian exits 2 when it could not run at all (a missing tool, a broken
    // archive).
    EXPECT_NE(status, 2) << out;
}

TEST(Package, DesktopEntryAndMetainfoValidate)
{
    ASSERT_TRUE(package_built());
    std::string desktop_path = root + "/usr/share/applications/" + app_id + ".desktop";
    std::string out;
    EXPECT_EQ(run("desktop-file-validate " + shell_quoted(desktop_path), &out), 0) << out;
    EXPECT_EQ(out, "") << "desktop-file-validate complained";

    std::string desktop = read_file(desktop_path);
    EXPECT_EQ(key_value(desktop, "Exec"), "/usr/games/kelvadrome %f");
    EXPECT_EQ(key_value(desktop, "MimeType"), "application/x-kelvadrome-replay;");
    EXPECT_EQ(key_value(desktop, "Categories"), "Game;ArcadeGame;");
    EXPECT_EQ(key_value(desktop, "Icon"), app_id);
    EXPECT_NE(desktop.find("Exec=/usr/games/kelvadrome f\n"), std::string::npos)
        << "the windowed action should pass the f switch\n" << desktop;

    std::string metainfo_path = root + "/usr/share/metainfo/" + app_id + ".metainfo.xml";
    EXPECT_EQ(run("appstreamcli validate --no-net --pedantic " + shell_quoted(metainfo_path), &out), 0) << out;
    for (const std::string &line : lines_of(out))
        EXPECT_EQ(line.find(": "), std::string::npos) << "appstreamcli: " << line;
    std::string metainfo = read_file(metainfo_path);
    // The software centre ties the two together by these names.
    EXPECT_EQ(element_text(metainfo, "<id>", "</id>"), app_id);
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + app_id + ".desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"" KV_VERSION "\""), std::string::npos)
        << "no release entry for this version";
    // The packages are built with the default settings of this tree.
    EXPECT_EQ(element_text(metainfo, "<url type=\"bugtracker\">", "</url>"), KV_BUGTRACKER_URL);
    EXPECT_EQ(element_text(metainfo, "<url type=\"vcs-browser\">", "</url>"), KV_SOURCE_URL);
}

// A downloaded replay is known by its name and, renamed, by its first bytes,
// once the package's type is in the desktop's MIME database.
TEST(Package, ReplayFilesGetTheirOwnMimeType)
{
    ASSERT_TRUE(package_built());
    ScratchDir scratch("mime");
    ASSERT_FALSE(scratch.path.empty());
    std::string share = scratch.path + "/share";
    fs::create_directories(share + "/mime/packages");
    fs::copy_file(root + "/usr/share/mime/packages/" + app_id + ".xml",
                  share + "/mime/packages/" + app_id + ".xml");
    std::string out;
    ASSERT_EQ(run("update-mime-database " + shell_quoted(share + "/mime"), &out), 0) << out;

    const std::string replay_bytes = std::string("KVRP\x01\x00", 6) + std::string(58, '\0');
    struct Case {
        std::string name;
        std::string bytes;
        std::string type;
    } cases[] = {
        {"best-coins.kvr", replay_bytes, "application/x-kelvadrome-replay"},
        {"renamed.bin", replay_bytes, "application/x-kelvadrome-replay"},
        {"notes.txt", "just some words\n", "text/plain"},
    };
    for (const Case &c : cases) {
        std::string path = scratch.path + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::string cmd = "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME=" + shell_quoted(scratch.path) +
                          " XDG_DATA_HOME=" + shell_quoted(share) + " XDG_DATA_DIRS=/usr/share" +
                          " xdg-mime query filetype " + shell_quoted(path);
        EXPECT_EQ(run(cmd, &out), 0) << c.name << ": " << out;
        EXPECT_EQ(out.substr(0, out.find_first_of(";\n")), c.type) << c.name << ": " << out;
    }
}

TEST(Package, ScoreServiceFilesAgreeAndTheUnitIsHardened)
{
    ASSERT_TRUE(package_built());
    std::string unit = read_file(root + "/lib/systemd/system/kelvadrome-scores.service");
    std::string exec = key_value(unit, "ExecStart");
    EXPECT_EQ(exec.rfind("/usr/sbin/kelvadrome-scores ", 0), 0u) << exec;

    // The unit, the sysusers and tmpfiles entries and the init script name
    // the same user and the same state folder, and the database is in it.
    std::string user = key_value(unit, "User");
    std::string state = "/var/lib/" + key_value(unit, "StateDirectory");
    EXPECT_EQ(user.rfind("_", 0), 0u) << "system users are named with a leading underscore: " << user;
    EXPECT_EQ(state, "/var/lib/kelvadrome-server");
    EXPECT_NE(exec.find("--db " + state + "/"), std::string::npos) << exec;
    std::string sysusers = read_file(root + "/usr/lib/sysusers.d/kelvadrome-scores.conf");
    EXPECT_NE(sysusers.find("\nu " + user + " "), std::string::npos) << sysusers;
    std::string tmpfiles = read_file(root + "/usr/lib/tmpfiles.d/kelvadrome-scores.conf");
    EXPECT_NE(tmpfiles.find("\nd " + state + " 0750 " + user + " " + user + " "), std::string::npos) << tmpfiles;
    std::string init = read_file(root + "/etc/init.d/kelvadrome-scores");
    EXPECT_EQ(shell_variable(init, "USER"), user);
    EXPECT_EQ(shell_variable(init, "STATE"), state);
    EXPECT_EQ(shell_variable(init, "DAEMON"), "/usr/sbin/kelvadrome-scores");
    size_t listen = exec.find("--listen ");
    ASSERT_NE(listen, std::string::npos) << exec;
    EXPECT_EQ(exec.substr(listen + 9, exec.find(' ', listen + 9) - listen - 9), shell_variable(init, "LISTEN"));
    std::string out;
    EXPECT_EQ(run("sh -n " + shell_quoted(root + "/etc/init.d/kelvadrome-scores"), &out), 0) << out;

    // systemd-analyze checks the unit against the installed server, so a copy
    // names the unpacked one; everything else is the unit as shipped.
    ScratchDir scratch("unit");
    ASSERT_FALSE(scratch.path.empty());
    std::string copy = scratch.path + "/kelvadrome-scores.service";
    {
        std::string text = unit;
        text.replace(text.find("/usr/sbin/kelvadrome-scores"), 27, root + "/usr/sbin/kelvadrome-scores");
        std::ofstream(copy) << text;
    }
    EXPECT_EQ(run("systemd-analyze --man=no verify " + shell_quoted(copy), &out), 0) << out;
    // The user is made on install, not here: that is the one complaint allowed.
    for (const std::string &line : lines_of(out))
        EXPECT_NE(line.find(user), std::string::npos) << "systemd-analyze: " << line;
    // The sandbox should leave the server little beyond its socket and its
    // state folder: an overall exposure of 3.0 or less is "OK" or "SAFE".
    EXPECT_EQ(run("systemd-analyze security --offline=yes --threshold=30 " + shell_quoted(copy), &out), 0)
        << out;

    // The stripped server still runs, and its manual page describes every
    // option it has.
    std::string help;
    ASSERT_EQ(run(shell_quoted(root + "/usr/sbin/kelvadrome-scores") + " --help", &help), 0) << help;
    std::string manual;
    ASSERT_EQ(run("zcat " + shell_quoted(root + "/usr/share/man/man8/kelvadrome-scores.8.gz"), &manual), 0);
    std::istringstream words(help);
    for (std::string word; words >> word;) {
        if (word.rfind("--", 0) != 0)
            continue;
        std::string in_roff;  // roff writes each '-' of an option as "\-"
        for (char c : word)
            in_roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(in_roff), std::string::npos) << word << " is not in the manual page";
    }
}

// Every place that tells an operator how to serve the browser edition names
// the folder kelvadrome-web installs, and the unpacked server serves that
// folder's files as they are.
TEST(Package, TheScoreServerServesTheInstalledBrowserEdition)
{
    ASSERT_TRUE(package_built());
    // The unit reads the web package's file, whose option it passes on, and
    // does without it when the package is not installed.
    std::string unit = read_file(root + "/lib/systemd/system/kelvadrome-scores.service");
    EXPECT_EQ(key_value(unit, "EnvironmentFile"), "-" + web_env);
    std::string exec = key_value(unit, "ExecStart");
    const std::string variable = " $KV_SCORES_WEB_ROOT";
    ASSERT_GT(exec.size(), variable.size());
    EXPECT_EQ(exec.substr(exec.size() - variable.size()), variable) << exec;
    EXPECT_EQ(shell_variable(read_file(root + web_env), "KV_SCORES_WEB_ROOT"), "--web-root " + web_root);
    std::string out;

    // The init script, the deployment example and the manual page.
    EXPECT_EQ(shell_variable(read_file(root + "/etc/init.d/kelvadrome-scores"), "WEB_ENV"), web_env);
    std::string example = read_file(root + "/usr/share/doc/kelvadrome-server/examples/kelvadrome-scores@.service.in");
    EXPECT_NE(example.find("--web-root @KV_WEB_ROOT@"), std::string::npos) << example;
    std::string manual;
    ASSERT_EQ(run("zcat " + shell_quoted(root + "/usr/share/man/man8/kelvadrome-scores.8.gz"), &manual), 0);
    // The page's commands put the path into the example as they copy it.
    EXPECT_NE(manual.find("s|@KV_WEB_ROOT\\&@|" + web_root + "|"), std::string::npos);
    EXPECT_NE(manual.find("\\-\\-web\\-root " + web_root), std::string::npos);
    EXPECT_EQ(manual.find("/usr/share/kelvadrome\\-web"), std::string::npos) << "a folder nothing installs";

    // The unpacked server serves the unpacked folder, byte for byte.
    ScratchDir scratch("web");
    ASSERT_FALSE(scratch.path.empty());
    std::string folder = root + web_root;
    std::string log = scratch.path + "/server.log";
    std::string script =
        "srv=" + shell_quoted(root + "/usr/sbin/kelvadrome-scores") + " dir=" + shell_quoted(folder) +
        " log=" + shell_quoted(log) + " db=" + shell_quoted(scratch.path + "/scores.db") + "\n" +
        R"(
"$srv" --listen 127.0.0.1:0 --db "$db" --web-root "$dir" >"$log" 2>&1 &
pid=$!
trap 'kill $pid; wait $pid' EXIT
port=
while [ -z "$port" ]; do
    kill -0 $pid 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.05
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
done
for f in index.html kelvadrome.css start.js kelvadrome.js kelvadrome.wasm kelvadrome.data; do
    type=$(curl -sS -o got -w '%{http_code} %{content_type}' "http://127.0.0.1:$port/play/$f") || exit 1
    cmp -s got "$dir/$f" || { echo "$f differs"; exit 1; }
    echo "$f $type"
done
curl -sS -o got -w '%{http_code}\n' "http://127.0.0.1:$port/play/"
)";
    ASSERT_EQ(run("cd " + shell_quoted(scratch.path) + " && sh -c " + shell_quoted(script), &out), 0) << out;
    std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 7u) << out;
    EXPECT_EQ(lines[0].rfind("index.html 200 text/html", 0), 0u) << out;
    EXPECT_EQ(lines[4].rfind("kelvadrome.wasm 200 application/wasm", 0), 0u) << out;
    EXPECT_EQ(lines[6], "200") << out;
}

TEST(Package, MaintainerScriptsParseAndStopTheServerOnRemoval)
{
    ASSERT_TRUE(package_built());
    ScratchDir scratch("control");
    ASSERT_FALSE(scratch.path.empty());
    int scripts = 0;
    for (const Deb &d : debs) {
        std::string dir = scratch.path + "/" + d.package;
        std::string out;
        ASSERT_EQ(run("dpkg-deb -e " + shell_quoted(deb_path(d)) + " " + shell_quoted(dir), &out), 0) << out;
        for (const char *name : {"preinst", "postinst", "prerm", "postrm"}) {
            std::string path = dir + "/" + name;
            if (!fs::exists(path))
                continue;
            scripts++;
            EXPECT_TRUE(is_executable_file(path)) << d.package << " " << name;
            EXPECT_EQ(run("sh -n " + shell_quoted(path), &out), 0) << d.package << " " << name << ": " << out;
        }
    }
    EXPECT_GE(scripts, 3) << "the server's postinst, prerm and postrm are missing";

    // A removed server must not keep running under either init system. The
    // stop is skipped in a scratch root, so it is read from the script.
    std::string prerm = read_file(scratch.path + "/kelvadrome-server/prerm");
    EXPECT_NE(prerm.find("deb-systemd-invoke stop 'kelvadrome-scores.service'"), std::string::npos) << prerm;
    EXPECT_NE(prerm.find("invoke-rc.d --skip-systemd-native kelvadrome-scores stop"), std::string::npos) << prerm;
}

// dpkg itself installs and purges the packages in a scratch root, running
// the maintainer scripts outside a chroot with DPKG_ROOT pointing there, as
// it does for bootstrapping a system: every tool they call acts on that
// root only.
TEST(Package, InstallMakesTheServiceUserAndPurgeDeletesItsState)
{
    ASSERT_TRUE(package_built());
    ScratchDir scratch("dpkg-root");
    ASSERT_FALSE(scratch.path.empty());
    std::string r = scratch.path;
    for (const char *dir : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers", "etc"})
        fs::create_directories(r + "/" + dir);
    std::ofstream(r + "/var/lib/dpkg/status").close();
    std::ofstream(r + "/var/lib/dpkg/available").close();
    std::string dpkg = "dpkg --root=" + shell_quoted(r) + " --log=" + shell_quoted(r + "/dpkg.log") +
                       " --force-script-chrootless --force-depends --force-not-root";
    std::string out;
    std::string all;
    for (const Deb &d : debs)
        all += " " + shell_quoted(deb_path(d));
    // Unmet library dependencies (the root holds no libraries) are warnings.
    run(dpkg + " -i" + all, &out);
    std::string status;
    run("dpkg-query --admindir=" + shell_quoted(r + "/var/lib/dpkg") + " -W -f='${Package} ${Status}\\n'", &status);
    for (const Deb &d : debs)
        EXPECT_NE(status.find(std::string(d.package) + " install ok installed"), std::string::npos)
            << status << out;

    // The service's user exists, owns the state folder, and the unit is
    // installed but not enabled: a game must not start a network service.
    std::string passwd = read_file(r + "/etc/passwd");
    size_t at = passwd.find("_kelvadrome-scores:");
    ASSERT_NE(at, std::string::npos) << passwd << out;
    std::string entry = passwd.substr(at, passwd.find('\n', at) - at);
    unsigned uid = std::stoul(entry.substr(entry.find(":x:") + 3));
    EXPECT_NE(entry.find(":/usr/sbin/nologin"), std::string::npos) << entry;
    std::string state = r + "/var/lib/kelvadrome-server";
    struct stat st;
    ASSERT_EQ(stat(state.c_str(), &st), 0) << "no state folder after install\n" << out;
    if (geteuid() == 0) {  // only root can hand the folder over
        EXPECT_EQ(st.st_uid, uid);
    }
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_FALSE(fs::exists(r + "/etc/systemd/system/multi-user.target.wants/kelvadrome-scores.service"))
        << "the unit was enabled on install";

    // Removing keeps the scores; purging deletes them with the rest.
    std::ofstream(state + "/scores.db") << "scores";
    EXPECT_EQ(run(dpkg + " --remove kelvadrome-server", &out), 0) << out;
    EXPECT_TRUE(fs::exists(state + "/scores.db")) << "remove deleted the scores\n" << out;
    EXPECT_FALSE(fs::exists(r + "/usr/sbin/kelvadrome-scores"));
    EXPECT_EQ(run(dpkg + " --purge kelvadrome-server", &out), 0) << out;
    EXPECT_FALSE(fs::exists(state)) << "purge left the state folder\n" << out;
    EXPECT_FALSE(fs::exists(r + "/etc/init.d/kelvadrome-scores"));
    // Debian keeps system users, so no later account inherits stray files.
    EXPECT_NE(read_file(r + "/etc/passwd").find("_kelvadrome-scores:"), std::string::npos);
}

TEST(Install, AnyPrefixGetsItsOwnPaths)
{
    ScratchDir scratch("prefix");
    ASSERT_FALSE(scratch.path.empty());
    // Nothing lands outside the prefix: staged under DESTDIR, every file is
    // below the prefix's folder. Checked first, so that a file that would
    // escape never reaches this machine's own folders.
    std::string out;
    std::string staged = scratch.path + "/staged";
    ASSERT_EQ(run("DESTDIR=" + shell_quoted(staged) + " " + KV_CMAKE_COMMAND + " --install " +
                      shell_quoted(KV_BUILD_DIR) + " --prefix /opt/kelvadrome",
                  &out),
              0)
        << out;
    std::vector<std::string> escaped;
    for (auto it = fs::recursive_directory_iterator(staged); it != fs::end(it); ++it) {
        std::string rel = it->path().lexically_relative(staged).string();
        if (!it->is_directory() && rel.rfind("opt/kelvadrome/", 0) != 0)
            escaped.push_back(rel);
    }
    ASSERT_EQ(escaped, std::vector<std::string>{});

    // A blank in the prefix must survive into the Exec lines.
    std::string prefix = scratch.path + "/my games";
    ASSERT_TRUE(install_to(prefix, &out)) << out;

    EXPECT_TRUE(is_executable_file(prefix + "/bin/kelvadrome")) << out;
    EXPECT_TRUE(is_executable_file(prefix + "/lib/kelvadrome/kelvadrome"));
    EXPECT_TRUE(fs::is_directory(prefix + "/share/kelvadrome/gfx"));
    EXPECT_TRUE(fs::is_symlink(prefix + "/share/kelvadrome/fonts/bolide-regular.ttf"));
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/man/man6/kelvadrome.6"));
    EXPECT_FALSE(fs::exists(prefix + "/games")) << "games/ is for the Debian layout only";

    std::string desktop_path = prefix + "/share/applications/" + app_id + ".desktop";
    std::string desktop = read_file(desktop_path);
    EXPECT_EQ(key_value(desktop, "Exec"), "\"" + prefix + "/bin/kelvadrome\" %f");
    EXPECT_EQ(key_value(desktop, "TryExec"), prefix + "/bin/kelvadrome");
    EXPECT_EQ(run("desktop-file-validate " + shell_quoted(desktop_path), &out), 0) << out;

    // A prefix install is a user's or a local one: system units, users,
    // init scripts and lintian files have no reader there.
    for (auto it = fs::recursive_directory_iterator(prefix); it != fs::end(it); ++it) {
        std::string rel = it->path().lexically_relative(prefix).string();
        for (const char *system_dir : {"systemd", "sysusers.d", "tmpfiles.d", "init.d", "lintian"})
            EXPECT_EQ(rel.find(system_dir), std::string::npos) << rel;
    }
    if (!KV_HAVE_SERVER)
        return;
    EXPECT_TRUE(is_executable_file(prefix + "/bin/kelvadrome-scores"));
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/man/man8/kelvadrome-scores.8"));

    // The system files come only when asked for, and name the server of
    // the prefix they go with.
    std::string dest = scratch.path + "/dest";
    ASSERT_EQ(run("DESTDIR=" + shell_quoted(dest) + " " + KV_CMAKE_COMMAND + " --install " +
                      shell_quoted(KV_BUILD_DIR) + " --component system --prefix " + shell_quoted(prefix),
                  &out),
              0)
        << out;
    std::vector<std::string> installed;
    for (auto it = fs::recursive_directory_iterator(dest); it != fs::end(it); ++it)
        if (it->is_regular_file())
            installed.push_back(it->path().filename().string() + " in " +
                                fs::relative(it->path().parent_path(), dest).string());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, (std::vector<std::string>{"kelvadrome-scores.conf in usr/lib/sysusers.d",
                                                   "kelvadrome-scores.conf in usr/lib/tmpfiles.d",
                                                   "kelvadrome-scores.service in usr/lib/systemd/system"}));
    std::string unit = read_file(dest + "/usr/lib/systemd/system/kelvadrome-scores.service");
    EXPECT_EQ(key_value(unit, "ExecStart").rfind("\"" + prefix + "/bin/kelvadrome-scores\" ", 0), 0u) << unit;
}

// The launcher with a stand-in game that reports where and how it was started.
TEST(Launcher, MakesThePerUserFolderAndStartsTheGameInIt)
{
    ScratchDir scratch("launcher");
    ASSERT_FALSE(scratch.path.empty());
    std::string prefix = scratch.path + "/prefix";
    std::string out;
    ASSERT_TRUE(install_to(prefix, &out)) << out;
    std::string game = prefix + "/lib/kelvadrome/kelvadrome";
    {
        std::ofstream stub(game, std::ios::trunc);
        stub << "#!/bin/sh\necho \"cwd=$(pwd)\"\nfor a in \"$@\"; do echo \"arg=$a\"; done\nexit 7\n";
    }
    chmod(game.c_str(), 0755);
    std::string data = prefix + "/share/kelvadrome";

    // A link on PATH elsewhere, as a user might make in ~/bin.
    fs::create_directories(scratch.path + "/path");
    fs::create_symlink(prefix + "/bin/kelvadrome", scratch.path + "/path/kelvadrome");

    std::string home = scratch.path + "/home";
    std::string xdg = scratch.path + "/xdg";
    fs::create_directories(home);
    std::string not_a_dir = scratch.path + "/file";
    std::ofstream(not_a_dir) << "x";

    struct Case {
        const char *name;
        std::string xdg_data_home;  // empty: unset
        bool has_home;
        std::string launcher;       // what is run
        std::string args;
        int status;
        std::string work;           // expected working folder, empty: none
    } cases[] = {
        {"XDG data home", xdg, true, prefix + "/bin/kelvadrome", "f 'two words'", 7, xdg + "/kelvadrome"},
        {"home fallback", "", true, prefix + "/bin/kelvadrome", "", 7, home + "/.local/share/kelvadrome"},
        {"relative XDG ignored", "relative", true, prefix + "/bin/kelvadrome", "", 7,
         home + "/.local/share/kelvadrome"},
        {"through a link", xdg, true, scratch.path + "/path/kelvadrome", "", 7, xdg + "/kelvadrome"},
        {"folder not writable", not_a_dir, true, prefix + "/bin/kelvadrome", "", 1, ""},
        {"no home at all", "", false, prefix + "/bin/kelvadrome", "", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string cmd = "cd / && env -u XDG_DATA_HOME -u HOME";
        if (c.has_home)
            cmd += " HOME=" + shell_quoted(home);
        if (!c.xdg_data_home.empty())
            cmd += " XDG_DATA_HOME=" + shell_quoted(c.xdg_data_home);
        cmd += " " + shell_quoted(c.launcher) + " " + c.args;
        std::string output;
        EXPECT_EQ(run(cmd, &output), c.status) << output;
        if (c.work.empty()) {
            EXPECT_NE(output.find("kelvadrome: "), std::string::npos) << "no reason given: " << output;
            continue;
        }
        std::vector<std::string> lines = lines_of(output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "cwd=" + c.work);
        for (const char *sub : {"gfx", "fonts", "sfx"}) {
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(c.work + "/" + sub, ec).string(), data + "/" + sub) << sub;
        }
        if (c.args == "f 'two words'") {
            // The session's own score server comes first, then the player's.
            ASSERT_EQ(lines.size(), 5u) << output;
            EXPECT_EQ(lines[1], "arg=--score-host");
            EXPECT_EQ(lines[2].rfind("arg=127.0.0.1:", 0), 0u) << lines[2];
            EXPECT_EQ(lines[3], "arg=f");
            EXPECT_EQ(lines[4], "arg=two words");
        }
    }

    // A recorded game named from where the player stands is still found after
    // the move into the per-user folder. Checking one moves nowhere: the game
    // runs where the player stands, with nothing set up for it.
    std::string replay_out;
    EXPECT_EQ(run("cd " + shell_quoted(scratch.path) + " && env XDG_DATA_HOME=" + shell_quoted(xdg) + " " +
                      shell_quoted(prefix + "/bin/kelvadrome") +
                      " --replay 'my game.kvr' --replay=rel.kvr bare.kvr /abs/x.kvr f",
                  &replay_out),
              7)
        << replay_out;
    std::vector<std::string> replay_lines = lines_of(replay_out);
    ASSERT_EQ(replay_lines.size(), 9u) << replay_out;
    EXPECT_EQ(replay_lines[3], "arg=--replay");
    EXPECT_EQ(replay_lines[4], "arg=" + scratch.path + "/my game.kvr");
    EXPECT_EQ(replay_lines[5], "arg=--replay=" + scratch.path + "/rel.kvr");
    // What a file manager passes from the desktop entry's %f.
    EXPECT_EQ(replay_lines[6], "arg=" + scratch.path + "/bare.kvr");
    EXPECT_EQ(replay_lines[7], "arg=/abs/x.kvr");
    EXPECT_EQ(replay_lines[8], "arg=f");
    EXPECT_EQ(run("cd " + shell_quoted(scratch.path) + " && env XDG_DATA_HOME=" + shell_quoted(xdg) + " " +
                      shell_quoted(prefix + "/bin/kelvadrome") + " --verify-replay=rel.kvr",
                  &replay_out),
              7)
        << replay_out;
    EXPECT_EQ(lines_of(replay_out),
              (std::vector<std::string>{"cwd=" + scratch.path, "arg=--verify-replay=rel.kvr"}));

    // Links left by an older install are renewed; a real folder of the
    // player's own is kept and used.
    std::string work = xdg + "/kelvadrome";
    fs::remove(work + "/gfx");
    fs::create_symlink("/nonexistent/old/gfx", work + "/gfx");
    fs::remove(work + "/sfx");
    fs::create_directories(work + "/sfx");
    std::ofstream(work + "/sfx/mine.wav") << "x";
    EXPECT_EQ(run("env XDG_DATA_HOME=" + shell_quoted(xdg) + " " + shell_quoted(prefix + "/bin/kelvadrome"), &out), 7)
        << out;
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(work + "/gfx", ec).string(), data + "/gfx");
    EXPECT_TRUE(fs::is_regular_file(work + "/sfx/mine.wav"));
    EXPECT_NE(out.find("using " + work + "/sfx"), std::string::npos) << out;

    // The installed tree can be moved as a whole.
    std::string moved = scratch.path + "/moved";
    fs::rename(prefix, moved);
    EXPECT_EQ(run("env XDG_DATA_HOME=" + shell_quoted(xdg) + " " + shell_quoted(moved + "/bin/kelvadrome"), &out), 7)
        << out;
    EXPECT_EQ(fs::read_symlink(work + "/gfx", ec).string(), moved + "/share/kelvadrome/gfx");

    // Without the game beside it the launcher says so rather than failing
    // somewhere obscure.
    fs::remove(moved + "/lib/kelvadrome/kelvadrome");
    EXPECT_EQ(run("env XDG_DATA_HOME=" + shell_quoted(xdg) + " " + shell_quoted(moved + "/bin/kelvadrome"), &out), 127)
        << out;
    EXPECT_NE(out.find("game program is missing"), std::string::npos) << out;
}

// A distributor's build for a public score server: its launcher hands the
// game straight over and starts no server of its own, even with one beside it.
TEST(Launcher, APublicHostBuildStartsNoServer)
{
    if (!KV_HAVE_SERVER)
        GTEST_SKIP() << "built without the score server";
    ScratchDir scratch("public-launcher");
    ASSERT_FALSE(scratch.path.empty());
    std::string prefix = scratch.path + "/prefix";
    std::string out;
    ASSERT_TRUE(install_to(prefix, &out)) << out;
    // Stand-ins: the game reports its arguments, the server leaves a mark.
    std::string game = prefix + "/lib/kelvadrome/kelvadrome";
    std::string mark = scratch.path + "/server-started";
    std::ofstream(game, std::ios::trunc) << "#!/bin/sh\nfor a in \"$@\"; do echo \"arg=$a\"; done\nexit 7\n";
    std::ofstream(prefix + "/bin/kelvadrome-scores", std::ios::trunc)
        << "#!/bin/sh\ntouch " << shell_quoted(mark) << "\necho 'kelvadrome-scores: listening on 127.0.0.1:5'\nsleep 5\n";
    chmod(game.c_str(), 0755);
    chmod((prefix + "/bin/kelvadrome-scores").c_str(), 0755);

    // The launcher as the install writes it, for each kind of build host.
    auto write_launcher = [&](const std::string &host) {
        std::string cmd = std::string(KV_CMAKE_COMMAND) + " -DCMAKE_INSTALL_PREFIX=" + shell_quoted(prefix) +
                          " -Dkv_template=" + shell_quoted(std::string(KV_SOURCE_DIR) + "/packaging/kelvadrome.in") +
                          " -Dkv_destination=bin -Dkv_mode=PROGRAM -Dkv_launcher_dir=bin" +
                          " -Dkv_gamedir=lib/kelvadrome -Dkv_datadir=share/kelvadrome -Dkv_serverdir=bin" +
                          " -Dkv_score_host=" + shell_quoted(host) + " -Dkv_stage=" +
                          shell_quoted(scratch.path + "/stage-" + host) + " -P " +
                          shell_quoted(std::string(KV_SOURCE_DIR) + "/packaging/install-with-prefix.cmake");
        return run(cmd, &out) == 0;
    };
    struct Case {
        const char *host;
        bool starts_server;
    };
    for (const Case &c : {Case{"scores.example.org", false}, Case{"scores.example.org:8443", false},
                          Case{"localhost:8080", true}}) {
        SCOPED_TRACE(c.host);
        fs::remove(mark);
        fs::remove(prefix + "/bin/kelvadrome");  // an install within the same second would keep it
        ASSERT_TRUE(write_launcher(c.host)) << out;
        std::string output;
        EXPECT_EQ(run("env XDG_DATA_HOME=" + shell_quoted(scratch.path + "/xdg") + " " +
                          shell_quoted(prefix + "/bin/kelvadrome") + " f",
                      &output),
                  7)
            << output;
        EXPECT_EQ(fs::exists(mark), c.starts_server);
        if (c.starts_server)
            EXPECT_NE(output.find("arg=--score-host\narg=127.0.0.1:5\narg=f"), std::string::npos) << output;
        else
            EXPECT_EQ(output, "arg=f\n");
    }
}

TEST(InstalledGame, PlaysFromTheLauncherAndKeepsScoresPerUser)
{
    ASSERT_TRUE(package_built());
    ScratchDir scratch("user");
    ASSERT_FALSE(scratch.path.empty());
    std::string xdg = scratch.path + "/xdg";
    std::string work = xdg + "/kelvadrome";

    E2EGame g;
    GameOptions opt;
    opt.binary = root + "/usr/games/kelvadrome";
    opt.data_links = {};  // the launcher links the data itself
    opt.env = {"XDG_DATA_HOME=" + xdg, "HOME=" + scratch.path};
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;

    // The launcher hands over to the game in the per-user folder.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(g.game_pid) + "/cwd", ec).string(), work);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(g.game_pid) + "/exe", ec).string(),
              root + "/usr/lib/games/kelvadrome/kelvadrome");

    // Key 1 lays out a Coins game, which reads (or makes) its hi-score file;
    // grabbing the square starts it, and the square follows the pointer.
    const int sx = 482, sy = 332, dx = 90, dy = 60;  // the square's centre, and the drag
    Screenshot menu = game_screenshot(g);
    game_key(g, "1");
    Screenshot ready = menu;  // until the laid-out game is on screen
    for (int i = 0; i < 50 && square_points(ready, sx, sy, menu, sx, sy) == 4; i++) {
        sleep_ms(100);
        ready = game_screenshot(g);
    }
    ASSERT_LT(square_points(ready, sx, sy, menu, sx, sy), 4) << "the game was not laid out";
    EXPECT_TRUE(fs::is_regular_file(work + "/hiscore.hi0")) << "no Coins list after key 1";
    game_drag(g, sx, sy, dx, dy, false);
    bool followed = false;
    for (int i = 0; i < 20 && !followed; i++) {
        Screenshot now = game_screenshot(g);
        followed = square_points(now, sx + dx, sy + dy, ready, sx, sy) >= 3 &&
                   square_points(now, sx, sy, ready, sx, sy) <= 1;
        if (!followed)
            sleep_ms(100);
    }
    EXPECT_TRUE(followed) << "the square did not follow the drag";
    game_release(g);

    game_key(g, "Escape");
    game_sync_cursor(g, 10, 100);
    game_click(g, 600, 200);  // the exit button of the menu bar
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stdout(g) << game_stderr(g);

    EXPECT_EQ(hiscore_files_below(root), std::vector<std::string>{}) << "scores written into the install";
    EXPECT_EQ(hiscore_files_below(g.dir), std::vector<std::string>{}) << "scores written where it was started";
}
