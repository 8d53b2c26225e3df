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
};

constexpr int SCHEMA_VERSION = int(sizeof SCHEMA_STEPS / sizeof SCHEMA_STEPS[0]);
