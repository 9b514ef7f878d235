// "Monahans with InternalECC": the Monahans relocation table with no code of
// its own; the device's on-chip ECC is asked for on every block, so the code
// bytes of each spare section are left 0xFF for the device to fill.
#include "BBMgr_NrTable.h"

namespace {
const char* const kFile = "..\\BBMgr_Monahans_InternalECC";
}  // namespace

class BBMgr_Monahans_InternalECC : public BBMgr_MonahansCommon {
  public:
    explicit BBMgr_Monahans_InternalECC(BBMGR_CTOR_PARAMS)
        : BBMgr_MonahansCommon(BBMGR_CTOR_ARGS, kFile, "BBMgr_Monahans_InternalECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Monahans_InternalECC>(p, 0);
    }
    // 15: on-chip ECC on for every block.
    bool QueryExpOnChipECCState(int) override { return kOnChipEccAll != 0; }

  protected:
    static constexpr int kOnChipEccAll = 15;

    // Bytes 8-15 of each 16-byte spare section.
    void SpareCodeWrite(uint8_t* page) override {
        const uint32_t units = CodeUnits(0, 16);
        for (uint32_t j = 0; j < units; ++j) std::memset(page + MainBytes() + 16 * j + 8, 0xFF, 8);
    }
};

BBMGR_REGISTER_SCHEME("Monahans with InternalECC", kFile, 0xE6,
                      BBMgr_Monahans_InternalECC::Construct)
