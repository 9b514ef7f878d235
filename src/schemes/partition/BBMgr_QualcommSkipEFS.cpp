// MSM EFS Skip: the EFS layout with the padding blocks placed after the code
// partition, up to the file-system start.
#include "schemes/partition/BBMgr_QualcommEFS.h"

class BBMgr_QualcommSkipEFS : public BBMgr_EFSCommon {
  public:
    BBMgr_QualcommSkipEFS(BBMGR_CTOR_PARAMS)
        : BBMgr_EFSCommon(BBMGR_CTOR_ARGS, "..\\BBMgr_QualcommSkipEFS", 135, true) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_QualcommSkipEFS>(p, 0);
    }
    ~BBMgr_QualcommSkipEFS() override { ose::dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }

  protected:
    int SocketCheck(int n, uint32_t s, uint32_t listed) override {
        if (listed > m_blk_bad_max) return Fail(n, kTooMany, listed, s, m_blk_bad_max);
        if (BadBeforeFs(n, true) > m_padding_blks) return Fail(n, kBeforeFs, m_padding_blks, s);
        return 0;
    }
};

BBMGR_REGISTER_SCHEME("Qualcomm MSM EFS Skip", "..\\BBMgr_QualcommSkipEFS", 0x2B,
                      BBMgr_QualcommSkipEFS::Construct)
