// The score exchange as both ends see it: salts, the salted fields, the request
// text the game sends and the reply it reads. The game and the score server
// link this one SDL-free library so the two can never disagree on a byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scores/md5.h"
#include "sim/rules.h"

constexpr char SCORE_PATH[] = "/score.php";
// Where the game sends the replay of a game whose score was accepted.
constexpr char REPLAY_PATH[] = "/replay.php";
// The largest replay the server takes: well over an hour of constant
// dragging, and several hours of ordinary play.
constexpr size_t REPLAY_UPLOAD_LIMIT = size_t(1) << 20;
constexpr char REPLY_MARKER[] = "[!data";
constexpr char INVALID_REPLY_MESSAGE[] = "Invalid data format!";
// How the server's answer to a stored score begins; only then does the game
// send the replay that proves it.
constexpr char REPLY_SCORE_ACCEPTED[] = "Score accepted";
constexpr char REPLY_SCORE_RECORDED[] = "Score already recorded";

// The longest host text a request may carry; longer hosts are refused at build
// time by the game and never appear in a request.
constexpr int SCORE_HOST_MAX = 200;
// Room for the longest request: host twice, a 20-character name, 9 digests and
// 8 numbers with their keys. An append that would not fit is dropped whole and
// flags the request as overflowed, which the sender treats as an error.
constexpr int REQUEST_CAPACITY = 2048;
// Name and password fields of the upload form.
constexpr int SCORE_NAME_MAX = PLAYER_NAME_MAX;

// Salted keys in the order they are sent, each with its salt.
struct SaltedKey {
    const char *key;
    const char *salt;
};
constexpr int SALTED_KEY_COUNT = 7;
extern const SaltedKey salted_keys[SALTED_KEY_COUNT];  // s m a aa t v q
enum SaltedIndex { SALTED_S, SALTED_M, SALTED_A, SALTED_AA, SALTED_T, SALTED_V, SALTED_Q };

constexpr int REQUEST_SALT_CHARS = 8;
// Joins the two halves of the request salt; out gets 8 characters and a zero.
void request_salt(char out[REQUEST_SALT_CHARS + 1]);

struct RequestText {
    char text[REQUEST_CAPACITY];  // always zero-terminated
    uint32_t length;
    bool overflowed;
};

void request_clear(RequestText *request);
void request_append(RequestText *request, const char *text);

// Decimal text of a signed 32-bit value: "-" for negatives, no leading zeros.
// out needs 12 bytes.
void format_int32(int32_t value, char out[12]);
// (v + 5) mod 23 with the remainder taking the dividend's sign; the sum wraps.
int32_t remainder_term(int32_t value);
// The wrapping 32-bit 3 v + 16 that each salted field adds to a request's
// field total, the "q" it carries last.
int32_t field_weight(int32_t value);
// MD5 hex of the value's decimal text, the salt and the remainder term.
void salted_digest(int32_t value, const char *salt, char out[MD5_HEX_CHARS + 1]);
// "&key=V&keyh=DIGEST", and *total grows by the value's weight.
void append_salted_field(RequestText *request, int32_t value, const char *key,
                         const char *salt, int32_t *total);
// The six values in the order of salted_keys (s m a aa t v), each salted,
// and then their field total as "q".
void append_salted_values(RequestText *request, const int32_t values[SALTED_Q]);
// MD5 hex of the first length bytes of a request followed by the request salt.
void request_digest(const char *text, size_t length, char out[MD5_HEX_CHARS + 1]);

// What one submission carries, read from the game before the request is built.
struct ScoreFields {
    char name[SCORE_NAME_MAX + 1];      // as typed; spaces become "+" on the wire
    char password[SCORE_NAME_MAX + 1];  // as typed; only its digest is sent
    int32_t score;
    int32_t mode;
    int32_t counter_a;
    int32_t counter_aa;
    int32_t time_ms;
};

// The whole request: line, trailer and all, as the game sends it (the zero
// byte that follows the text is sent too, as length + 1 bytes). The target
// names host in absolute form; with a null host it is the path alone, for a
// client whose HTTP sends only that (a browser's fetch), and the checksum
// signs the line as that client sends it.
void build_score_request(RequestText *request, const char *host, const ScoreFields *fields);

// Finds the message after "[!data" in a reply of length bytes and copies at
// most capacity - 1 bytes of it, control characters turned into spaces.
// Returns false, with INVALID_REPLY_MESSAGE copied, when there is none.
bool parse_reply(const char *reply, size_t length, char *message, size_t capacity);

// "[!data'" + message + "*" into out; the message loses any ' and * so the
// reader cannot be misled. Returns the length written.
size_t format_reply(const char *message, char *out, size_t capacity);

// ---------------------------------------------------------------------------
// Reading a request line on the server side.

enum RequestFault {
    FAULT_NONE = 0,
    FAULT_SHAPE,          // not a query of the fields in their order
    FAULT_NUMBER,         // a value that is not a canonical 32-bit decimal
    FAULT_NAME,           // empty, too long or unprintable account name
    FAULT_DIGEST_FORM,    // a digest that is not 32 lowercase hex digits
};

struct ScoreSubmission {
    char name[SCORE_NAME_MAX + 1];          // "+" already turned into spaces
    char password_digest[MD5_HEX_CHARS + 1];
    int32_t values[SALTED_KEY_COUNT];       // s m a aa t v q
    char digests[SALTED_KEY_COUNT][MD5_HEX_CHARS + 1];  // as sent
    char request_digest[MD5_HEX_CHARS + 1];             // "c" as sent
    size_t signed_length;  // bytes of the line covered by "c", through "&c="
};

// line is the request line from "GET " through the target, without the
// version or line end; query_start is the offset just after the '?'.
RequestFault read_score_query(const char *line, size_t length, size_t query_start,
                              ScoreSubmission *out);

// ---------------------------------------------------------------------------
// The replay that follows an accepted score: an ordinary HTTP/1.0 POST, so a
// server that does not take replays answers with an error of its own.
//
//   POST /replay.php?p=PASSWORD_DIGEST&l=NAME HTTP/1.0
//   Host, Content-Type and Content-Length headers, a blank line, the file.
//
// The name and digest are those of the score request; the server finds the
// score by the result the replay plays out to.

// The request line and headers for a replay of body_bytes bytes.
void build_replay_request(RequestText *request, const char *host, const char *name,
                          const char *password, size_t body_bytes);

struct ReplayQuery {
    char name[SCORE_NAME_MAX + 1];  // "+" already turned into spaces
    char password_digest[MD5_HEX_CHARS + 1];
};

// line and query_start as for read_score_query, length through the target's end.
RequestFault read_replay_query(const char *line, size_t length, size_t query_start,
                               ReplayQuery *out);
