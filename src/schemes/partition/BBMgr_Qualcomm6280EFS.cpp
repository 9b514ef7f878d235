// MSM6280 EFS style: the MSM6100 EFS placement with its own bad-block check.
#include "schemes/partition/BBMgr_QualcommEFS.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
  public:
    BBMgr_Qualcomm6280EFS(BBMGR_CTOR_PARAMS) : BBMgr_QualcommEFS(BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Qualcomm6280EFS>(p, 0);
    }
    ~BBMgr_Qualcomm6280EFS() override { ose::dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }

  protected:
    int SocketCheck(int n, uint32_t s, uint32_t listed) override {
        if (listed > m_blk_bad_max || listed > m_padding_blks)
            return Fail(n, "Reserved block array too small, need:%d blocks on DUT%d \n", listed, s);
        if (BadBeforeFs(n, true) > m_padding_blks) return Fail(n, kBeforeFs, m_padding_blks, s);
        return 0;
    }
};

BBMGR_REGISTER_SCHEME("Qualcomm MSM6280 EFS style", "..\\BBMgr_Qualcomm6280EFS", 0x38,
                      BBMgr_Qualcomm6280EFS::Construct)
