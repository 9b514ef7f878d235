// "Monahans BBM": the Monahans relocation table with the six-byte code of
// each 512-byte unit of the table page in spare bytes 40-63.
#include "BBMgr_NrTable.h"
#include "ecc/MonahansEcc.h"

namespace {
const char* const kFile = "..\\BBMgr_Monahans";
}  // namespace

class BBMgr_Monahans : public BBMgr_MonahansCommon {
  public:
    explicit BBMgr_Monahans(BBMGR_CTOR_PARAMS)
        : BBMgr_MonahansCommon(BBMGR_CTOR_ARGS, kFile, "BBMgr_Monahans") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Monahans>(p, 0);
    }

  protected:
    void SpareCodeWrite(uint8_t* page) override {
        const uint32_t units = CodeUnits(40, 6);
        for (uint32_t j = 0; j < units; ++j) {
            uint8_t e[6];
            ECC_Monahans_6BYTE(page + 512 * j, e, uint8_t(m_dev_word_size));
            SixBytesPut(page, j, e, true);
        }
    }
};

BBMGR_REGISTER_SCHEME("Monahans BBM", kFile, 0x6C, BBMgr_Monahans::Construct)
