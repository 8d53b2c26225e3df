// One table of replays checked by the desktop build and by the WebAssembly
// build under node: games played on the real desktop game, the scripted
// player's several hundred games, the seeded games, and forged or damaged
// copies. Both must print the same, file for file, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "replay/replay_play.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/wait.h"
#include "tests/e2e/harness.h"
#include "tests/replay/scripted_game.h"
#include "tests/sim/seeded_games.h"

namespace {

struct Table {
    std::vector<std::string> files;
    std::map<std::string, bool> should_verify;
};

void add_file(Table *table, const std::string &name, const std::vector<uint8_t> &bytes, bool good)
{
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
    table->files.push_back(name);
    table->should_verify[name] = good;
}

std::vector<uint8_t> bytes_of(const std::string &path)
{
    const std::string s = read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Two real games on the desktop game under Xvfb: an Arcade new best and a
// Coins game lost at once, as their replays were saved.
void add_real_games(Table *table)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    ASSERT_TRUE(play_arcade_to_new_best(g));
    const std::string last = file_in_game_dir(g, "replays/last.kvr");
    ASSERT_TRUE(wait_for_file(file_in_game_dir(g, "replays/best-arcade.kvr"), 15000));
    const std::vector<uint8_t> arcade = bytes_of(file_in_game_dir(g, "replays/best-arcade.kvr"));
    add_file(table, "real-arcade.kvr", arcade, true);

    game_key(g, "Escape");
    game_key(g, "1");
    game_drag(g, 482, 332, -520, 0, true);
    ASSERT_TRUE(wait_until([&] { return !read_file(last).empty() && bytes_of(last) != arcade; }, 15000))
        << "no replay of the Coins game";
    add_file(table, "real-coins.kvr", bytes_of(last), true);
}

// The replay tests' games, with a forged claim and a cut copy of some.
void add_table_games(Table *table)
{
    std::unique_ptr<ReplayRecorder> recorder(new ReplayRecorder());
    int n = 0;
    for (const ScriptedGame &game : replay_table_games()) {
        const PlayedGame played = play_scripted_game(game, recorder.get());
        ASSERT_TRUE(played.finished);
        const std::string id = std::to_string(n++);
        add_file(table, "scripted-" + id + ".kvr", played.file, true);
        if (n % 8 == 0) {
            add_file(table, "forged-" + id + ".kvr",
                     replay_claiming(played.file, played.result.score + 100, played.result.counter_a),
                     false);
            std::vector<uint8_t> cut = played.file;
            cut.resize(cut.size() - 7);
            add_file(table, "cut-" + id + ".kvr", cut, false);
        }
    }
    for (const SeededGame &game : finished_seeded_games())
        add_file(table, std::string("seeded-") + game.name + ".kvr",
                 play_seeded_game_recorded(game, recorder.get()).file, true);
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

// Each file's block of a checker's output: its lines and exit status.
std::map<std::string, std::string> blocks(const std::string &output)
{
    std::map<std::string, std::string> by_file;
    std::string current;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(at, end - at);
        if (line.rfind("== ", 0) == 0)
            current = line.substr(3);
        else if (!current.empty())
            by_file[current] += line + "\n";
        at = end + 1;
    }
    return by_file;
}

class WebReplays : public ScratchDir {};

TEST_F(WebReplays, EveryTableReplayChecksAlikeOnTheDesktopAndUnderNode)
{
    Table table;
    add_real_games(&table);
    add_table_games(&table);
    ASSERT_FALSE(HasFatalFailure());

    std::string names;
    for (const std::string &f : table.files)
        names += " '" + f + "'";
    const std::string native = run(std::string("'") + KV_NATIVE_VERIFIER + "'" + names);
    const std::string web = run(std::string("node '") + KV_WEB_VERIFIER + "'" + names);
    const std::map<std::string, std::string> native_blocks = blocks(native), web_blocks = blocks(web);

    int alike = 0, verified = 0;
    for (const std::string &f : table.files) {
        const auto n = native_blocks.find(f), w = web_blocks.find(f);
        ASSERT_TRUE(n != native_blocks.end()) << f << " missing from the desktop's output:\n" << native;
        ASSERT_TRUE(w != web_blocks.end()) << f << " missing from node's output:\n" << web;
        EXPECT_EQ(w->second, n->second) << f;
        alike += w->second == n->second;
        const bool ok = n->second.find("status 0\n") != std::string::npos;
        verified += ok;
        EXPECT_EQ(ok, table.should_verify[f]) << f << ": " << n->second;
    }
    EXPECT_EQ(native, web);
    printf("%d of %zu replays checked alike on the desktop and in WebAssembly; %d verified\n", alike,
           table.files.size(), verified);
}

}  // namespace
