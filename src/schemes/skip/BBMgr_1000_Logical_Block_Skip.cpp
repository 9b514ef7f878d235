// "1000 Logical Block Skip": 1024-block zones of 1000 logical blocks each (zone
// 0 holds one more), bad blocks skipped within the zone only.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_1000_Logical_Block_Skip";
// Bad blocks a zone may hold before its last logical blocks run out of room.
constexpr uint32_t kZoneBadMax = 22;
}  // namespace

class BBMgr_1000_Logical_Block_Skip : public BadBlockMgr {
  public:
    explicit BBMgr_1000_Logical_Block_Skip(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
        m_zones = uint16_t(m_dev_blocks / skipcommon::kZoneBlocks);
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v) && v == 1) {
            if (m_page_size == 2048)
                m_bb_mark_offset = 53;
            else
                Throw(ERR_ALG_GENERAL, 155, kFile, "Invalid setting for \"BB Marker Offset\"");
        }
    }
    ~BBMgr_1000_Logical_Block_Skip() override {
        ose::dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_1000_Logical_Block_Skip>(p, 0);
    }

    void Initialize() override {
        if (m_zones == 0)
            Throw(ERR_ALG_GENERAL, 227, kFile,
                  "Device does not contain the correct number of blocks for this method");
        BadBlockMgr::Initialize();
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t avail = m_dev_blocks - skipcommon::kZoneSpare * m_zones + 1;
        return m_image_blocks < avail ? m_image_blocks : avail;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t a, uint32_t phys[4]) override {
        // Zone 0 holds logical blocks 0 to 1000.
        const uint32_t c = a <= skipcommon::kZoneLogical ? 0 : (a - 1) / skipcommon::kZoneLogical;
        const uint32_t first = c == 0 ? a : a + skipcommon::kZoneSpare * c - 1;
        skipcommon::ZoneTranslate(*this, first, c, phys, 336, kFile);
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) return base;
        return skipcommon::ZoneCheck(*this, m_zones, kZoneBadMax);
    }

  private:
    uint16_t m_zones;
};

BBMGR_REGISTER_SCHEME("1000 Logical Block Skip", kFile, 0x15,
                      BBMgr_1000_Logical_Block_Skip::Construct)
