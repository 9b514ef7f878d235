// None: logical block n is physical block n on every socket; no checks.
#include "BadBlockMgr.h"
#include "ose.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_None";
}

class BBMgr_None : public BadBlockMgr {
  public:
    BBMgr_None(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
        // Mode 1 puts the mark at word 48 of a 2048-word page; no other page
        // size has that position.
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v) && v == 1) {
            if (m_page_size != 2048)
                Throw(ERR_ALG_GENERAL, 108, kFile, "Invalid setting for \"BB Marker Offset\"");
            m_bb_mark_offset = 48;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_None>(p, 0); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int n = 0; n < 4; ++n) phys[n] = logical;
    }
    uint32_t NumBlocksProgGet() override {
        return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks;
    }
    uint32_t NumBlocksReadGet() override { return m_image_blocks; }
    int BadBlocksReadNotify() override { return 0; }
    ~BBMgr_None() override { ose::dbgprintf("BBMgr_None: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("None", kFile, 0x00, BBMgr_None::Construct)
