// The set-up the GBBM 2.2 scheme tests share: the example's areas (RBA
// 1948/100, UBA from 0, unlocked from 100), no partitions, the EPIA values
// and a work space for the 28 control pages.
#pragma once
#include "xsr_test_support.h"

namespace xsrtest {

constexpr uint32_t kBytes = 2112;

struct Gbbm22 {
    explicit Gbbm22(uint32_t id, Areas a = {1948, 100, 0, 100}) : m_id(id) {
        Features(d.host(), a);
        d.host().SetWorkspaceSize(28 * kBytes);
        d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, true);
        d.host().SetSectorCount(2048, false);
    }
    static void Features(sim::SimHost& h, Areas a) {
        SetAreas(h, a, false);
        h.SetFeature("NumOfPartEntry", 0);
        h.SetFeature("EPIAID", 0x1234);
        h.SetFeature("EPIASize", 0x20000);
    }
    BBMgr_XsrBase* Start() {
        d.Construct(m_id);
        EXPECT_EQ(d.PowerUp(), 0);
        return Xsr(d);
    }
    SchemeDriver d{Geometry::ThisDevice(2048)};
    uint32_t m_id;
};

}  // namespace xsrtest
