// The database schema as numbered steps, each written for both engines. A
// store applies, in one transaction at start, every step above the version
// the database records; a later feature adds a step at the end, never edits
// an applied one.
#pragma once

struct SchemaStep {
    int version;
    const char *sqlite;
    const char *postgres;
};

// Step 1 uses IF NOT EXISTS so that databases made before the schema was
// numbered (which already hold these tables) are adopted as they are.
const SchemaStep SCHEMA_STEPS[] = {
    {1,
     "CREATE TABLE IF NOT EXISTS accounts("
     "  name TEXT PRIMARY KEY,"
     "  password_hash TEXT NOT NULL,"
     "  created_at INTEGER NOT NULL);"
     "CREATE TABLE IF NOT EXISTS scores("
     "  id INTEGER PRIMARY KEY,"
     "  name TEXT NOT NULL REFERENCES accounts(name),"
     "  mode INTEGER NOT NULL,"
     "  score INTEGER NOT NULL,"
     "  counter_a INTEGER NOT NULL,"
     "  counter_aa INTEGER NOT NULL,"
     "  time_ms INTEGER NOT NULL,"
     "  version INTEGER NOT NULL,"
     "  address TEXT NOT NULL,"
     "  submitted_at INTEGER NOT NULL,"
     "  UNIQUE(name, mode, score, counter_a, counter_aa, time_ms));"
     "CREATE INDEX IF NOT EXISTS scores_by_mode ON scores(mode, score DESC, id);",

     "CREATE TABLE IF NOT EXISTS accounts("
     "  name TEXT COLLATE \"C\" PRIMARY KEY,"
     "  password_hash TEXT NOT NULL,"
     "  created_at BIGINT NOT NULL);"
     "CREATE TABLE IF NOT EXISTS scores("
     "  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
     "  name TEXT COLLATE \"C\" NOT NULL REFERENCES accounts(name),"
     "  mode INTEGER NOT NULL,"
     "  score INTEGER NOT NULL,"
     "  counter_a INTEGER NOT NULL,"
     "  counter_aa INTEGER NOT NULL,"
     "  time_ms INTEGER NOT NULL,"
     "  version INTEGER NOT NULL,"
     "  address TEXT NOT NULL,"
     "  submitted_at BIGINT NOT NULL,"
     "  UNIQUE(name, mode, score, counter_a, counter_aa, time_ms));"
     "CREATE INDEX IF NOT EXISTS scores_by_mode ON scores(mode, score DESC, id);"},

    // Each player's best per mode, kept up to date with every new score so
    // the leaderboards never group the whole score table; filled once here
    // from the scores already stored.
    {2,
     "CREATE INDEX IF NOT EXISTS scores_by_name ON scores(name, id);"
     "CREATE TABLE IF NOT EXISTS best_scores("
     "  name TEXT NOT NULL,"
     "  mode INTEGER NOT NULL,"
     "  score_id INTEGER NOT NULL REFERENCES scores(id),"
     "  score INTEGER NOT NULL,"
     "  time_ms INTEGER NOT NULL,"
     "  submitted_at INTEGER NOT NULL,"
     "  PRIMARY KEY(name, mode)) WITHOUT ROWID;"
     "CREATE INDEX IF NOT EXISTS best_by_mode ON best_scores(mode, score DESC, score_id);"
     "INSERT OR IGNORE INTO best_scores(name, mode, score_id, score, time_ms, submitted_at) "
     "SELECT name, mode, id, score, time_ms, submitted_at FROM ("
     "  SELECT *, ROW_NUMBER() OVER (PARTITION BY name, mode ORDER BY score DESC, id) AS r"
     "  FROM scores) WHERE r = 1;",

     "CREATE INDEX IF NOT EXISTS scores_by_name ON scores(name, id);"
     "CREATE TABLE IF NOT EXISTS best_scores("
     "  name TEXT COLLATE \"C\" NOT NULL,"
     "  mode INTEGER NOT NULL,"
     "  score_id BIGINT NOT NULL REFERENCES scores(id),"
     "  score INTEGER NOT NULL,"
     "  time_ms INTEGER NOT NULL,"
     "  submitted_at BIGINT NOT NULL,"
     "  PRIMARY KEY(name, mode));"
     "CREATE INDEX IF NOT EXISTS best_by_mode ON best_scores(mode, score DESC, score_id);"
     "INSERT INTO best_scores(name, mode, score_id, score, time_ms, submitted_at) "
     "SELECT DISTINCT ON (name, mode) name, mode, id, score, time_ms, submitted_at FROM scores "
     "ORDER BY name, mode, score DESC, id ON CONFLICT DO NOTHING;"},

    // Scores per distinct value of each mode, for ranks that cost the same
    // however many scores are stored. SQLite's single server ranks from
    // memory instead. Rows deleted by hand must be taken off here too.
    {3, "",
     "CREATE TABLE IF NOT EXISTS score_counts("
     "  mode INTEGER NOT NULL,"
     "  score INTEGER NOT NULL,"
     "  n BIGINT NOT NULL,"
     "  PRIMARY KEY(mode, score));"
     "INSERT INTO score_counts(mode, score, n) SELECT mode, score, count(*) FROM scores "
     "GROUP BY mode, score ON CONFLICT DO NOTHING;"},

    // Scores proven by a replay the server played again. A replay proves one
    // score only, so its fingerprint is unique; unverified rows hold NULL.
    {4,
     "ALTER TABLE scores ADD COLUMN verified INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE scores ADD COLUMN replay_digest TEXT;"
     "CREATE UNIQUE INDEX IF NOT EXISTS scores_by_replay ON scores(replay_digest);",

     "ALTER TABLE scores ADD COLUMN IF NOT EXISTS verified INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE scores ADD COLUMN IF NOT EXISTS replay_digest TEXT;"
     "CREATE UNIQUE INDEX IF NOT EXISTS scores_by_replay ON scores(replay_digest);"},

    // The replay behind each player's best verified result per mode, so
    // that anyone can watch how it was made. One row per player and mode
    // bounds the table by the players, however often they upload; the id
    // comes from the game's fingerprint and so survives a copy.
    {5,
     "CREATE TABLE IF NOT EXISTS replays("
     "  id TEXT NOT NULL UNIQUE,"
     "  name TEXT NOT NULL,"
     "  mode INTEGER NOT NULL,"
     "  score INTEGER NOT NULL,"
     "  score_id INTEGER NOT NULL REFERENCES scores(id),"
     "  kept_at INTEGER NOT NULL,"
     "  bytes BLOB NOT NULL,"
     "  UNIQUE(name, mode));"
     "CREATE INDEX IF NOT EXISTS replays_by_score ON replays(score_id, id);",

     "CREATE TABLE IF NOT EXISTS replays("
     "  id TEXT COLLATE \"C\" NOT NULL UNIQUE,"
     "  name TEXT COLLATE \"C\" NOT NULL,"
     "  mode INTEGER NOT NULL,"
     "  score INTEGER NOT NULL,"
     "  score_id BIGINT NOT NULL REFERENCES scores(id),"
     "  kept_at BIGINT NOT NULL,"
     "  bytes BYTEA NOT NULL,"
     "  UNIQUE(name, mode));"
     "CREATE INDEX IF NOT EXISTS replays_by_score ON replays(score_id, id);"},
};

constexpr int SCHEMA_VERSION = int(sizeof SCHEMA_STEPS / sizeof SCHEMA_STEPS[0]);
