// MSM EFS Skip: the EFS layout with the padding blocks placed after the code
// partition, up to the file-system start.
#include "schemes/partition/BBMgr_QualcommEFS.h"

class BBMgr_QualcommSkipEFS : public BBMgr_EFSCommon {
  public:
    BBMgr_QualcommSkipEFS(BBMGR_CTOR_PARAMS)
        : BBMgr_EFSCommon(BBMGR_CTOR_ARGS, "..\\BBMgr_QualcommSkipEFS", 135) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_QualcommSkipEFS>(p, 0);
    }
    ~BBMgr_QualcommSkipEFS() override { ose::dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result) return result;
        for (int n = 0; n < 4; ++n) {
            const uint32_t s = SocketNumChange(uint32_t(n) + 1), listed = m_bad_blk_listed[n];
            if (listed > m_blk_bad_max)
                result |= Fail(n, kTooMany, listed, s, m_blk_bad_max);
            else if (BadBeforeFs(n, true) > m_padding_blks)
                result |= Fail(n, kBeforeFs, m_padding_blks, s);
        }
        if (result == 0) MapBlocks(true);
        return result;
    }
};

BBMGR_REGISTER_SCHEME("Qualcomm MSM EFS Skip", "..\\BBMgr_QualcommSkipEFS", 0x2B,
                      BBMgr_QualcommSkipEFS::Construct)
