#include "schemes/skip/BBMgr_Qualcomm.h"

#include "ose.h"

BBMgr_Qualcomm::BBMgr_Qualcomm(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {}

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Qualcomm>(p, 0);
}

void BBMgr_Qualcomm::NewImageDataNotify() {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { ose::dbgprintf("BBMgr_Qualcomm: dtor\n"); }

BBMGR_REGISTER_SCHEME("Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm", 0x06,
                      BBMgr_Qualcomm::Construct)
