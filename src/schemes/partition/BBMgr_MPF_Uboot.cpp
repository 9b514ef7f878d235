// "Multiple Partition Uboot": the generic multiple-partition placement, and
// in the last two blocks of every socket the flash bad-block table its boot
// loader reads: the main table in page 0 of the last block, the mirror in
// page 0 of the block before, each listing that socket's bad blocks, in the
// NFC sector layout with its Reed-Solomon code. The last four blocks must be
// good. In the page-check detection a block is bad on a socket when the
// bytes at 512, 517 and 2048 of its first page all differ from 0xFF.
#include <cstring>
#include <string>

#include "ose.h"
#include "schemes/FlashBbtPage.h"
#include "schemes/partition/BBMgr_GenericMPF.h"

namespace {

const char* const kFile = "..\\BBMgr_MPF_Uboot";
constexpr uint32_t kTableAreaBlocks = 4;
constexpr uint32_t kTableBlocks = 2;
// Byte positions of page 0 that the page check compares.
constexpr uint32_t kCheckBytes[3] = {512, 517, 2048};

}  // namespace

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
  public:
    explicit BBMgr_MPF_Uboot(BBMGR_CTOR_PARAMS) : BBMgr_GenericMPF(BBMGR_CTOR_ARGS, kFile) {
        m_page_bytes = m_page_sz_bytes;
        m_blank = Alloc(m_page_bytes);
        std::memset(m_blank, 0xFF, m_page_bytes);
        for (auto& t : m_table) t = Alloc(m_page_bytes);
        m_expected = static_cast<uint16_t*>(static_cast<void*>(Alloc(2 * m_page_sz)));
        m_mask = static_cast<uint16_t*>(static_cast<void*>(Alloc(2 * m_page_sz)));
        m_verdict = Alloc(m_dev_blocks);
        std::memset(m_verdict, 0, m_dev_blocks);
        PageCheckArrays();
    }
    ~BBMgr_MPF_Uboot() override { ose::dbgprintf("BBMgr_MPF_Uboot: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_MPF_Uboot>(p, 0);
    }

    void Initialize() override {
        BBMgr_GenericMPF::Initialize();
        if (m_dev_blocks / 4 > m_mainarea_sz_bytes)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                  "Bad block manager does not support creating tables larger than 1 page.");
        // The partitions' data and spare room stay below the table blocks,
        // which hold the tables only.
        for (uint32_t p = 0; p < PartitionCount(); ++p)
            if (IsPartitionUsed(p) && uint64_t(m_part_end[p]) + kTableBlocks >= m_dev_blocks)
                FeatureOutOfRange(__LINE__, PartitionFeature(m_names.end, p));
        if (m_dev_blocks < kTableBlocks) return;
        for (uint32_t b = m_dev_blocks - kTableBlocks; b < m_dev_blocks; ++b) {
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, true);
            m_flashapi_p->SectorSelUpdate();
        }
    }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (uint64_t(logical) + kTableBlocks < m_dev_blocks) {
            BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
            return;
        }
        for (int d = 0; d < 4; ++d) phys[d] = logical;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (uint64_t(block) + kTableBlocks < m_dev_blocks || block >= m_dev_blocks) {
            BBMgr_GenericMPF::PageDataGet(block, page, mode, data, info);
            return;
        }
        if (page != 0) {
            GetBlankPage(mode, data);
            return;
        }
        GetBBTable(m_dev_blocks - block, mode, data);
        for (int d = 0; d < 4; ++d) InsertECCInPage(data[d]);
    }

    int BadBlocksReadNotify() override {
        const int result = BBMgr_GenericMPF::BadBlocksReadNotify();
        const uint32_t area = m_dev_blocks > kTableAreaBlocks ? m_dev_blocks - kTableAreaBlocks : 0;
        for (int d = 0; d < 4; ++d) {
            for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i) {
                const uint32_t b = m_bad_blk_table[d][i].bad_blk;
                if (b < area) continue;
                LogF("Device failed due to bad block in table area: skt:%d blkNum:%d", d, int(b));
                m_flashapi_p->MisCompare(AlgorithmTypes::BB_CHECK, uint8_t(1u << d), 0, 0);
                break;
            }
        }
        return result;
    }

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        std::memset(m_verdict, 0, m_dev_blocks);
        return 1;
    }
    int BB_MarkQueryPage(int index, int, int& page, uint16_t* expected, uint16_t* mask) override {
        page = index;
        std::memcpy(expected, m_expected, 2 * size_t(m_page_sz));
        std::memcpy(mask, m_mask, 2 * size_t(m_page_sz));
        return 1;
    }
    int BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override {
        uint16_t set = 0xF;
        for (uint32_t q : kCheckBytes)
            if (q / m_dev_word_size < m_page_sz) set &= result[q / m_dev_word_size];
        if (set && block >= 0 && uint32_t(block) < m_dev_blocks)
            m_verdict[block] = uint8_t(set & 0xF);
        return 0;
    }
    int BB_MarkGetNumPages(int) override { return 1; }
    int BB_GetBadBlockInfo(uint8_t* dest) override {
        if (!dest) return 0;
        std::memcpy(dest, m_verdict, m_dev_blocks);
        return 1;
    }

    virtual void GetBlankPage(DATA_MODE_E& mode, uint8_t* data[4]) {
        mode = DATA_MODE_COMMON;
        for (int d = 0; d < 4; ++d) data[d] = m_blank;
    }
    virtual void GetBBTable(uint32_t type, DATA_MODE_E& mode, uint8_t* data[4]) {
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < 4; ++d) {
            GenerateBBTable(type, m_table[d], m_bad_blk_table[d], m_bad_blk_listed[d]);
            data[d] = m_table[d];
        }
    }
    virtual void GenerateBBTable(uint32_t type, uint8_t* page, const BadBlkTable* list,
                                 uint32_t count) {
        BbtPage::Generate(type, page, m_mainarea_sz_bytes, m_spare_sz_bytes, list, count);
    }
    virtual void InsertECCInPage(uint8_t* page) {
        uint8_t sector[BbtPage::kMessageBytes];
        uint8_t code[BbtPage::kSectorSpare];
        const uint32_t sectors = BbtPage::Sectors(m_mainarea_sz_bytes);
        // Every coded sector needs its 16 spare bytes.
        for (uint32_t s = 0; s < sectors && (s + 1) * BbtPage::kSectorSpare <= m_spare_sz_bytes;
             ++s) {
            PopulateSubPageBuffer(s, page, sector);
            NfcRsEcc::calc_ecc(sector, code);
            CopyECCToPageBuffer(s, page, code);
        }
        RearrangePageBuffer(page);
    }
    virtual void PopulateSubPageBuffer(uint32_t sector, const uint8_t* page, uint8_t* out) {
        BbtPage::SectorMessage(sector, page, m_mainarea_sz_bytes, out);
    }
    virtual void CopyECCToPageBuffer(uint32_t sector, uint8_t* page, const uint8_t* code) {
        BbtPage::StoreSectorCode(sector, page, m_mainarea_sz_bytes, code);
    }
    virtual void RearrangePageBuffer(uint8_t* page) {
        BbtPage::Rearrange(page, m_mainarea_sz_bytes, m_spare_sz_bytes);
    }

  private:
    uint8_t* Alloc(uint32_t bytes) {
        auto* p = static_cast<uint8_t*>(HostMemAlloc(bytes));
        if (!p) Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Not Enough Available memory.");
        return p;
    }
    // One entry a bus word: every position left out but the three bytes, each
    // compared with 0xFF in its own byte lane.
    void PageCheckArrays() {
        const bool wide = m_dev_word_size == 2;
        for (uint32_t w = 0; w < m_page_sz; ++w) {
            m_expected[w] = wide ? 0xFFFF : 0x00FF;
            m_mask[w] = wide ? 0xFFFF : 0x00FF;
        }
        for (uint32_t q : kCheckBytes) {
            const uint32_t w = q / m_dev_word_size;
            if (w >= m_page_sz) continue;
            if (!wide)
                m_mask[w] = 0;
            else
                m_mask[w] &= q % 2 == 0 ? 0x00FF : 0xFF00;  // upper byte first on the bus
        }
    }

    uint32_t m_page_bytes = 0;
    uint8_t* m_blank = nullptr;
    uint8_t* m_table[4] = {};
    uint16_t* m_expected = nullptr;
    uint16_t* m_mask = nullptr;
    uint8_t* m_verdict = nullptr;
};

BBMGR_REGISTER_SCHEME("Multiple Partition Uboot", kFile, 0xB8, BBMgr_MPF_Uboot::Construct)
