// "NFC MPF": the generic partition scheme with a mark table of its own,
// always handed to the engine, and bad blocks filled with zeros.
#include "ose.h"
#include "schemes/partition/BBMgr_GenericMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_NFC_ECC_Multiple_Parition";
constexpr uint32_t kEntries = 64;
}  // namespace

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
  public:
    explicit BBMgr_NFC_ECC_Multiple_Parition(BBMGR_CTOR_PARAMS)
        : BBMgr_GenericMPF(BBMGR_CTOR_ARGS) {
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                  "device data width specified niether 16 nor 8!?");
        // A mark at either position makes a block bad. (Two "no mark"
        // entries would take a block as bad only when both were marked, and
        // so miss this device's factory marks, which sit in spare word 0
        // alone.)
        m_nfc_bbmark = new uint16_t[kEntries]();
        if (m_dev_word_size == 1) {
            m_nfc_bbmark[0] = m_nfc_bbmark[53] = SBBM_BYTE1_NOT_FF;
            m_nfc_bbmark[54] = SBBM_END;
        } else {
            m_nfc_bbmark[0] = m_nfc_bbmark[5] = SBBM_WORD_NOT_FF;
            m_nfc_bbmark[6] = SBBM_END;
        }
    }
    ~BBMgr_NFC_ECC_Multiple_Parition() override {
        delete[] m_nfc_bbmark;
        m_nfc_bbmark = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(p, 0);
    }

    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_nfc_bbmark; }
    int FillBadBlocksWithZeros() override { return 1; }

  private:
    uint16_t* m_nfc_bbmark = nullptr;
};

BBMGR_REGISTER_SCHEME("NFC MPF", kFile, 0x81, BBMgr_NFC_ECC_Multiple_Parition::Construct)
