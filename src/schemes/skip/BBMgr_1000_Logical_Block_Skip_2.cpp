// "1000 Logical Block Skip 2.0": 1024-block zones of exactly 1000 logical
// blocks each, bad blocks skipped within the zone only.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_1000_Logical_Block_Skip_2";
// A zone's 1000 logical blocks fit in its 1024 blocks with up to 24 bad ones;
// one more would push the zone's last logical block onto a block of the next
// zone, which that zone's first logical block uses too.
constexpr uint32_t kZoneBadMax = skipcommon::kZoneSpare;
}  // namespace

class BBMgr_2_1000_LogBlock_Skip : public BadBlockMgr {
  public:
    explicit BBMgr_2_1000_LogBlock_Skip(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    ~BBMgr_2_1000_LogBlock_Skip() override { ose::dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_2_1000_LogBlock_Skip>(p, 0);
    }

    void Initialize() override {
        m_zones = uint16_t(m_dev_blocks / skipcommon::kZoneBlocks);
        if (m_zones == 0)
            Throw(ERR_ALG_GENERAL, 226, kFile,
                  "Device does not contain the correct number of blocks for this method");
        BadBlockMgr::Initialize();
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t avail = m_dev_blocks - skipcommon::kZoneSpare * m_zones;
        return m_image_blocks < avail ? m_image_blocks : avail;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t a, uint32_t phys[4]) override {
        const uint32_t c = a / skipcommon::kZoneLogical;
        skipcommon::ZoneTranslate(*this, a + skipcommon::kZoneSpare * c, c, phys, 335, kFile);
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) return base;
        return skipcommon::ZoneCheck(*this, m_zones, kZoneBadMax);
    }

  private:
    uint16_t m_zones = 0;
};

BBMGR_REGISTER_SCHEME("1000 Logical Block Skip 2.0", kFile, 0x36,
                      BBMgr_2_1000_LogBlock_Skip::Construct)
