// "Datalight FlashFX Pro 3.3": the bad-block header layout of
// BBMgr_Datalight_v33.h.
#include "BBMgr_Datalight_v33.h"

BBMGR_REGISTER_SCHEME("Datalight FlashFX Pro 3.3", BBMgrDatalight_v33::kFile, 0xCE,
                      BBMgrDatalight_v33::Construct)
