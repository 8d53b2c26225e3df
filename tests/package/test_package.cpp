// The installed game: the Debian package this build makes (unpacked by the
// build_deb.sh fixture), installs to other prefixes, the launcher's per-user
// folder, and a real game played from the installed launcher on Xvfb.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

const std::string deb_dir = KV_DEB_DIR;
const std::string root = deb_dir + "/root";
const std::string app_id = "io.github.kelvadrome.Kelvadrome";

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

}  // namespace

TEST(Package, ControlFieldsComeFromTheBuild)
{
    ASSERT_TRUE(package_built()) << "the build_deb fixture did not unpack a package into " << root;
    std::string deb;
    ASSERT_EQ(run("ls " + shell_quoted(deb_dir) + "/*.deb", &deb), 0);
    deb = trim(deb);
    std::string arch;
    ASSERT_EQ(run("dpkg --print-architecture", &arch), 0);

    struct Field {
        const char *name;
        std::string expected;
    } fields[] = {
        {"Package", "kelvadrome"},
        {"Version", KV_VERSION},
        {"Architecture", trim(arch)},
        {"Section", "games"},
        {"Priority", "optional"},
    };
    for (const Field &f : fields) {
        std::string value;
        ASSERT_EQ(run("dpkg-deb -f " + shell_quoted(deb) + " " + f.name, &value), 0) << value;
        EXPECT_EQ(trim(value), f.expected) << f.name;
    }

    std::string maintainer;
    run("dpkg-deb -f " + shell_quoted(deb) + " Maintainer", &maintainer);
    EXPECT_NE(maintainer.find('<'), std::string::npos) << "no address in " << maintainer;

    // The dependencies are worked out from the libraries the binaries link,
    // so each library the game opens must be named.
    std::string depends;
    run("dpkg-deb -f " + shell_quoted(deb) + " Depends", &depends);
    for (const char *lib : {"libc6", "libstdc++6", "libsdl-mixer1.2", "libsdl-image1.2",
                            "libsdl-net1.2", "libfreetype6"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " missing from: " << depends;

    std::string description;
    run("dpkg-deb -f " + shell_quoted(deb) + " Description", &description);
    EXPECT_GT(lines_of(description).size(), 2u) << "no long description: " << description;
}

TEST(Package, FilesLandWhereTheSystemLooksForThem)
{
    ASSERT_TRUE(package_built());
    struct Expected {
        std::string path;
        bool executable;
    };
    std::vector<Expected> expected = {
        {"usr/games/kelvadrome", true},
        {"usr/lib/kelvadrome/kelvadrome", true},
        {"usr/share/applications/" + app_id + ".desktop", false},
        {"usr/share/metainfo/" + app_id + ".metainfo.xml", false},
        {"usr/share/icons/hicolor/scalable/apps/" + app_id + ".svg", false},
        {"usr/share/man/man6/kelvadrome.6.gz", false},
        {"usr/share/doc/kelvadrome/copyright", false},
        {"usr/share/doc/kelvadrome/changelog.gz", false},
    };
    if (KV_HAVE_SERVER) {
        expected.push_back({"usr/bin/kelvadrome-scores", true});
        expected.push_back({"usr/lib/systemd/system/kelvadrome-scores.service", false});
        expected.push_back({"usr/share/man/man8/kelvadrome-scores.8.gz", false});
    }
    for (const Expected &e : expected) {
        fs::path p = root + "/" + e.path;
        EXPECT_TRUE(fs::is_regular_file(p)) << e.path;
        if (e.executable) {
            EXPECT_TRUE(is_executable_file(p)) << e.path << " is not executable";
        }
    }

    for (const char *sub : {"gfx", "fonts", "sfx"}) {
        fs::path dir = root + "/usr/share/kelvadrome/" + sub;
        EXPECT_TRUE(fs::is_directory(dir) && !fs::is_empty(dir)) << dir << " missing or empty";
    }

    // Fonts come from other projects: each one shipped needs its own entry
    // in the copyright file.
    std::string copyright = read_file(root + "/usr/share/doc/kelvadrome/copyright");
    for (const auto &entry : fs::directory_iterator(root + "/usr/share/kelvadrome/fonts")) {
        if (entry.path().extension() != ".ttf")
            continue;
        std::string name = "Files: usr/share/kelvadrome/fonts/" + entry.path().filename().string();
        EXPECT_NE(copyright.find(name), std::string::npos) << "no copyright entry for " << entry.path();
    }

    // Each bitmap icon sits in the folder of its own size.
    for (int size : {48, 128, 256}) {
        std::string s = std::to_string(size);
        fs::path icon = root + "/usr/share/icons/hicolor/" + s + "x" + s + "/apps/" + app_id + ".png";
        EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << icon;
    }

    // Programs are architecture-dependent and must stay out of share/; the
    // package creates nothing outside /usr (scores live in the user's home).
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        EXPECT_EQ(rel.rfind("usr", 0), 0u) << rel << " is outside /usr";
        if (!it->is_regular_file())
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

TEST(Package, LintianFindsNoErrors)
{
    ASSERT_TRUE(package_built());
    std::string out;
    int status = run("lintian --no-tag-display-limit " + shell_quoted(deb_dir) + "/*.deb", &out);
    std::vector<std::string> errors;
    for (const std::string &line : lines_of(out))
        if (line.rfind("E: ", 0) == 0)
            errors.push_back(line);
    EXPECT_TRUE(errors.empty()) << out;
    // Lintian exits 2 when it could not run at all (a missing tool, a broken
    // archive); errors in the package itself show as E: lines above.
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
    EXPECT_EQ(key_value(desktop, "Exec"), "/usr/games/kelvadrome");
    EXPECT_EQ(key_value(desktop, "Categories"), "Game;ArcadeGame;");
    EXPECT_EQ(key_value(desktop, "Icon"), app_id);
    EXPECT_NE(desktop.find("Exec=/usr/games/kelvadrome f\n"), std::string::npos)
        << "the windowed action should pass the f switch\n" << desktop;

    std::string metainfo_path = root + "/usr/share/metainfo/" + app_id + ".metainfo.xml";
    EXPECT_EQ(run("appstreamcli validate --no-net --explain " + shell_quoted(metainfo_path), &out), 0) << out;
    std::string metainfo = read_file(metainfo_path);
    // The software centre ties the two together by these names.
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + app_id + ".desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"" KV_VERSION "\""), std::string::npos)
        << "no release entry for this version";
    EXPECT_NE(metainfo.find("<content_rating type=\"oars-1.1\""), std::string::npos);
}

TEST(Package, ScoreServerUnitVerifiesAndIsHardened)
{
    if (!KV_HAVE_SERVER)
        GTEST_SKIP() << "this build has no score server";
    ASSERT_TRUE(package_built());
    std::string unit = read_file(root + "/usr/lib/systemd/system/kelvadrome-scores.service");
    std::string exec = key_value(unit, "ExecStart");
    EXPECT_EQ(exec.rfind("/usr/bin/kelvadrome-scores ", 0), 0u) << exec;

    // systemd-analyze checks the unit against the installed server, so a copy
    // names the unpacked one; everything else is the unit as shipped.
    ScratchDir scratch("unit");
    ASSERT_FALSE(scratch.path.empty());
    std::string copy = scratch.path + "/kelvadrome-scores.service";
    {
        std::string text = unit;
        text.replace(text.find("/usr/bin/kelvadrome-scores"), 26, root + "/usr/bin/kelvadrome-scores");
        std::ofstream(copy) << text;
    }
    std::string out;
    EXPECT_EQ(run("systemd-analyze --man=no verify " + shell_quoted(copy), &out), 0) << out;
    EXPECT_EQ(out, "") << "systemd-analyze found problems in the unit";
    // The sandbox should leave the server little beyond its socket and its
    // state folder: an overall exposure of 3.0 or less is "OK" or "SAFE".
    EXPECT_EQ(run("systemd-analyze security --offline=yes --threshold=30 " + shell_quoted(copy), &out), 0)
        << out;

    // The stripped server still runs, and its manual page describes every
    // option it has.
    std::string help;
    ASSERT_EQ(run(shell_quoted(root + "/usr/bin/kelvadrome-scores") + " --help", &help), 0) << help;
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

TEST(Install, AnyPrefixGetsItsOwnPaths)
{
    ScratchDir scratch("prefix");
    ASSERT_FALSE(scratch.path.empty());
    // A blank in the prefix must survive into the Exec lines.
    std::string prefix = scratch.path + "/my games";
    std::string out;
    ASSERT_TRUE(install_to(prefix, &out)) << out;

    EXPECT_TRUE(is_executable_file(prefix + "/bin/kelvadrome")) << out;
    EXPECT_TRUE(is_executable_file(prefix + "/lib/kelvadrome/kelvadrome"));
    EXPECT_TRUE(fs::is_directory(prefix + "/share/kelvadrome/gfx"));
    EXPECT_FALSE(fs::exists(prefix + "/games")) << "games/ is for the /usr prefix only";

    std::string desktop_path = prefix + "/share/applications/" + app_id + ".desktop";
    std::string desktop = read_file(desktop_path);
    EXPECT_EQ(key_value(desktop, "Exec"), "\"" + prefix + "/bin/kelvadrome\"");
    EXPECT_EQ(key_value(desktop, "TryExec"), prefix + "/bin/kelvadrome");
    EXPECT_EQ(run("desktop-file-validate " + shell_quoted(desktop_path), &out), 0) << out;

    if (KV_HAVE_SERVER) {
        std::string unit = read_file(prefix + "/lib/systemd/system/kelvadrome-scores.service");
        EXPECT_EQ(key_value(unit, "ExecStart").rfind("\"" + prefix + "/bin/kelvadrome-scores\" ", 0), 0u)
            << unit;
    }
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
            ASSERT_EQ(lines.size(), 3u) << output;
            EXPECT_EQ(lines[1], "arg=f");
            EXPECT_EQ(lines[2], "arg=two words");
        }
    }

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
              root + "/usr/lib/kelvadrome/kelvadrome");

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
