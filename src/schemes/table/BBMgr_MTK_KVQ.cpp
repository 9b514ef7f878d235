// "KVQ NAND Training": the image covers the whole device; its last "Bad Block
// Table Size" + 2 blocks are a reserve area. The two highest good blocks of
// each socket receive the image's last two blocks, patched per socket with
// the next free reserve block (page 0), a bit mask of the bad data blocks
// (page 3) and their list (pages 4 on), each patched page with a 22-bit code
// per 256 bytes in its spare area. Bad data blocks are replaced upwards from
// the start of the reserve.
#include <cstdio>
#include <cstring>

#include "BBMgr_ReserveCommon.h"
#include "ecc/BitAddressParity.h"
#include "include/byteorder.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_MTK_KVQ";
const char* const kBbtName = "Bad Block Table Size";
const char* const kMaskName = "Bit Mask Table Size";
constexpr uint32_t kNextFreeAt = 12;
constexpr uint32_t kMaskPage = 3;
constexpr uint32_t kListPage = 4;
}  // namespace

class BBMgr_MTK_KVQ : public BadBlockMgr {
  public:
    explicit BBMgr_MTK_KVQ(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_MTK_KVQ>(p, 0);
    }
    ~BBMgr_MTK_KVQ() override { FreeBuffers(); }

    void Initialize() override;
    void NewImageDataNotify() override {}
    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r) return r;
        return CalculateReplacementBlks();
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t, uint32_t) override {
        return m_page_size + m_spare_sz;
    }
    uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
        return m_page_size + m_spare_sz;
    }
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    // A read walks every logical block: the reserve's own blocks, other than
    // the two table blocks, hold no image data and give no page.
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                         ImagePageInfo& info) override {
        if (IsReserveOnly(block)) {
            data = nullptr;
            return;
        }
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }

    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_usUBAStartNo = 0;
    uint32_t m_usBitMaskSize = 0;
    uint32_t m_usBBTSize = 0;
    uint32_t m_page_bytes = 0;
    uint32_t m_next_free[4] = {};
    uint32_t m_usUBABlkAmount = 0;
    uint8_t* m_bbt[4] = {};
    uint8_t* m_bitmask[4] = {};
    uint8_t* m_page_buf[4] = {};
    uint32_t m_table_blk[4][2] = {};
    // The socket's list and mask describe its bad blocks; false after an
    // overflow, when the socket gets no table pages.
    bool m_tables_ok[4] = {};

  private:
    bool IsReserveOnly(uint32_t logical) const {
        return logical >= m_usUBABlkAmount && uint64_t(logical) + 2 < m_dev_blocks;
    }
    int CalculateReplacementBlks();
    void FreeBuffers() {
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_bbt[n]);
            HostMemFree(m_bitmask[n]);
            HostMemFree(m_page_buf[n]);
            m_bbt[n] = m_bitmask[n] = m_page_buf[n] = nullptr;
        }
    }
    void Swap16(uint8_t* p) {
        if (m_dev_word_size == 2) BBMgr_SwapEndian(p, m_page_bytes, nullptr, 16);
    }
};

void BBMgr_MTK_KVQ::Initialize() {
    SFValueGetPrivate(kBbtName, &m_usBBTSize, __LINE__, kFile);
    SFValueGetPrivate(kMaskName, &m_usBitMaskSize, __LINE__, kFile);
    ose::dbgprintf("m_usBBTSize = %d\n", int(m_usBBTSize));
    ose::dbgprintf("m_usBitMaskSize = %d\n", int(m_usBitMaskSize));
    // The reserve is the list's size and two table blocks: more than the
    // device would wrap its start round.
    if (uint64_t(m_usBBTSize) + 2 > m_dev_blocks)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile, "'%s' = %u: the reserve exceeds the device",
               kBbtName, unsigned(m_usBBTSize));
    m_usRBABlkAmount = m_usBBTSize + 2;
    m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
    m_usUBAStartNo = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    m_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    FreeBuffers();
    for (int n = 0; n < 4; ++n) {
        m_bbt[n] = reserve::HostBuffer(*this, m_usBBTSize, __LINE__, kFile);
        m_bitmask[n] = reserve::HostBuffer(*this, m_usBitMaskSize, __LINE__, kFile);
        m_page_buf[n] = reserve::HostBuffer(*this, m_page_bytes, __LINE__, kFile);
        m_tables_ok[n] = false;
    }

    if (m_image_blocks > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Image blks exceed device blks");
    if (m_usUBAStartNo >= m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "UBA area exceeds device size.");
    if (uint64_t(m_usRBAStartNo) + m_usRBABlkAmount > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "RBA area exceeds device size.");
    if (m_usRBAStartNo + m_usRBABlkAmount != m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "RBA area is not at the end of the device");
    if (m_usRBAStartNo <= m_usUBAStartNo &&
        uint64_t(m_usUBAStartNo) <= uint64_t(m_usRBAStartNo) + m_usRBABlkAmount)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "UBA start block is in RBA area.");

    // The mask has a bit for every data block and lies in page 3; the list
    // has room for the pages after it.
    const uint32_t main_bytes = m_page_size * m_dev_word_size;
    const uint32_t mask_need = (m_usRBAStartNo + 7) / 8;
    if (m_usBitMaskSize < mask_need || m_usBitMaskSize > main_bytes)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile, "'%s' = %u: the bit mask needs %u to %u bytes",
               kMaskName, unsigned(m_usBitMaskSize), unsigned(mask_need), unsigned(main_bytes));
    const uint32_t half = main_bytes / 2;
    if (kListPage + (uint64_t(m_usBBTSize) + half - 1) / half > m_pages_per_blk)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile, "'%s' = %u: the list does not fit its block",
               kBbtName, unsigned(m_usBBTSize));
    // The table blocks are the image's last two: an image short of the
    // device would leave blocks without a place and the tables unwritten.
    if (m_image_blocks != m_dev_blocks)
        ThrowF(ERR_IMAGE_SIZE, __LINE__, kFile,
               "Image of %u blocks must cover the %u of the device", unsigned(m_image_blocks),
               unsigned(m_dev_blocks));

    m_usUBABlkAmount = m_usUBAStartNo < m_usRBAStartNo
                           ? m_image_blocks - (m_usUBAStartNo + m_usRBABlkAmount)
                           : m_image_blocks - m_usUBAStartNo;
    for (uint32_t b = m_usRBAStartNo; b + 2 < m_dev_blocks; ++b)
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_dev_blocks - 2, true);
    m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_dev_blocks - 1, true);
    m_flashapi_p->SectorSelUpdate();
}

int BBMgr_MTK_KVQ::CalculateReplacementBlks() {
    int result = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t n = m_bad_blk_listed[i];
        BadBlkTable* list = m_bad_blk_table[i];
        std::memset(m_bitmask[i], 0xFF, m_usBitMaskSize);
        m_table_blk[i][0] = reserve::GoodBlockDown(*this, i, m_dev_blocks - 1, 0);
        m_table_blk[i][1] = reserve::GoodBlockDown(*this, i, m_dev_blocks - 1, 1);
        m_next_free[i] = m_usRBAStartNo;
        uint32_t data_bad = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t b = list[k].bad_blk;
            if (b >= m_usRBAStartNo) {
                list[k].rep_blk = b;
                continue;
            }
            while (IsListedBad(i, m_next_free[i])) ++m_next_free[i];
            m_bitmask[i][b / 8] = uint8_t(m_bitmask[i][b / 8] & ~(1u << (b % 8)));
            list[k].rep_blk = m_next_free[i]++;
            ++data_bad;
        }
        // The list holds two bytes a data block: past its size it would
        // overrun, as replacements that reach the table blocks would collide.
        if (m_next_free[i] - 1 >= m_table_blk[i][1] || data_bad > m_usBBTSize / 2) {
            m_tables_ok[i] = false;
            char line[96];
            std::snprintf(line, sizeof line, "Bad block Table overflow : %d bad blocks on DUT%d \n",
                          int(n), i + 1);
            if (RefuseSocket(i, line)) result = 1;
            continue;
        }
        std::memset(m_bbt[i], 0xFF, m_usBBTSize);
        uint32_t at = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (list[k].bad_blk < m_usRBAStartNo) {
                put_le16(m_bbt[i] + at, uint16_t(list[k].bad_blk));
                at += 2;
            }
        m_tables_ok[i] = true;
    }
    return result;
}

void BBMgr_MTK_KVQ::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (logical >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
    if (logical >= m_usUBABlkAmount) {
        // Only the last two logical blocks of the reserve are programmed; the
        // others are switched off and are asked for only by a read, which
        // gets no page of them: each socket is given the block itself.
        if (IsReserveOnly(logical)) {
            for (int n = 0; n < 4; ++n) phys[n] = logical;
            return;
        }
        for (int n = 0; n < 4; ++n) phys[n] = m_table_blk[n][logical == m_dev_blocks - 1 ? 0 : 1];
        return;
    }
    uint32_t b = logical + m_usUBAStartNo;
    if (b >= m_usRBAStartNo) b += m_usRBABlkAmount;
    if (b >= m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "effective block number exceeds device size");
    for (int n = 0; n < 4; ++n)
        if (!reserve::ReplacementOf(*this, n, b, &phys[n])) phys[n] = b;
}

void BBMgr_MTK_KVQ::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                ImagePageInfo& info) {
    if (block >= m_dev_blocks || page >= m_pages_per_blk) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
    if (block < m_usUBABlkAmount) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (block + 2 < m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t half = m_page_size * m_dev_word_size / 2;
    const uint32_t list_pages = (m_usBBTSize + half - 1) / half;
    const bool list = page >= kListPage && page < kListPage + list_pages;
    if (page != 0 && page != kMaskPage && !list) return;
    if (page == kMaskPage)
        ose::dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", int(block), int(page));
    if (list) ose::dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", int(block), int(page));
    mode = DATA_MODE_PER_SOCKET;
    for (int n = 0; n < 4; ++n) {
        if (!reserve::SocketPage(data[n], m_page_buf[n], m_page_bytes, m_tables_ok[n])) continue;
        uint8_t* p = data[n];
        // Built with the bytes of each bus word exchanged and turned back,
        // so on a 16-bit bus the values read as whole words.
        Swap16(p);
        if (page == 0) {
            put_le16(p + kNextFreeAt, uint16_t(m_next_free[n]));
        } else if (page == kMaskPage) {
            std::memcpy(p, m_bitmask[n], m_usBitMaskSize);
        } else {
            const uint32_t from = (page - kListPage) * half;
            const uint32_t len = m_usBBTSize - from < half ? m_usBBTSize - from : half;
            std::memcpy(p, m_bbt[n] + from, len);
        }
        if (m_page_size > 512)
            BitAddressCode22Spare(p, p + m_page_size * m_dev_word_size,
                                  m_spare_sz * m_dev_word_size);
        Swap16(p);
    }
}

BBMGR_REGISTER_SCHEME("KVQ NAND Training", kFile, 0x94, BBMgr_MTK_KVQ::Construct)
