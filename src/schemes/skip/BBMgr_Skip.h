// Skip Bad Blocks: logical blocks fill the good physical blocks of each socket
// in order, from block 0. The base of most skip and partition schemes.
#pragma once
#include "schemes/skip/BBMgr_SkipCommon.h"

// The placement is BBMgr_SkipCommon's under this scheme's file-name string:
// BlockNumTranslate(logical, phys) calls the three-argument translation
// through the table with start 0, so a class that replaces that one changes
// this one too (a class that overrides either overload should say
// `using BBMgr_Skip::BlockNumTranslate;`); a result past the device raises 40
// for every socket, active or not; NumBlocksProgGet is min(image blocks,
// device blocks - maximum bad blocks).
class BBMgr_Skip : public BBMgr_SkipCommon {
  public:
    BBMgr_Skip(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Skip() override;
};

constexpr const char* BBMGR_SKIP_FILE = "..\\BBMgr_Skip";
