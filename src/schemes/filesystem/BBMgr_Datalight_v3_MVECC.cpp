// "FlashFX Pro 3.0 with MarvelECC": the FlashFX 3.0 layout built in one
// downward sweep from the top of the device (the block-map pair, then the
// replacements), with the six-byte code of each 512-byte unit of the
// block-map pages in their spare area from byte 40.

#include "BBMgr_Datalight_v3.h"
#include "ecc/MonahansEcc.h"

namespace {
const char* const kSchemeFile = "..\\BBMgr_Datalight_v3_MVECC";
}  // namespace

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3 {
  public:
    explicit BBMgrDatalight_v3MVECC(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, kSchemeFile, "BBMgrDatalight_v3MVECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrDatalight_v3MVECC>(p, 0);
    }

    void Initialize() override {
        // The codes of every unit must lie inside the spare area.
        if (40 + 6 * (MainBytes() / 512) > m_spare_sz * m_dev_word_size)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Spare area too small for the MarvelECC");
        BBMgrDatalight_v3::Initialize();
    }

    bool BMPBufferGenerate() override { return SweepBuffersGenerate(); }

  protected:
    // Unit u's six code bytes at spare byte 40 + 6u, on x16 as bus words
    // low byte first; computed on the page as stored.
    void SweepPageFinish(uint8_t* page) override {
        const uint32_t main = MainBytes();
        if (m_dev_word_size != 1 && m_dev_word_size != 2) return;
        for (uint32_t u = 0; u < main / 512; ++u) {
            uint8_t e[6];
            ECC_Monahans_6BYTE(page + 512 * u, e, uint8_t(m_dev_word_size));
            for (int i = 0; i < 6; ++i)
                page[main + 40 + 6 * u + i] = e[m_dev_word_size == 2 ? i ^ 1 : i];
        }
    }
};

BBMGR_REGISTER_SCHEME("FlashFX Pro 3.0 with MarvelECC", kSchemeFile, 0x8E,
                      BBMgrDatalight_v3MVECC::Construct)
