// "Skip Bad Blocks within PrivateArea": only the image's private area, the
// first blocks the user names, placed with the plain skip translation on
// large-page devices.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_PRA";
constexpr uint32_t kDefaultPrivateBlocks = 33;
}  // namespace

class BBMgr_Skip_PRA : public BBMgr_SkipCommon {
  public:
    explicit BBMgr_Skip_PRA(BBMGR_CTOR_PARAMS) : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, kFile, 270) {}
    ~BBMgr_Skip_PRA() override { ose::dbgprintf("BBMgr_Skip_PRA: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_PRA>(p, 0);
    }

    void Initialize() override {
        ose::dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
        BadBlockMgr::Initialize();
        LargePageOnly(144);
        m_private_area_blocks = kDefaultPrivateBlocks;
        if (!m_flashapi_p->SFValueGet("Blocks of Private Area", &m_private_area_blocks))
            Throw(ERR_ALG_GENERAL, 147, kFile, "Missed Special Feature 'Blocks of Private Area'");
        if (m_private_area_blocks > m_dev_blocks - m_blk_bad_max)
            Throw(ERR_ALG_GENERAL, 149, kFile,
                  "the value of 'Blocks of Private Area' is over range!");
        ose::dbgprintf("Blocks of Private Area=#%d\n", int(m_private_area_blocks));
    }
    uint32_t NumBlocksProgGet() override {
        return m_image_blocks < m_private_area_blocks ? m_image_blocks : m_private_area_blocks;
    }

  private:
    uint32_t m_private_area_blocks = kDefaultPrivateBlocks;
};

BBMGR_REGISTER_SCHEME("Skip Bad Blocks within PrivateArea", kFile, 0x6B, BBMgr_Skip_PRA::Construct)
