// "Datalight FlashFX Pro 4.1": the FlashFX 3.0 layout whose block-map pages
// carry a block-status byte and two copies of the software ECC of each
// 512-byte unit in their spare area.
#include "BBMgr_Datalight_v3.h"
#include "ecc/FlashFxEcc.h"

namespace {
const char* const kSchemeFile = "..\\BBMgr_Datalight_v41";
}  // namespace

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
  public:
    explicit BBMgrDatalight_v41(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, kSchemeFile) {
        ose::dbgprintf("BBMgrDatalight_v41 construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrDatalight_v41>(p, 0);
    }
    ~BBMgrDatalight_v41() override { ose::dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

    void Initialize() override {
        ose::dbgprintf("BBMgrDatalight_v41 Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        m_ecc1_pos = 12;
        m_ecc2_pos = 8;
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("ECC1 store from", &v) && v + 3 <= m_spare_sz_bytes)
            m_ecc1_pos = uint16_t(v);
        if (m_flashapi_p->SFValueGet("ECC2 store from", &v) && v + 3 <= m_spare_sz_bytes)
            m_ecc2_pos = uint16_t(v);
        m_status_pos = uint16_t(m_ecc2_pos - 1);
        if (m_flashapi_p->SFValueGet("Block Status Position", &v)) m_status_pos = uint16_t(v);
        LogF("Two copies of ECC result stored from #%d and #%d of spare area, 0 based.\n",
             int(m_ecc1_pos), int(m_ecc2_pos));
        if (m_status_pos < m_spare_sz_bytes)
            LogF("Block Status is stored at #%dth byte of spare area, 0 based. will be updated\n",
                 int(m_status_pos));
    }

    int BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

    // The two copies overlap with the default positions on pages of more
    // than two units; they are written unit by unit, first copy then second,
    // as the target's driver expects them.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
        const uint32_t main = MainBytes();
        MapPageDecorate(
            block, page, mode, data,
            [&](uint8_t* p) {
                if (m_status_pos < m_spare_sz_bytes) p[main + m_status_pos] = 0x0F;
            },
            [&](uint8_t* p) {
                for (uint32_t n = 0; n < main / 512; ++n) {
                    uint8_t code[3];
                    DclEccStoreBytes(DclEccGenerate(p + 512 * n, 512), code);
                    for (uint32_t at : {uint32_t(m_ecc1_pos), uint32_t(m_ecc2_pos)})
                        if (at + 3 * n + 3 <= m_spare_sz_bytes)
                            std::memcpy(p + main + at + 3 * n, code, 3);
                }
            });
    }

    uint16_t m_ecc1_pos = 12;
    uint16_t m_ecc2_pos = 8;
    uint16_t m_status_pos = 7;
};

BBMGR_REGISTER_SCHEME("Datalight FlashFX Pro 4.1", kSchemeFile, 0xD2, BBMgrDatalight_v41::Construct)
