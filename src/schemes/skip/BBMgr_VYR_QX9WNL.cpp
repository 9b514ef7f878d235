// "VYR File System for QX9WNL": the plain skip placement from block 0 on
// devices whose blocks 0 (MBBS) and 1 (IFBS) are good, with the file system's
// own bad-block-mark positions.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_VYR_QX9WNL";
// A mark in the low byte of spare position 0, 1 or 5 makes a block bad.
// (Three "no mark" entries would take a block as bad only when all three
// were marked, and so miss this device's factory marks, which sit in spare
// word 0 alone.)
constexpr uint16_t kTable[] = {SBBM_BYTE1_NOT_FF, SBBM_BYTE1_NOT_FF, SBBM_NONE, SBBM_NONE,
                               SBBM_NONE,         SBBM_BYTE1_NOT_FF, SBBM_END};
constexpr uint32_t kEntries = sizeof kTable / sizeof kTable[0];
}  // namespace

class BBMgr_VYR_QX9WNL : public BBMgr_SkipCommon {
  public:
    explicit BBMgr_VYR_QX9WNL(BBMGR_CTOR_PARAMS) : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, kFile, 367) {}
    ~BBMgr_VYR_QX9WNL() override { ose::dbgprintf("BBMgr_VYR_QX9WNL:\tdtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_VYR_QX9WNL>(p, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_special_bbmark != nullptr) return;
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            Throw(ERR_ALG_GENERAL, 216, kFile, "device\tdata width specified niether 16\tnor\t8!?");
        uint16_t* t = SpecialBBmarkAlloc(kEntries, __LINE__, kFile);
        for (uint32_t i = 0; i < kEntries; ++i) t[i] = kTable[i];
        m_special_bbmark = t;
    }
    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        for (int n = 0; n < 4; ++n) {
            for (uint32_t i = 0; i < m_bad_blk_listed[n]; ++i) {
                const uint32_t b = m_bad_blk_table[n][i].bad_blk;
                if (b > 1) continue;
                LogF(b == 0 ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n",
                     n + 1);
                if (!m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 0))
                    result = 1;
            }
        }
        return result;
    }
    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_special_bbmark; }

  private:
    uint16_t* m_special_bbmark = nullptr;
};

BBMGR_REGISTER_SCHEME("VYR File System for QX9WNL", kFile, 0x92, BBMgr_VYR_QX9WNL::Construct)
