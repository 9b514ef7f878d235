#include "schemes/skip/BBMgr_Skip.h"

#include "ose.h"

BBMgr_Skip::BBMgr_Skip(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip>(p, 0);
}

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    BlockNumTranslate(logical, phys, 0);
}

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
    SkipTranslate(logical, phys, start, 209, BBMGR_SKIP_FILE, false);
}

uint32_t BBMgr_Skip::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_image_blocks < room ? m_image_blocks : room;
}

uint32_t BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Skip::~BBMgr_Skip() { ose::dbgprintf("BBMgr_Skip: dtor\n"); }

BBMGR_REGISTER_SCHEME("Skip Bad Blocks", BBMGR_SKIP_FILE, 0x01, BBMgr_Skip::Construct)
