// "Monahans with AtmelECC": the Monahans relocation table with the two
// complemented three-byte codes of each 512-byte unit of the table page in
// spare bytes 40-63; on x16 "ECC Byte Swap Enable" keeps them in byte order
// instead of pairing them into bus words low byte first.
#include "BBMgr_NrTable.h"
#include "ecc/MonahansEcc.h"

namespace {
const char* const kFile = "..\\BBMgr_Monahans_AtmelECC";
}  // namespace

class BBMgr_Monahans_AtmelECC : public BBMgr_MonahansCommon {
  public:
    explicit BBMgr_Monahans_AtmelECC(BBMGR_CTOR_PARAMS)
        : BBMgr_MonahansCommon(BBMGR_CTOR_ARGS, kFile, "BBMgr_Monahans_AtmelECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Monahans_AtmelECC>(p, 0);
    }

  protected:
    void InitializeOwn() override {
        uint32_t v = 0;
        m_ecc_swap = m_flashapi_p->SFValueGet("ECC Byte Swap Enable", &v) && v != 0;
    }
    void SpareCodeWrite(uint8_t* page) override {
        const uint32_t units = CodeUnits(40, 6);
        for (uint32_t j = 0; j < units; ++j) {
            uint8_t e[6];
            ECC_Monahans_2_3BByte(page + 512 * j, e);
            SixBytesPut(page, j, e, !m_ecc_swap);
        }
    }
};

BBMGR_REGISTER_SCHEME("Monahans with AtmelECC", kFile, 0xC9, BBMgr_Monahans_AtmelECC::Construct)
