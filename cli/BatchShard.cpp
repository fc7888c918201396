#include "BatchShard.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "CliOptions.h"

namespace {

[[noreturn]] void RaiseBadShard(const std::string& text, const std::string& why)
{
    throw TUsageError{"--shard \"" + text + "\": " + why};
}

// Digits only: no sign, no spaces, no suffix.
bool ParseCount(const std::string& digits, size_t& value)
{
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

} // namespace

TBatchShard ParseShard(const std::string& text)
{
    const size_t slash = text.find('/');
    TBatchShard shard;
    if (slash == std::string::npos || !ParseCount(text.substr(0, slash), shard.Index) ||
        !ParseCount(text.substr(slash + 1), shard.Count))
        RaiseBadShard(text, "expected K/N, two whole numbers such as 0/4");
    if (shard.Count == 0)
        RaiseBadShard(text, "N must be at least 1");
    if (shard.Index >= shard.Count)
        RaiseBadShard(text, "K counts from 0, so it must be below N (0 to " + std::to_string(shard.Count - 1) + ")");
    return shard;
}

// Every N-th job rather than a block of neighbours: lists made by find keep a
// folder's files together, and a folder of large scans next to one of
// thumbnails would otherwise leave one task with most of the work.
std::vector<TBatchJob> TakeShard(const std::vector<TBatchJob>& jobs, const TBatchShard& shard)
{
    std::vector<TBatchJob> taken;
    taken.reserve(jobs.size() / shard.Count + 1);
    for (size_t i = shard.Index; i < jobs.size(); i += shard.Count)
        taken.push_back(jobs[i]);
    return taken;
}
