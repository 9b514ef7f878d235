// "MTK File Trans format" (the class and its layout: BBMgr_MTK.h).
#include "BBMgr_MTK.h"

namespace {
const char* const kFile = "..\\BBMgr_MTK";
}  // namespace

BBMGR_REGISTER_SCHEME("MTK File Trans format", kFile, 0x63, BBMgr_MTK::Construct)
