// "FlashFX Pro 3.3 with BCM5892": the FlashFX 3.3 layout whose header pages
// carry, in their spare area, a tag, the complemented software ECC of each
// 512-byte unit and a two-byte code over the start of the spare area.
#include "BBMgr_Datalight_v33.h"

namespace {
const char* const kSchemeFile = "..\\BBMgr_Datalight_v33_BCM5892";
}  // namespace

// Line and column parities of a block, not complemented, in the even/odd
// arrangement: bits 0-2 CP1 CP3 CP5, 3-11 LP1 LP3 .. LP17, 12-14 CP0 CP2
// CP4, 15-23 LP0 LP2 .. LP16 (byte indices taken modulo 512).
uint32_t NANDCalcSwEcc(const unsigned char* data, unsigned long count) {
    uint32_t odd = 0, even = 0;  // LP(2k+1), LP(2k) in bit k
    uint32_t cp = 0;             // CP0..CP5 in bits 0-5
    for (unsigned long i = 0; i < count; ++i) {
        const uint32_t index = uint32_t(i) & 0x1FF;
        for (int c = 0; c < 8; ++c) {
            if (!(data[i] >> c & 1)) continue;
            odd ^= index;
            even ^= ~index & 0x1FF;
            cp ^= 1u << (c & 1) | 1u << (2 + (c >> 1 & 1)) | 1u << (4 + (c >> 2 & 1));
        }
    }
    return (cp >> 1 & 1) | (cp >> 3 & 1) << 1 | (cp >> 5 & 1) << 2 | odd << 3 | (cp & 1) << 12 |
           (cp >> 2 & 1) << 13 | (cp >> 4 & 1) << 14 | even << 15;
}

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
  public:
    explicit BBMgrDatalight_v33_BCM5892(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v33(BBMGR_CTOR_ARGS, kSchemeFile) {
        ose::dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrDatalight_v33_BCM5892>(p, 0);
    }
    ~BBMgrDatalight_v33_BCM5892() override {
        ose::dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n");
    }

    void Initialize() override {
        ose::dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
        BBMgrDatalight_v33::Initialize();
        const uint32_t main = m_mainarea_sz_bytes;
        // Refused before anything is written, not when the header page
        // comes up in the middle of a program.
        if (main != 512 && main != 2048)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Page size note supported yet!\n");
        const uint32_t units = main / 512;
        m_ecc_pos = main == 512 ? 8 : 32;
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
            if (uint64_t(v) + 3 * units + 2 <= m_spare_sz_bytes)
                m_ecc_pos = uint16_t(v);
            else
                LogF("WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                     int(v), int(m_spare_sz_bytes - 3 * units - 2));
        }
        LogF("ECC result store from #%d byte of spare area, 0 based.\n", int(m_ecc_pos));
    }

    int BadBlocksReadNotify() override { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BBMgrDatalight_v33::PageDataGet(block, page, mode, data, info);
        if (!IsHeaderPage(block, page)) return;
        for (int n = 0; n < 4; ++n) {
            if (data[n] == nullptr) continue;
            BBMgr_SwapEndian(data[n], 0, nullptr, 0);
            SpareWrite(data[n]);
            BBMgr_SwapEndian(data[n], 0, nullptr, 0);
        }
    }

    uint16_t m_ecc_pos = 32;

  private:
    void SpareWrite(uint8_t* page) {
        const uint32_t main = m_mainarea_sz_bytes, units = main / 512;
        uint8_t* spare = page + main;
        static const uint8_t kTag[4] = {0x42, 0x64, 0xD9, 0x12};
        uint32_t covered;  // spare bytes the two-byte code covers
        if (main == 512) {
            std::memcpy(spare, kTag, 4);
            spare[4] = 0x0F;
            covered = 8;
        } else {
            spare[1] = 0x0F;
            std::memcpy(spare + 2, kTag, 4);
            covered = 32;
        }
        for (uint32_t u = 0; u < units; ++u) {
            const uint32_t e = NANDCalcSwEcc(page + 512 * u, 512);
            for (uint32_t i = 0; i < 3; ++i) spare[m_ecc_pos + 3 * u + i] = uint8_t(~(e >> 8 * i));
        }
        uint8_t t[512];
        std::memset(t, 0xFF, sizeof t);
        std::memcpy(t, spare, covered);
        const uint32_t e2 = NANDCalcSwEcc(t, 512);
        const uint32_t p = m_ecc_pos + 3 * units;
        spare[p] = uint8_t(~e2);
        spare[p + 1] = uint8_t(~(e2 >> 12));
    }
};

BBMGR_REGISTER_SCHEME("FlashFX Pro 3.3 with BCM5892", kSchemeFile, 0xD0,
                      BBMgrDatalight_v33_BCM5892::Construct)
