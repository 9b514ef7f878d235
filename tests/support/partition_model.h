// Aids for the tests of the partition schemes given in blocks: the partition
// features a job sets, and an independent model of where a partition's image
// blocks land on one socket.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/sim_host.h"

namespace parttest {

constexpr uint32_t kUnused = 0xFFFFFFFF;

struct Part {
    uint32_t start, end, length;
};

// The three features of every partition (numbered from `first`) for
// `count` partitions: the given ones, the rest not used (all three -1).
template <class Set>
inline void ForEachPartitionFeature(const std::vector<Part>& parts, const char* prefix,
                                    uint32_t first, uint32_t count, Set set) {
    char name[80];
    for (uint32_t i = 0; i < count; ++i) {
        const Part p = i < parts.size() ? parts[i] : Part{kUnused, kUnused, kUnused};
        const uint32_t n = i + first;
        std::snprintf(name, sizeof name, "%s %u Start", prefix, unsigned(n));
        set(name, p.start);
        std::snprintf(name, sizeof name, "%s %u End", prefix, unsigned(n));
        set(name, p.end);
        std::snprintf(name, sizeof name, "%s %u Length", prefix, unsigned(n));
        set(name, p.length);
    }
}

// Sets them on the host.
inline void SetPartitions(sim::SimHost& host, const std::vector<Part>& parts,
                          const char* prefix = "QMP Partition", uint32_t first = 1,
                          uint32_t count = 16) {
    ForEachPartitionFeature(parts, prefix, first, count,
                            [&](const char* name, uint32_t v) { host.SetFeature(name, v); });
}

// Sets them in an engine job's features.
inline void SetPartitions(std::map<std::string, uint32_t>& features, const std::vector<Part>& parts,
                          const char* prefix = "QMP Partition", uint32_t first = 1,
                          uint32_t count = 16) {
    ForEachPartitionFeature(parts, prefix, first, count,
                            [&](const char* name, uint32_t v) { features[name] = v; });
}

// Image block start + i of a partition on one socket: the (i + 1)-th block
// of [start, end] that is not bad; nothing when the range has too few.
inline std::optional<std::vector<uint32_t>> Place(const std::set<uint32_t>& bad, const Part& p) {
    std::vector<uint32_t> out;
    for (uint32_t b = p.start; b <= p.end && out.size() < p.length; ++b)
        if (!bad.count(b)) out.push_back(b);
    if (out.size() < p.length) return std::nullopt;
    return out;
}

// The blocks of the device inside no partition's data.
inline std::set<uint32_t> OutsideData(const std::vector<Part>& parts, uint32_t dev_blocks,
                                      uint32_t offset = 0) {
    std::set<uint32_t> out;
    for (uint32_t b = 0; b < dev_blocks; ++b) {
        bool in = false;
        for (const Part& p : parts)
            if (p.start != kUnused && b >= p.start + offset && b < p.start + offset + p.length)
                in = true;
        if (!in) out.insert(b);
    }
    return out;
}

}  // namespace parttest
