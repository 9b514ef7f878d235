// "Datalight FlashFX Pro 3.0": the block-map layout of BBMgr_Datalight_v3.h.
#include "BBMgr_Datalight_v3.h"

BBMGR_REGISTER_SCHEME("Datalight FlashFX Pro 3.0", BBMgrDatalight_v3::kFile, 0x4C,
                      BBMgrDatalight_v3::Construct)
