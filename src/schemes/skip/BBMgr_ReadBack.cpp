// "BBM_ReadBack": reads a window of chip blocks of a master device into the
// image, at the same block positions or moved down to the image's start. Bad
// blocks are left out of the image unless the user asks to read them, and
// the bad-block mark can be one spare position of the user's choosing.
#include <string>

#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_ReadBack";
}  // namespace

class BBMgr_ReadBack : public BadBlockMgr {
  public:
    explicit BBMgr_ReadBack(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    ~BBMgr_ReadBack() override { ose::dbgprintf("BBMgr_ReadBack: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_ReadBack>(p, 0);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        const uint32_t chip = ChipBlock(logical);
        for (int n = 0; n < 4; ++n) phys[n] = chip;
        if (m_read_bad_blks) return;
        for (int n = 0; n < 4; ++n)
            if (IsListedBad(n, chip)) {
                phys[n] = 0;
                ose::dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", n, int(chip));
            }
    }
    uint32_t NumBlocksProgGet() override {
        if (m_move_read_blks) return m_read_num_blks;
        return m_dev_blocks < m_image_blocks ? m_dev_blocks : m_image_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        mode = DATA_MODE_COMMON;
        uint8_t* p = nullptr;
        PageDataGetRead(block, page, p, info);
        for (int n = 0; n < 4; ++n) data[n] = p;
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                         ImagePageInfo& info) override;
    // Whatever the master holds is read: no limits, no required blocks.
    int BadBlocksReadNotify() override { return 0; }
    bool HasSpecialBBmark() override { return m_default_bb_style == 0; }
    uint16_t* GetSpecialBBmark() override { return m_bb_mark_table; }

    uint8_t m_read_bad_blks = 0;
    uint8_t m_move_read_blks = 0;
    uint32_t m_read_start_blk = 0;
    uint32_t m_read_num_blks = 0;
    uint8_t m_default_bb_style = 1;
    uint16_t* m_bb_mark_table = nullptr;

  private:
    uint32_t ChipBlock(uint32_t logical) const {
        return m_move_read_blks ? logical + m_read_start_blk : logical;
    }
    void Post(const char* text) { m_flashapi_p->EvtLogPost(text); }
};

void BBMgr_ReadBack::Initialize() {
    const std::string bang(58, '!');
    Post("BBMgr_ReadBack::Initialize()\n");
    Post("\n");
    Post((bang + "\n").c_str());
    Post("This BBM can only be used for 'Load Master' or 'Read Job'\n");
    Post("If you machine get dead while read or verify, Please ask Corvelle Algo Engineer\n");
    Post(
        "wether the algo had handled the NULL return of data_p of PageDataGet() and "
        "PageDataGetRead() properly\n");
    Post("\nAnd, it's prefered to close the 'partial download' feature\n");
    Post((bang + "\n\n").c_str());

    // A master is read whole: every bad block must be known to be left out,
    // however many there are, so the lists hold as many as the device has.
    m_blk_bad_max = m_dev_blocks;
    BadBlockMgr::Initialize();

    const uint32_t r0 = m_dev_blocks < m_image_blocks ? m_dev_blocks : m_image_blocks;
    m_read_bad_blks = 0;
    m_move_read_blks = 0;
    m_read_start_blk = 0;
    m_read_num_blks = r0;
    m_default_bb_style = 1;

    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("BBM RB: Read Bad Blocks", &v)) m_read_bad_blks = v != 0;
    if (m_flashapi_p->SFValueGet("BBM RB: Move Read Blocks", &v)) m_move_read_blks = v != 0;
    if (m_flashapi_p->SFValueGet("BBM RB: Read Chip Blocks From", &v)) {
        const uint32_t limit = m_move_read_blks ? m_dev_blocks : r0;
        m_read_start_blk = v < limit ? v : 0;
    }
    const uint64_t s = m_read_start_blk;
    if (m_flashapi_p->SFValueGet("BBM RB: Total Read Blocks", &v)) {
        // Sums in 64 bits: a huge count must not wrap into an accepted one.
        if (m_move_read_blks) {
            m_read_num_blks = (v != 0 && v <= m_image_blocks && s + v <= m_dev_blocks)
                                  ? v
                                  : uint32_t(m_dev_blocks - s);
            if (m_read_num_blks > m_image_blocks) m_read_num_blks = m_image_blocks;
        } else {
            m_read_num_blks = (v != 0 && s + v <= r0) ? v : uint32_t(r0 - s);
        }
    }

    uint32_t style = 0;
    if (m_flashapi_p->SFValueGet("BBM RB: BB Mark Style", &style)) {
        m_default_bb_style = style == 0;
        if (style != 0) {
            uint32_t loc = 0;
            if (!m_flashapi_p->SFValueGet("BBM RB: BB Mark Location", &loc))
                Throw(ERR_ALG_GENERAL, 251, kFile, "'BBM RB: BB Mark Location' missed");
            if (loc >= m_spare_sz)
                Throw(ERR_ALG_GENERAL, 246, kFile, "'BBM RB: BB Mark Location' has bad value");
            // Only a test code makes a table the engine can judge a mark by.
            if (style < SBBM_WORD_FF || style > SBBM_BYTE0_NOT_FF)
                Throw(ERR_ALG_GENERAL, __LINE__, kFile, "'BBM RB: BB Mark Style' has bad value");
            if (m_bb_mark_table == nullptr)
                m_bb_mark_table = SpecialBBmarkAlloc(m_spare_sz + 10, __LINE__, kFile);
            for (uint32_t i = 0; i <= m_spare_sz; ++i)
                m_bb_mark_table[i] = i < loc    ? uint16_t(SBBM_NONE)
                                     : i == loc ? uint16_t(style)
                                                : uint16_t(SBBM_END);
            LogF("BB mark located at #%dth of spare area, style is 0x%X\n", int(loc),
                 unsigned(style));
        }
    }

    const int first = int(m_read_start_blk), last = int(m_read_start_blk + m_read_num_blks - 1);
    Post("\nAccording the default settings and/or the special feature settings, \n");
    Post("This BBM will work as below information: \n");
    if (m_read_bad_blks) {
        Post("As enabled to read the bad block, Please pay attention to the below settings:\n");
        Post(
            "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware "
            "ECC';\n");
        Post("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    LogF(
        "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image "
        "file is meaningless\n",
        first, last);
    if (m_move_read_blks)
        LogF(
            "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image "
            "file.\n",
            first, last, int(m_read_num_blks - 1));
    else
        LogF(
            "#%dth ~ #%dth blocks of the chip will located at the same location of the image "
            "file.\n",
            first, last);
    Post(
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings "
        "had been over range!\n");
}

void BBMgr_ReadBack::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                                     ImagePageInfo& info) {
    // On offsets, so that a page before the window cannot wrap into it.
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    const uint64_t window = uint64_t(info.buf_last - info.buf_start) + 1;
    if (info.buf_last < info.buf_start || offset < info.buf_image_offset ||
        offset - info.buf_image_offset + m_page_sz_bytes > window)
        Throw(ERR_ADDR_RANGE, 381, kFile);
    data = info.buf_start + (offset - info.buf_image_offset);

    if (m_move_read_blks) {
        if (block >= m_read_num_blks) {
            data = nullptr;
            if (page == 0) ose::dbgprintf("PageDataGetRead Block #%d over range B\n", int(block));
        }
    } else if (block < m_read_start_blk ||
               uint64_t(block) >= uint64_t(m_read_start_blk) + m_read_num_blks) {
        data = nullptr;
        if (page == 0) ose::dbgprintf("PageDataGetRead Block #%d over range A\n", int(block));
    }
    if (m_read_bad_blks) return;
    const uint32_t chip = ChipBlock(block);
    for (int n = 0; n < 4 && data != nullptr; ++n)
        if (IsListedBad(n, chip)) {
            data = nullptr;
            if (page == 0)
                ose::dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", n, int(chip));
        }
}

BBMGR_REGISTER_SCHEME("BBM_ReadBack", kFile, 0x8C, BBMgr_ReadBack::Construct)
