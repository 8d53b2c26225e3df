// Allowances per client address and per account: token buckets that refill
// over a minute, and the count of connections each address holds open. All
// of it lives on the network thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

// Keys tracked by one bucket set; when full, keys whose allowance has refilled
// are forgotten, and if none has, new keys are refused until one does.
constexpr size_t MAX_BUCKET_KEYS = 65536;

struct Bucket {
    double allowance;
    std::chrono::steady_clock::time_point updated;
};

struct BucketSet {
    int per_minute = 0;  // 0: no limit
    std::unordered_map<std::string, Bucket> buckets;
};

// Whether key may spend one more now (and spends it if so).
bool bucket_take(BucketSet &set, const std::string &key);
// Whether key has one left, without spending it.
bool bucket_has(BucketSet &set, const std::string &key);
// Returns one that key took but turned out not to need.
void bucket_give_back(BucketSet &set, const std::string &key);

// Open connections per client address.
struct AddressCounts {
    std::unordered_map<std::string, int> open;
};

// Counts a new connection from address unless it already holds limit.
bool address_enter(AddressCounts &counts, const std::string &address, int limit);
void address_leave(AddressCounts &counts, const std::string &address);
