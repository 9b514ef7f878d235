// Block 0 Only: the skip scheme with every block but block 0 taken out of the
// host's program list.
#include "ose.h"
#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
  public:
    BBMgr_Block0OnlyType(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {
        ose::dbgprintf("BBMgr_Block0OnlyType: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Block0OnlyType>(p, 0);
    }

    void Initialize() override {
        ose::dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);
        BadBlockMgr::Initialize();
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, 0, true);
        // Through the last block: left selected, it would be programmed and,
        // with any bad block listed, translated past the device.
        for (uint32_t b = 1; b < m_dev_blocks; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        m_flashapi_p->SectorSelUpdate();
    }
    uint32_t NumBlocksProgGet() override {
        return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ~BBMgr_Block0OnlyType() override { ose::dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("Block 0 Only", "..\\BBMgr_Block0OnlyType", 0xD1,
                      BBMgr_Block0OnlyType::Construct)
