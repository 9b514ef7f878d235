// "QIR No Map Config style": the boot-area placement of "QIR No Map style",
// with a user-set number of bad blocks allowed inside the boot area.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgrQIR_No_Map_Config";
}  // namespace

class BBMgrQIR_No_Map_Config : public BBMgr_QIRCommon {
  public:
    explicit BBMgrQIR_No_Map_Config(BBMGR_CTOR_PARAMS)
        : BBMgr_QIRCommon(BBMGR_CTOR_ARGS, kFile, 162, 351),
          m_boot_area_bad_allowed(m_boot_area_reserve) {}
    ~BBMgrQIR_No_Map_Config() override { ose::dbgprintf("BBMgrQIR_No_Map_Config: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrQIR_No_Map_Config>(p, 0);
    }

    uint32_t m_boot_area_bad_allowed;

  protected:
    void InitializeAllowed() override {
        m_flashapi_p->SFValueGet("# of Allowable Bad Blocks in Boot Area",
                                 &m_boot_area_bad_allowed);
    }
    bool CountCheckFails(int n) override {
        const uint32_t count = skipcommon::CountListedIn(*this, n, 0, m_boot_area_blocks);
        if (count <= m_boot_area_bad_allowed) return false;
        LogF("Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
             int(SocketNumChange(n + 1)), int(count));
        return true;
    }
};

BBMGR_REGISTER_SCHEME("QIR No Map Config style", kFile, 0xA9, BBMgrQIR_No_Map_Config::Construct)
