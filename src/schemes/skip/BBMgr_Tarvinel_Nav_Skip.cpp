// "Tarvinel Navigation large blocks": the plain skip placement from block 0 on
// 8-bit large-page devices, whose factory mark is spare byte 5.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Tarvinel_Nav_Skip";
// One entry per spare byte of a 2048 + 64-byte page.
constexpr uint32_t kEntries = 64;
}  // namespace

class BBMgr_Tarvinel_Nav_Skip : public BBMgr_SkipCommon {
  public:
    explicit BBMgr_Tarvinel_Nav_Skip(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, kFile, 291) {}
    ~BBMgr_Tarvinel_Nav_Skip() override { ose::dbgprintf("BBMgr_Tarvinel_Nav_Skip: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Tarvinel_Nav_Skip>(p, 0);
    }

    void Initialize() override {
        if (m_special_bbmark == nullptr) {
            // The table knows the mark of an 8-bit device only; on a wider bus
            // it would test nothing.
            if (m_dev_word_size != 1)
                Throw(ERR_ALG_GENERAL, 186, kFile,
                      "device data width is not 8 bits, not supported by this BBM");
            uint16_t* t = SpecialBBmarkAlloc(kEntries, __LINE__, kFile);
            t[5] = SBBM_BYTE1_FF;
            t[kEntries - 1] = SBBM_END;
            m_special_bbmark = t;
        }
        BadBlockMgr::Initialize();
    }
    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_special_bbmark; }

  private:
    uint16_t* m_special_bbmark = nullptr;
};

BBMGR_REGISTER_SCHEME("Tarvinel Navigation large blocks", kFile, 0x96,
                      BBMgr_Tarvinel_Nav_Skip::Construct)
