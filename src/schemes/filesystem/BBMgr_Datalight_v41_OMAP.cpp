// "FlashFX Pro 4.1 with OMAP": the FlashFX 3.0 layout whose block-map pages
// carry 0 in spare byte 3, and whose blocks from "OMAP ECC Block Cnt" on are
// asked to be programmed with the device's on-chip ECC.
#include "BBMgr_Datalight_v3.h"

namespace {
const char* const kSchemeFile = "..\\BBMgr_Datalight_v41_OMAP";
}  // namespace

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
  public:
    explicit BBMgrDatalight_v41_OMAP(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, kSchemeFile) {
        ose::dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrDatalight_v41_OMAP>(p, 0);
    }
    ~BBMgrDatalight_v41_OMAP() override { ose::dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

    void Initialize() override {
        ose::dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        m_onchip_ecc_start = 4;
        m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &m_onchip_ecc_start);
        m_ecc_pos = 2;
        uint32_t v = 0;
        const uint32_t limit = m_spare_sz_bytes - 3 * (MainBytes() / 512);
        if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
            if (v < limit)
                m_ecc_pos = uint16_t(v);
            else
                LogF("WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                     int(v), int(limit - 1));
        }
        LogF("OMAP ECC result store from #%d byte of spare area, 0 based.\n", int(m_ecc_pos));
    }

    int BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
        const uint32_t main = MainBytes();
        MapPageDecorate(
            block, page, mode, data, [](uint8_t*) {}, [&](uint8_t* p) { p[main + 3] = 0x00; });
    }

    // The engine records the wish; it never switches the on-chip ECC on.
    bool QueryExpOnChipECCState(int block) override {
        return !(int32_t(m_onchip_ecc_start) > block);
    }

    uint16_t m_ecc_pos = 2;
    uint32_t m_onchip_ecc_start = 4;
};

BBMGR_REGISTER_SCHEME("FlashFX Pro 4.1 with OMAP", kSchemeFile, 0xD4,
                      BBMgrDatalight_v41_OMAP::Construct)
