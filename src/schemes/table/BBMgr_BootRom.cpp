// "Boot Rom": the relocation table of the Monahans schemes with its pool from
// the reserved-block-area features, and a 30-byte BCH code of the table
// page's bytes 0-2079 always in spare bytes 32-61.
#include "BBMgr_NrTable.h"
#include "ecc/BootRomBch.h"

namespace {
const char* const kFile = "..\\BBMgr_BootRom";
}  // namespace

class BBMgr_BootRom : public BBMgr_NrTable {
  public:
    explicit BBMgr_BootRom(BBMGR_CTOR_PARAMS)
        : BBMgr_NrTable(BBMGR_CTOR_ARGS, kFile, "BBMgr_BootRom") {
        m_update_ecc = 1;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_BootRom>(p, 0);
    }

    void Initialize() override {
        InitializeGeometry();
        ReserveRead(m_spec_func_RBA_size);
        uint32_t start = 0;
        if (m_flashapi_p->SFValueGet(m_spec_func_RBA_start, &start)) {
            // A start past the device cannot wrap round into a pool on it.
            const uint64_t top = uint64_t(start) + m_reserved_blocks;
            m_next_reserved = top > m_dev_blocks ? 0xFFFFFFFFu : uint32_t(top);
        }
        PoolCheck(m_spec_func_RBA_start);
        ReserveAndAllocate();
    }

  protected:
    void UnsupportedWidth() override {
        Throw(ERR_ALG_GENERAL, __LINE__, m_scheme_file, "Not Supportted A\n");
    }

    // The code over the buffer in its own byte order, e[29] .. e[0] from
    // spare byte 32 as a reader taking 16-bit values low byte first sees
    // them: in byte order on x8, each bus word low byte first on x16.
    void SpareCodeWrite(uint8_t* page) override {
        uint8_t e[30];
        CalBootRomEcc(page, e);
        uint8_t* at = page + MainBytes() + 32;
        for (int j = 0; j < 15; ++j) {
            const uint8_t first = e[29 - 2 * j], next = e[28 - 2 * j];
            const bool x16 = m_dev_word_size == 2;
            at[2 * j] = x16 ? next : first;
            at[2 * j + 1] = x16 ? first : next;
        }
    }
};

BBMGR_REGISTER_SCHEME("Boot Rom", kFile, 0xE1, BBMgr_BootRom::Construct)
