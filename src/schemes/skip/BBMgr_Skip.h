// Skip Bad Blocks: logical blocks fill the good physical blocks of each socket
// in order, from block 0. The base of most skip and partition schemes.
#pragma once
#include "BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
  public:
    BBMgr_Skip(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // Calls the three-argument translation through the table with start 0, so
    // a class that replaces that one changes this one too. A class that
    // overrides either overload should say `using BBMgr_Skip::BlockNumTranslate;`.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    // min(image blocks, device blocks - maximum bad blocks)
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    ~BBMgr_Skip() override;

    // The skip translation from start; a result past the device raises 40 for
    // every socket, active or not.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);
};

constexpr const char* BBMGR_SKIP_FILE = "..\\BBMgr_Skip";
