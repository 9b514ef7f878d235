// "Skip with Specail Bad Block Mark": the plain skip placement, with a special
// bad-block-mark table built from the customer's mark position and mask.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_BBMark";
constexpr uint32_t kEntries = 32;
}  // namespace

class BBMgr_Skip_BBMark : public BBMgr_SkipCommon {
  public:
    explicit BBMgr_Skip_BBMark(BBMGR_CTOR_PARAMS) : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, kFile, 309) {}
    ~BBMgr_Skip_BBMark() override { ose::dbgprintf("BBMgr_Skip_BBMark: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_BBMark>(p, 0);
    }

    void Initialize() override;
    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark; }

  private:
    uint16_t* m_bbmark = nullptr;
};

void BBMgr_Skip_BBMark::Initialize() {
    BadBlockMgr::Initialize();
    if (m_bbmark != nullptr) return;

    uint32_t offset = 0, masks = 0;
    SFValueGetPrivate("Bad Block Marker Offset", &offset, 150, kFile);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);

    // A mark at any of the positions makes a block bad. (Several "no mark"
    // entries would take a block as bad only when every one was marked, and
    // so miss this device's factory marks, which sit in spare word 0 alone.)
    uint16_t code;
    if (m_dev_word_size == 1) {
        code = SBBM_BYTE1_NOT_FF;
    } else if (m_dev_word_size == 2) {
        // A mask the table cannot express would leave no position tested, and
        // the engine would then take every mark page of the image for marked.
        if (masks > 2)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Invalid setting for \"Bad Block Mark Masks\"");
        code = masks == 0 ? SBBM_WORD_NOT_FF : masks == 1 ? SBBM_BYTE1_NOT_FF : SBBM_BYTE0_NOT_FF;
    } else {
        Throw(ERR_ALG_GENERAL, 199, kFile, "device data width specified niether 16 nor 8!?");
    }
    // The table has 32 positions; the last one always ends it.
    if (offset >= kEntries)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Invalid setting for \"Bad Block Marker Offset\"");

    uint16_t* t = SpecialBBmarkNew(kEntries);
    if (t == nullptr) return;
    t[0] = t[5] = code;
    if (offset < kEntries - 1) t[offset] = code;
    t[kEntries - 1] = SBBM_END;
    m_bbmark = t;
}

BBMGR_REGISTER_SCHEME("Skip with Specail Bad Block Mark", kFile, 0x3C, BBMgr_Skip_BBMark::Construct)
