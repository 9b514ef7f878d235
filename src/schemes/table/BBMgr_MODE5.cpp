// "Fennimar Mode5 style": as Mode4, with the tag "NAND002GMODE5" and a 16-bit
// count; when the image fits, the table block takes the place of the image's
// last block.
#include "BBMgr_ModeListPage.h"

namespace {
const char* const kFile = "..\\BBMgr_MODE5";
}  // namespace

class BBMgr_MODE5 : public BBMgr_ModeListPage {
  public:
    explicit BBMgr_MODE5(BBMGR_CTOR_PARAMS)
        : BBMgr_ModeListPage(BBMGR_CTOR_ARGS, kFile, "NAND002GMODE5", 2, m_spec_func_offset,
                             "BBMgr_MODE5: dtor\n") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_MODE5>(p, 0);
    }

    uint32_t NumBlocksProgGet() override {
        const uint32_t c = Room();
        if (m_image_blocks < c) return m_image_blocks;
        return c + (HasTableBlock() ? 1 : 0);
    }

    static const char* const m_spec_func_offset;

  private:
    // Logical block n - 1, table block or image block; an empty image has
    // none.
    void SelectTableBlock() override {
        const uint32_t n = NumBlocksProgGet();
        if (n > 0) SelectBlock(n - 1);
    }
};

const char* const BBMgr_MODE5::m_spec_func_offset = "device blocks offset";

BBMGR_REGISTER_SCHEME("Fennimar Mode5 style", kFile, 0x48, BBMgr_MODE5::Construct)
