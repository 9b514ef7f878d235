// "Samsung Windows CE style": on each socket the highest good block is the
// BBFI block. Its page 0 holds the image's page 0, its further pages a table
// of one 16-bit entry per device block (0xFFFF good, else the block that
// replaces it) after a 16-bit count. Replacements are handed out downwards
// from the block below the BBFI block, and the rest of the image is written
// one page early: device page p of a logical block holds the image page that
// follows it. The last logical block the job programs is the BBFI block.
#include <cstdio>
#include <cstring>

#include "BBMgr_ReserveCommon.h"
#include "ecc/HammingEcc.h"
#include "include/byteorder.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_SamMS";
// Spare bytes of a full table page that carry its code.
constexpr uint32_t kEccAt = 8;
}  // namespace

class BBMgr_SamMS : public BadBlockMgr {
  public:
    explicit BBMgr_SamMS(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS), m_spare_bytes(m_spare_sz_bytes) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_SamMS>(p, 2);
    }
    ~BBMgr_SamMS() override {
        for (auto& s : m_skt) {
            HostMemFree(s.m_bbfi_table);
            s.m_bbfi_table = nullptr;
        }
        HostMemFree(m_page0_buf);
        HostMemFree(m_last_page_buf);
        HostMemFree(m_spare_copy);
        m_page0_buf = m_last_page_buf = m_spare_copy = nullptr;
        ose::dbgprintf("BBMgr_SamMS: dtor\n");
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override {
        return reserve::BlocksBelowReserve(*this, m_blk_bad_max);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int n = 0; n < 4; ++n) {
            if (logical == BbfiLogical()) {
                phys[n] = m_skt[n].m_bbfi_block;
                continue;
            }
            const uint16_t e = logical < m_dev_blocks ? le16(Word(n, 1 + logical)) : 0xFFFF;
            phys[n] = e == 0xFFFF ? logical : e;
        }
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    // The scheme's mark sits in spare word 2 (its mark offset), the device's
    // factory mark in word 0: a mark in either makes a block bad. Read at the
    // offset alone, the engine would miss every factory mark and program the
    // block. (The scheme takes x16 devices only.)
    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_special_bbmark; }

    struct Socket {
        uint32_t m_bbfi_block = 0;
        uint32_t m_bad_count = 0;
        uint8_t* m_bbfi_table = nullptr;
    };
    Socket m_skt[4];
    uint8_t* m_page0_buf = nullptr;
    uint8_t* m_last_page_buf = nullptr;
    uint8_t* m_spare_copy = nullptr;
    uint32_t m_table_bytes = 0;
    const uint32_t m_spare_bytes;
    uint16_t m_special_bbmark[4] = {SBBM_WORD_NOT_FF, SBBM_NONE, SBBM_WORD_NOT_FF, SBBM_END};

  private:
    uint32_t BbfiLogical() const { return m_dev_blocks - m_blk_bad_max - 1; }
    // Table word w of DUT n: word w mod page_size of table page w / page_size.
    uint8_t* Word(int n, uint32_t w) const {
        return m_skt[n].m_bbfi_table + (w / m_page_size) * m_page_sz_bytes + 2 * (w % m_page_size);
    }
    void Fail(int n, int& result) {
        char line[64];
        std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%d",
                      int(SocketNumChange(uint32_t(n) + 1)));
        if (RefuseSocket(n, line)) result = 1;
    }
};

void BBMgr_SamMS::Initialize() {
    // One 16-bit entry a bus word: a byte-wide bus has no such table.
    if (m_dev_word_size != 2)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "The BBFI table needs a 16-bit device");
    if (uint64_t(m_dev_blocks) + 1 > uint64_t(m_pages_per_blk - 1) * m_page_size)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "The BBFI table does not fit into one block");
    // Without its last block the image would lose its page 0 and the table.
    reserve::ImageMustReach(*this, BbfiLogical(), __LINE__, kFile);

    if (m_page0_buf == nullptr)
        m_page0_buf = reserve::HostBuffer(*this, m_page_sz_bytes, __LINE__, kFile);
    if (m_last_page_buf == nullptr)
        m_last_page_buf = reserve::HostBuffer(*this, m_page_sz_bytes, __LINE__, kFile);
    if (m_spare_copy == nullptr)
        m_spare_copy = reserve::HostBuffer(*this, m_spare_bytes, __LINE__, kFile);
    std::memset(m_page0_buf, 0xFF, m_page_sz_bytes);
    m_flashapi_p->ImageBufGet(0, &m_page0_buf, m_page_sz_bytes);
    std::memcpy(m_spare_copy, m_page0_buf + m_page_size * m_dev_word_size, m_spare_bytes);
    m_table_bytes = (m_pages_per_blk - 1) * m_page_sz_bytes;
    for (auto& s : m_skt)
        if (s.m_bbfi_table == nullptr)
            s.m_bbfi_table = reserve::HostBuffer(*this, m_table_bytes, __LINE__, kFile);
    BadBlockMgr::Initialize();
}

int BBMgr_SamMS::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result) return result;
    for (int i = 0; i < 4; ++i) {
        Socket& s = m_skt[i];
        s.m_bbfi_block = m_dev_blocks - 1;
        s.m_bad_count = 0;
        std::memset(s.m_bbfi_table, 0xFF, m_table_bytes);
        if (uint64_t(m_blk_bad_max) + 2 <= m_dev_blocks)
            for (uint32_t seen = 0; seen <= m_blk_bad_max && IsListedBad(i, s.m_bbfi_block);
                 ++seen) {
                ++s.m_bad_count;
                --s.m_bbfi_block;
            }
        if (s.m_bad_count >= m_blk_bad_max) {
            Fail(i, result);
            continue;
        }
        uint16_t r = uint16_t(s.m_bbfi_block - 1);
        for (uint32_t j = 0; j < m_dev_blocks; ++j) {
            if (!IsListedBad(i, j)) continue;
            ++s.m_bad_count;
            uint16_t c = r;
            while (IsListedBad(i, c) && s.m_bad_count <= m_blk_bad_max) {
                --c;
                ++s.m_bad_count;
            }
            put_le16(Word(i, 1 + j), c);
            r = uint16_t(c - 1);
        }
        if (s.m_bad_count >= m_blk_bad_max) Fail(i, result);
        put_le16(Word(i, 0), uint16_t(s.m_bad_count));
        // Each full table page carries the image's page-0 spare with the code
        // of its first 512 bytes, taken once the count is in, so the code
        // matches the page as written.
        for (uint32_t t = 0; (t + 1) * m_page_size <= m_dev_blocks + 1; ++t) {
            uint8_t* page = s.m_bbfi_table + t * m_page_sz_bytes;
            uint8_t* spare = page + m_page_size * m_dev_word_size;
            std::memcpy(spare, m_spare_copy, m_spare_bytes);
            make_ecc_512(page);
            std::memcpy(spare + kEccAt, ecc_gen, 3);
        }
    }
    return result;
}

void BBMgr_SamMS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    if (block == BbfiLogical()) {
        if (page >= m_pages_per_blk) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n)
            data[n] =
                page == 0 ? m_page0_buf : m_skt[n].m_bbfi_table + (page - 1) * m_page_sz_bytes;
        return;
    }
    if (page + 1 < m_pages_per_blk) {
        BadBlockMgr::PageDataGet(block, page + 1, mode, data, info);
        return;
    }
    if (block == info.first_block + info.num_blocks - 1) {
        // What the host does not deliver stays erased, never an earlier page.
        std::memset(m_last_page_buf, 0xFF, m_page_sz_bytes);
        m_flashapi_p->ImageBufGet((block + 1) * m_pages_per_blk * m_page_sz_bytes, &m_last_page_buf,
                                  m_page_sz_bytes);
        for (int n = 0; n < 4; ++n) data[n] = m_last_page_buf;
        return;
    }
    BadBlockMgr::PageDataGet(block + 1, 0, mode, data, info);
}

BBMGR_REGISTER_SCHEME("Samsung Windows CE style", kFile, 0x10, BBMgr_SamMS::Construct)
