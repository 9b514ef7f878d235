// "Skip_MX31": the i.MX31 boot-block copy scheme. The first eight pages of
// the image's fourth-last block are patched per socket (start block, bad-block
// count, record blocks) with the Hamming codes of their 528-byte sectors made
// anew, and go into the first eight pages of each of the socket's four
// highest good blocks; the blocks between the data area and them are left
// out.
#include "BBMgr_SkipMX.h"
#include "ecc/ImxHammingEcc.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MX31";
}  // namespace

class BBMgr_Skip_MX31 : public BBMgr_SkipMX {
  public:
    // The window is eight pages: 16,896 bytes with 2112-byte pages, and never
    // less than the pages handed out on another geometry.
    explicit BBMgr_Skip_MX31(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipMX(BBMGR_CTOR_ARGS, kFile, 8, jvh::kSpare528) {
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v) && v == 1) {
            if (m_page_size != 2048)
                Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
            m_bb_mark_offset = 48;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MX31>(p, 0);
    }
    ~BBMgr_Skip_MX31() override { ose::dbgprintf("BBMgr_Skip_MX31: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        MapsAllocate();
        const uint32_t a = FirstAfterData();
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, b < a || b >= m_dev_blocks - 4);
        m_flashapi_p->SectorSelUpdate();
        if (!WindowRead()) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (!BootPage(block, page, mode, data))
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

  protected:
    // Twelve sectors over the copy's first pages, a quarter page apart: the
    // code of the 512 data bytes at 518-520 and of the first three spare
    // bytes at 521-522, least significant byte first.
    void PatchOwn(uint8_t* copy) override {
        for (uint32_t s = 0; s < 12; ++s) {
            uint8_t* sector = copy + size_t(s) * (m_page_bytes / 4);
            const uint32_t e = make_ecc_512byte(sector);
            sector[518] = uint8_t(e);
            sector[519] = uint8_t(e >> 8);
            sector[520] = uint8_t(e >> 16);
            const uint32_t e3 = make_ecc_3byte(sector + 512);
            sector[521] = uint8_t(e3);
            sector[522] = uint8_t(e3 >> 8);
        }
    }
};

BBMGR_REGISTER_SCHEME("Skip_MX31", kFile, 0x86, BBMgr_Skip_MX31::Construct)
