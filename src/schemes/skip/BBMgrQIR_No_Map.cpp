// "QIR No Map style": the image inside the boot area, bad blocks of its usable
// part replaced from the area's reserve; no table of the replacements.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgrQIR_No_Map";
}  // namespace

class BBMgrQIR_No_Map : public BBMgr_QIRCommon {
  public:
    explicit BBMgrQIR_No_Map(BBMGR_CTOR_PARAMS)
        : BBMgr_QIRCommon(BBMGR_CTOR_ARGS, kFile, 158, 328) {}
    ~BBMgrQIR_No_Map() override { ose::dbgprintf("BBMgrQIR_No_Map: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrQIR_No_Map>(p, 0);
    }

  protected:
    bool CountCheckFails(int n) override {
        if (m_bad_blk_listed[n] <= m_boot_area_reserve) return false;
        LogF("Too many bad blocks in SKT%d (%d bad blks)", int(SocketNumChange(n + 1)),
             int(m_bad_blk_listed[n]));
        return true;
    }
};

BBMGR_REGISTER_SCHEME("QIR No Map style", kFile, 0x7F, BBMgrQIR_No_Map::Construct)
