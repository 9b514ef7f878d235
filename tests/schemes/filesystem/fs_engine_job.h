// The engine job of the file-system layout tests: a short device with a
// scheme and its features, each socket's factory bad blocks, and the whole
// image erased, programmed and verified.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/engine_ops.h"

namespace fstest {

inline std::unique_ptr<test::EngineRig> JobRig(uint32_t blocks, uint32_t bad_max, uint32_t scheme,
                                               const std::map<std::string, uint32_t>& features,
                                               const std::vector<uint32_t> (&bad)[4]) {
    test::EngineOptions o = test::OpsOptions(blocks, bad_max);
    o.features["Bad block handling type"] = scheme;
    for (const auto& [name, value] : features) o.features[name] = value;
    auto rig = std::make_unique<test::EngineRig>(o);
    test::MarkFactoryBad(*rig, bad);
    return rig;
}

inline void ProgramAndVerify(test::EngineRig& rig, const std::vector<uint8_t>& img,
                             uint32_t blocks) {
    rig.host.SetImage(img);
    rig.Start();
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerifyImage(rig, blocks));
}

}  // namespace fstest
