// "QMP with Special BB Mark": the QMP map; with "bad block detection" set,
// a block is bad on a socket whose tested pages show anything but 0xFF at
// the target's mark position in the main area.
#include <new>

#include "ose.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_QMP_spBBM";
const QmpStyle kSpBBMStyle = {
    kFile,
    "BBMgr_QMP_spBBM Destruct()\n",
    kQmpPartitionNames,
    "Not enough blocks in partition %d on SKT %d \n",
    QmpStyle::TABLE_SPARE_BYTES,
    true,
    true,
    false,
};
}  // namespace

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
  public:
    explicit BBMgr_QMP_spBBM(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kSpBBMStyle) {
        ose::dbgprintf("BBMgr_QMP_spBBM construct\n");
    }
    ~BBMgr_QMP_spBBM() override {
        delete[] m_BBTable;
        m_BBTable = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_QMP_spBBM>(p, 0);
    }

    void Initialize() override {
        ose::dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
        if (!m_BBTable) m_BBTable = new (std::nothrow) uint8_t[m_dev_blocks]();
        if (!m_BBTable)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                  "Not Enough Available Memory., NULL == m_BBTable\n");
        uint32_t v = 0;
        m_bbm_page = 0;
        if (m_flashapi_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk)
            m_bbm_page = uint16_t(v);
        m_bbm_pages = 2;
        if (m_flashapi_p->SFValueGet("BBM location Pages", &v) && v <= m_pages_per_blk - m_bbm_page)
            m_bbm_pages = uint16_t(v);
        // The default count must not run past the block's last page either.
        if (m_bbm_page + uint32_t(m_bbm_pages) > m_pages_per_blk)
            m_bbm_pages = uint16_t(m_pages_per_blk - m_bbm_page);
        m_bbm_pos = 0;
        if (m_flashapi_p->SFValueGet("BBM location in Main Area", &v) && v < m_mainarea_sz)
            m_bbm_pos = uint16_t(v);
        m_bbm_bytes = uint16_t(m_dev_word_size);
        if (m_flashapi_p->SFValueGet("BBM bytes in Main Area", &v) &&
            uint64_t(v) <= uint64_t(m_mainarea_sz - m_bbm_pos) * m_dev_word_size)
            m_bbm_bytes = uint16_t(v);
        m_flashapi_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
        LogF(
            "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d "
            "bytes\n",
            int(m_bbm_pos), int(m_bbm_bytes));
        LogF("In page #%d to #%d, (0 based) of each block\n", int(m_bbm_page),
             int(m_bbm_page) + int(m_bbm_pages) - 1);
        m_flashapi_p->EvtLogPost("----------------------------------------------\n");
    }

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        if (m_BBTable)
            for (uint32_t b = 0; b < m_dev_blocks; ++b) m_BBTable[b] = 0;
        return 1;
    }
    int BB_MarkGetNumPages(int) override { return m_bbm_pages; }

    int BB_MarkQueryPage(int index, int, int& page, uint16_t* expected, uint16_t* mask) override {
        page = m_bbm_page + index;
        for (uint32_t w = 0; w < m_page_size; ++w) expected[w] = mask[w] = 0xFFFF;
        const uint32_t words = MarkWords();
        for (uint32_t j = 0; j < words; ++j)
            mask[m_bbm_pos + j] = m_dev_word_size == 1 ? 0xFF00 : 0x0000;
        if (m_dev_word_size == 2 && (m_bbm_bytes & 1)) mask[m_bbm_pos + words - 1] = 0xFF00;
        return 1;
    }

    int BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override {
        const uint32_t words = MarkWords();
        uint16_t duts = 0;
        for (uint32_t j = 0; j < words; ++j) duts |= result[m_bbm_pos + j];
        duts &= 0xF;
        if (m_BBTable && uint32_t(block) < m_dev_blocks) m_BBTable[block] |= uint8_t(duts);
        return duts;
    }

    int BB_GetBadBlockInfo(uint8_t* info) override {
        for (uint32_t b = 0; b < m_dev_blocks; ++b) info[b] = m_BBTable ? m_BBTable[b] : 0;
        return 1;
    }

    uint8_t* m_BBTable = nullptr;  // bit d: a mark seen on DUT index d
    uint16_t m_bbm_page = 0;
    uint16_t m_bbm_pages = 2;
    uint16_t m_bbm_pos = 0;
    uint16_t m_bbm_bytes = 0;

  private:
    // The main-area entries the mark covers.
    uint32_t MarkWords() {
        if (m_dev_word_size == 1) return m_bbm_bytes;
        if (m_dev_word_size == 2) return (m_bbm_bytes + 1u) / 2;
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "DEVICE WIDTH not supported!\n");
    }
};

BBMGR_REGISTER_SCHEME("QMP with Special BB Mark", kFile, 0xDB, BBMgr_QMP_spBBM::Construct)
