// "Fennimar Mode4 style": the image from the second good block on, and the
// socket's bad-block list on every page of its first good block, behind the
// tag "NAND128MMODE4" with an 8-bit count.
#include "BBMgr_ModeListPage.h"

namespace {
const char* const kFile = "..\\BBMgr_MODE4";
}  // namespace

class BBMgr_MODE4 : public BBMgr_ModeListPage {
  public:
    explicit BBMgr_MODE4(BBMGR_CTOR_PARAMS)
        : BBMgr_ModeListPage(BBMGR_CTOR_ARGS, kFile, "NAND128MMODE4", 1, m_spec_func_offset,
                             "BBMgr_MODE4: dtor\n") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_MODE4>(p, 0);
    }

    // The image's blocks that fit, then the table block.
    uint32_t NumBlocksProgGet() override {
        const uint32_t c = Room();
        return (m_image_blocks < c ? m_image_blocks : c) + (HasTableBlock() ? 1 : 0);
    }

    static const char* const m_spec_func_offset;

  private:
    // The table block lies behind the image, where a host that selects only
    // the image's blocks would leave it out.
    void SelectTableBlock() override {
        if (HasTableBlock()) SelectBlock(NumBlocksProgGet() - 1);
    }
};

const char* const BBMgr_MODE4::m_spec_func_offset = "device blocks offset";

BBMGR_REGISTER_SCHEME("Fennimar Mode4 style", kFile, 0x35, BBMgr_MODE4::Construct)
