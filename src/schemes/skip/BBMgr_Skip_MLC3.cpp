// "Skip bad blocks MLC3": the plain skip placement; while the host programs,
// a page that is blank in the image (main and spare area all 0xFF) is left
// unprogrammed.
#include <cstring>

#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MLC3";
}  // namespace

class BBMgr_Skip_MLC3 : public BBMgr_SkipCommon {
  public:
    explicit BBMgr_Skip_MLC3(BBMGR_CTOR_PARAMS) : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, kFile, 256) {
        m_ff_page = new uint8_t[m_page_sz_bytes];
        std::memset(m_ff_page, 0xFF, m_page_sz_bytes);
    }
    ~BBMgr_Skip_MLC3() override {
        delete[] m_ff_page;
        m_ff_page = nullptr;
        ose::dbgprintf("BBMgr_Skip_MLC3: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MLC3>(p, 0);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        const uint32_t* op = m_flashapi_p->OpInfoGet();
        if (op == nullptr || op[0] != HOST_OP_PROGRAM) return;
        if (std::memcmp(data[0], m_ff_page, m_page_sz_bytes) != 0) return;
        for (int n = 0; n < 4; ++n) data[n] = nullptr;
        ose::dbgprintf("Page Skip on Blk = %d, Page = %d\n", int(block), int(page));
    }

  private:
    uint8_t* m_ff_page = nullptr;
};

BBMGR_REGISTER_SCHEME("Skip bad blocks MLC3", kFile, 0x8B, BBMgr_Skip_MLC3::Construct)
