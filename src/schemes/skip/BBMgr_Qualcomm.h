// Qualcomm MSM6100 style: the skip scheme; the common base of the
// Qualcomm-style partition and file-system schemes.
#pragma once
#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
  public:
    BBMgr_Qualcomm(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void NewImageDataNotify() override;
    ~BBMgr_Qualcomm() override;
};
