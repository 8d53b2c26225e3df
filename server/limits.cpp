// Token buckets refill continuously, so a client that spent its allowance
// gets one more try every 60 / per_minute seconds rather than all at once.
#include "server/limits.h"

#include <algorithm>
#include <iterator>

namespace {

using Clock = std::chrono::steady_clock;

void refill(const BucketSet &set, Bucket &b, Clock::time_point now)
{
    double seconds = std::chrono::duration<double>(now - b.updated).count();
    // The allowance grows by the elapsed seconds times per_minute / 60, up to per_minute. For
    // example, at 60 per minute, 2.5 seconds give back 2.5.
    b.allowance = std::min(double(set.per_minute), b.allowance + seconds * set.per_minute / 60.0);
    b.updated = now;
}

// The key's bucket, made full if new; nullptr when the set is full.
Bucket *find_bucket(BucketSet &set, const std::string &key)
{
    auto now = Clock::now();
    auto it = set.buckets.find(key);
    if (it == set.buckets.end()) {
        // When the set is full, every bucket is refilled and those back at a full allowance are
        // erased, since they behave just like a new key. If none has refilled, the set stays full
        // and the new key gets nullptr.
        if (set.buckets.size() >= MAX_BUCKET_KEYS) {
            for (auto i = set.buckets.begin(); i != set.buckets.end();) {
                refill(set, i->second, now);
                i = i->second.allowance >= set.per_minute ? set.buckets.erase(i) : std::next(i);
            }
            if (set.buckets.size() >= MAX_BUCKET_KEYS)
                return nullptr;
        }
        // A new key starts with a full minute's allowance.
        it = set.buckets.emplace(key, Bucket{double(set.per_minute), now}).first;
    }
    refill(set, it->second, now);
    return &it->second;
}

}  // namespace

bool bucket_take(BucketSet &set, const std::string &key)
{
    // A per_minute of 0 or below turns the limit off, and every take succeeds.
    if (set.per_minute <= 0)
        return true;
    Bucket *b = find_bucket(set, key);
    // A key refused for lack of room in the set is treated like one with no allowance left.
    if (!b || b->allowance < 1.0)
        return false;
    b->allowance -= 1.0;
    return true;
}

bool bucket_has(BucketSet &set, const std::string &key)
{
    if (set.per_minute <= 0)
        return true;
    Bucket *b = find_bucket(set, key);
    return b && b->allowance >= 1.0;
}

void bucket_give_back(BucketSet &set, const std::string &key)
{
    if (set.per_minute <= 0)
        return;
    Bucket *b = find_bucket(set, key);
    if (b)
        b->allowance = std::min(double(set.per_minute), b->allowance + 1.0);
}

bool address_enter(AddressCounts &counts, const std::string &address, int limit)
{
    // operator[] creates a count of 0 for an unseen address. A limit of 0 or below places no cap.
    int &n = counts.open[address];
    if (limit > 0 && n >= limit) {
        if (n == 0)
            counts.open.erase(address);
        return false;
    }
    ++n;
    return true;
}

void address_leave(AddressCounts &counts, const std::string &address)
{
    auto it = counts.open.find(address);
    // The entry goes once its count reaches zero, so the map holds only addresses that have
    // connections open.
    if (it != counts.open.end() && --it->second <= 0)
        counts.open.erase(it);
}
