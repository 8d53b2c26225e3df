// Score submissions: the request's checks, the allowances per address and per
// account, and the answer once the batch holding the score is committed.
#include <cstdio>
#include <string>

#include "server/check.h"
#include "server/db_worker.h"
#include "server/net.h"

namespace {

// What the player is told once the batch holding the score is settled.
void answer_stored(const ConnectionPtr &c, const ScoreRow &row, const StoredScore &r)
{
    if (r.batch == BATCH_BUSY) {
        answer(c, OUTCOME_BUSY, MSG_BUSY);
    } else if (r.batch != BATCH_OK || r.outcome == STORE_FAILED) {
        answer(c, OUTCOME_FAILED, MSG_FAILED);
    } else {
        char message[160];
        snprintf(message, sizeof message, "%s: rank %lld of %lld in %s",
                 r.outcome == STORE_ADDED ? REPLY_SCORE_ACCEPTED : REPLY_SCORE_RECORDED,
                 (long long)r.rank.rank, (long long)r.rank.total, MODE_NAMES[row.mode]);
        answer(c, r.outcome == STORE_ADDED ? OUTCOME_ACCEPTED : OUTCOME_RECORDED, message);
    }
}

// An account's allowance is spent only by submissions whose password holds,
// so guesses from a stranger's address cannot lock its owner out. Once per
// submission, though a registration that lost a race comes this way twice.
bool charge_account(const ConnectionPtr &c)
{
    if (!c->account_charged)
        c->account_charged = bucket_take(net.account_rate, c->submission.name);
    return c->account_charged;
}

}  // namespace

// Hands the score to the database thread; with new_hash the account is
// registered in the same transaction.
void store_score(const ConnectionPtr &c, const std::string &new_hash)
{
    if (!charge_account(c)) {
        answer(c, OUTCOME_TOO_MANY_SUBMISSIONS, MSG_TOO_MANY);
        return;
    }
    const ScoreSubmission &s = c->submission;
    ScoreRow row;
    row.name = s.name;
    row.mode = s.values[SALTED_M];
    row.score = s.values[SALTED_S];
    row.counter_a = s.values[SALTED_A];
    row.counter_aa = s.values[SALTED_AA];
    row.time_ms = s.values[SALTED_T];
    row.version = s.values[SALTED_V];
    row.address = c->address;
    std::string digest(s.password_digest, MD5_HEX_CHARS);
    uint32_t ticket = await_database(c);
    db_store_score(row, new_hash, [c, row, digest, new_hash, ticket](const StoredScore &r) {
        // Registered, whether or not its player is still there to be told.
        if (!new_hash.empty() && r.batch == BATCH_OK && !r.name_taken)
            remember_verified(row.name, digest);
        if (!database_answered(c, ticket))
            return;
        if (r.name_taken)
            account_step(c);  // registered meanwhile: verify against that account
        else
            answer_stored(c, row, r);
    });
}

void handle_submission(const ConnectionPtr &c)
{
    RequestFault fault =
        read_score_query(c->buffer, c->line.length, c->line.query_start, &c->submission);
    if (fault != FAULT_NONE) {
        const char *message = fault == FAULT_NUMBER        ? MSG_BAD_NUMBER
                              : fault == FAULT_NAME        ? MSG_BAD_NAME
                              : fault == FAULT_DIGEST_FORM ? MSG_BAD_CHECKSUM
                                                           : MSG_BAD_REQUEST;
        if (fault == FAULT_SHAPE || fault == FAULT_NAME)
            c->submission.name[0] = '\0';  // not worth logging
        answer(c, outcome_of_check(message), message);
        return;
    }
    // The request line is printable text, so it can be digested as a string.
    const char *problem = check_submission(c->submission, c->buffer);
    if (problem) {
        answer(c, outcome_of_check(problem), problem);
        return;
    }
    // Only submissions that hold up are counted, so junk spends no one's
    // allowance (the account's is spent in charge_account); an account with
    // none left is told so before any hash.
    if (!bucket_has(net.address_rate, c->address) ||
        !bucket_has(net.account_rate, c->submission.name)) {
        answer(c, OUTCOME_TOO_MANY_SUBMISSIONS, MSG_TOO_MANY);
        return;
    }
    bucket_take(net.address_rate, c->address);
    account_step(c);
}

