#pragma once
// --shard K/N: one of N shares of a batch, for runners that start the same
// command once per task and tell each task its index.

#include <cstddef>
#include <string>
#include <vector>

#include "BatchJobs.h"

struct TBatchShard {
    size_t Index = 0; // K, counted from 0
    size_t Count = 1; // N
};

// Parses "K/N" with 0 <= K < N; raises TUsageError otherwise.
TBatchShard ParseShard(const std::string& text);

// The jobs at positions K, K+N, K+2N, ... of the whole batch.
std::vector<TBatchJob> TakeShard(const std::vector<TBatchJob>& jobs, const TBatchShard& shard);
