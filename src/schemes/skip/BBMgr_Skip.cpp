#include "schemes/skip/BBMgr_Skip.h"

#include "ose.h"

BBMgr_Skip::BBMgr_Skip(BBMGR_CTOR_PARAMS)
    : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, BBMGR_SKIP_FILE, 209) {}

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip>(p, 0);
}

BBMgr_Skip::~BBMgr_Skip() { ose::dbgprintf("BBMgr_Skip: dtor\n"); }

BBMGR_REGISTER_SCHEME("Skip Bad Blocks", BBMGR_SKIP_FILE, 0x01, BBMgr_Skip::Construct)
