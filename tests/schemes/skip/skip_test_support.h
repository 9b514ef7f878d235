// Small aids shared by the skip-scheme tests, on top of the scheme driver.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "host/sim_host.h"
#include "ose/ose_sim.h"
#include "support/scheme_driver.h"

namespace skiptest {

using schemetest::Geometry;
using schemetest::SchemeDriver;
using Phys = std::array<uint32_t, 4>;

inline Phys Translate(SchemeDriver& d, uint32_t logical) {
    uint32_t phys[4] = {~0u, ~0u, ~0u, ~0u};
    d.scheme()->BlockNumTranslate(logical, phys);
    return {phys[0], phys[1], phys[2], phys[3]};
}

// The host's error report that f raises; a test failure when it raises none.
inline sim::HostException Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const sim::HostException& e) {
        return e;
    }
    ADD_FAILURE() << "no error was raised";
    return sim::HostException(0, 0, "", "", false);
}

inline void ExpectError(const sim::HostException& e, uint32_t code, const char* file,
                        const char* msg, int line = -1) {
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.file, file);
    if (msg == nullptr) {
        EXPECT_FALSE(e.has_msg) << e.msg;
    } else {
        EXPECT_EQ(e.msg, msg);
    }
    if (line >= 0) {
        EXPECT_EQ(e.line, line);
    }
}

inline bool DebugHas(const std::string& line) {
    const auto lines = ose::debug_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline size_t DebugCount(const std::string& line) {
    const auto lines = ose::debug_lines();
    return size_t(std::count(lines.begin(), lines.end(), line));
}

inline bool LogHas(SchemeDriver& d, const std::string& line) {
    const auto& log = d.host().EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

// first, first + 1, ..., first + count - 1.
inline std::vector<uint32_t> Range(uint32_t first, uint32_t count) {
    std::vector<uint32_t> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = first + i;
    return v;
}

}  // namespace skiptest

namespace skiptest {

// The scheme is registered under its ID with its display name and file name.
inline void ExpectRegistered(uint32_t id, const char* name, const char* file) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q));
    void* v = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), name);
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE, &v));
    EXPECT_STREQ(static_cast<const char*>(v), file);
}

}  // namespace skiptest
