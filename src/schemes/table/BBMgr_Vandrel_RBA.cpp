// "Vandrel RBA style": a reserve of "Vdr: Number of Reserved blocks" blocks
// ends at "Vdr: Next Block of Reserved Area" (normally the device's end); bad
// blocks get replacements counted down from its top. Each socket's relocation
// table (device IDs and geometry, then one {bad block, replacement} entry per
// listed bad block) is patched into block 0 page 0, and the entries once more
// into page 30 (512-byte pages) or 63 (2048-byte pages); every patched sector
// carries a CRC byte and a bit-address parity in its spare area. With
// table-driven detection the bad blocks are read back from that table.
#include <cstdio>
#include <cstring>

#include "BBMgr_ReserveCommon.h"
#include "LM_Phapi.h"
#include "ecc/BitAddressParity.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Vandrel_RBA";
const char* const kReservedName = "Vdr: Number of Reserved blocks";
const char* const kNextName = "Vdr: Next Block of Reserved Area";
constexpr uint32_t kEntriesAt = 176;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSectionBytes = 16;  // spare bytes of one sector
// Header fields: device IDs, block and device size in bus words, the
// maximum of bad blocks, the copy's offset, the main-area bytes.
constexpr uint32_t kIdsAt = 68, kBlockWordsAt = 72, kDevWordsAt = 76, kBadMaxAt = 104,
                   kCopyAt = 108, kMainBytesAt = 132;
}  // namespace

class BBMgrVandrelRBA : public BadBlockMgr {
  public:
    explicit BBMgrVandrelRBA(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_reserved_blocks(m_blk_bad_max),
          m_next_reserved(m_dev_blocks) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrVandrelRBA>(p, 0);
    }
    ~BBMgrVandrelRBA() override {
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_table_page[n]);
            HostMemFree(m_repl[n]);
            HostMemFree(m_out_page[n]);
            m_table_page[n] = m_out_page[n] = nullptr;
            m_repl[n] = nullptr;
        }
        HostMemFree(m_BadBlockInfo_p);
        m_BadBlockInfo_p = nullptr;
    }

    void Initialize() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        for (int32_t& r : m_table_read) r = -1;
        if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
        return 1;
    }
    int BB_TableGetNumPages() override { return 1; }
    int BB_TableQueryPage(int index, int& block, int& page) override {
        if (index != 0) return 0;
        block = 0;
        page = 0;
        return 1;
    }
    int BB_TableAnalyzeResult(int index, uint16_t** bufs) override;
    int BB_GetBadBlockInfo(uint8_t* array) override {
        if (array == nullptr) return 0;
        const uint16_t active = ActiveDUTMask();
        for (int n = 0; n < 4; ++n)
            if ((active >> n & 1) && m_table_read[n] == -1) return 0;
        std::memcpy(array, m_BadBlockInfo_p, m_dev_blocks);
        return 1;
    }
    int BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override {
        return reserve::BlocksBelowReserve(*this, m_reserved_blocks);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        BlockNumTranslate(logical, phys, 0);
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                         ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);

    uint32_t m_reserved_blocks;
    uint32_t m_next_reserved;
    uint32_t m_swap_mode = 2;
    uint8_t* m_table_page[4] = {};
    uint32_t* m_repl[4] = {};
    uint32_t m_manufactory_id = 0xFF;
    uint32_t m_device_id = 0xFF;
    uint32_t m_copy_offset = 0;
    int32_t m_table_read[4] = {-1, -1, -1, -1};
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint8_t* m_out_page[4] = {};
    // The socket's table and replacements match its bad blocks: false for a
    // socket with more bad blocks than the reserve, which is never translated
    // through them nor given a table page.
    bool m_table_ok[4] = {};

  private:
    void PutField(uint8_t* p, uint32_t v) const;
    uint32_t GetField(const uint8_t* p) const;
    uint32_t CopyPage() const { return m_copy_offset / m_mainarea_sz_bytes; }
    uint32_t CopyInPage() const { return m_copy_offset % m_mainarea_sz_bytes; }
    // The header fields this job writes, which a table read back must carry.
    bool HeaderMatches(const uint8_t* page) const;
    void BuildTable(int n);
    void Code(uint8_t* page, uint32_t sector) {
        GenerateECCandCRC_512Section(page + kSectorBytes * sector,
                                     page + m_mainarea_sz_bytes + kSectionBytes * sector);
    }
};

namespace {
// Byte i of a table field holds value byte kOrder[mode][i] (0 = least
// significant): mode 2 low byte first, mode 1 the 16-bit halves exchanged,
// any other mode high byte first.
constexpr int kOrder[3][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {0, 1, 2, 3}};
}  // namespace

void BBMgrVandrelRBA::PutField(uint8_t* p, uint32_t v) const {
    const int* o = kOrder[m_swap_mode == 2 ? 2 : m_swap_mode == 1 ? 1 : 0];
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * o[i]));
}

uint32_t BBMgrVandrelRBA::GetField(const uint8_t* p) const {
    const int* o = kOrder[m_swap_mode == 2 ? 2 : m_swap_mode == 1 ? 1 : 0];
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * o[i]);
    return v;
}

bool BBMgrVandrelRBA::HeaderMatches(const uint8_t* page) const {
    return GetField(page + kIdsAt) == ((m_device_id & 0xFF) << 8 | (m_manufactory_id & 0xFF)) &&
           GetField(page + kBlockWordsAt) == m_mainarea_sz * m_pages_per_blk &&
           GetField(page + kDevWordsAt) == m_dev_blocks * m_mainarea_sz * m_pages_per_blk &&
           GetField(page + kCopyAt) == (m_copy_offset & 0x00FFFFFF) &&
           GetField(page + kMainBytesAt) == m_mainarea_sz_bytes;
}

void BBMgrVandrelRBA::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_flashapi_p->SFValueGet("Vdr: Manufactory ID", &m_manufactory_id))
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Missed Special Feature 'Vdr: Manufactory ID'");
    if (!m_flashapi_p->SFValueGet("Vdr: Device ID", &m_device_id))
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Missed Special Feature 'Vdr: Device ID'");
    if (!m_flashapi_p->SFValueGet(kReservedName, &m_reserved_blocks))
        Throw(ERR_ALG_GENERAL, __LINE__, kFile,
              "Missed Special Feature 'Vdr: Number of Reserved blocks'");
    if (m_reserved_blocks > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile,
              "the value of 'Vdr: Number of Reserved blocks' is over range!");
    m_flashapi_p->SFValueGet(kNextName, &m_next_reserved);
    m_flashapi_p->SFValueGet("Vdr: Data Swap Mode", &m_swap_mode);

    // A table only the target's own page sizes place; elsewhere the job would
    // relocate blocks that no table names.
    if (m_mainarea_sz_bytes == 512)
        m_copy_offset = 30 * 512;
    else if (m_mainarea_sz_bytes == 2048)
        m_copy_offset = 63 * 2048 + 1024;
    else
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile,
               "The relocation table needs 512- or 2048-byte pages, not %u",
               unsigned(m_mainarea_sz_bytes));
    // Every entry lies in the main area of page 0 and of the copy's page.
    const uint32_t fit0 = (m_mainarea_sz_bytes - kEntriesAt) / 4;
    const uint32_t fit1 = (m_mainarea_sz_bytes - CopyInPage()) / 4;
    const uint32_t fit = fit0 < fit1 ? fit0 : fit1;
    if (m_reserved_blocks > fit)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile,
               "'%s' = %u: the relocation table holds at most %u entries", kReservedName,
               unsigned(m_reserved_blocks), unsigned(fit));
    // The replacements come from [next - reserved, next): past the device
    // they name no block, and below the image's end they are image blocks.
    const uint64_t blocks_in_image =
        (reserve::ImageBytes(*this) + uint64_t(m_pages_per_blk) * m_page_sz_bytes - 1) /
        (uint64_t(m_pages_per_blk) * m_page_sz_bytes);
    const uint64_t used =
        blocks_in_image < NumBlocksProgGet() ? blocks_in_image : NumBlocksProgGet();
    if (m_next_reserved > m_dev_blocks || m_next_reserved < m_reserved_blocks ||
        m_next_reserved - m_reserved_blocks < used)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile,
               "'%s' = %u: the reserve %u-%u must lie on the device above the image's %u blocks",
               kNextName, unsigned(m_next_reserved), unsigned(m_next_reserved - m_reserved_blocks),
               unsigned(m_next_reserved - 1), unsigned(used));

    for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b)
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    m_flashapi_p->SectorSelUpdate();

    for (int n = 0; n < 4; ++n) {
        HostMemFree(m_repl[n]);
        m_repl[n] = reinterpret_cast<uint32_t*>(reserve::HostBuffer(
            *this, 4 * m_reserved_blocks, __LINE__, kFile, "No Enough memory allocated\n"));
        HostMemFree(m_table_page[n]);
        m_table_page[n] = reserve::HostBuffer(*this, m_page_sz_bytes, __LINE__, kFile,
                                              "No Enough memory allocated\n");
        if (m_out_page[n] == nullptr)
            m_out_page[n] = reserve::HostBuffer(*this, m_page_sz_bytes, __LINE__, kFile);
        m_table_ok[n] = false;
    }
    if (m_BadBlockInfo_p == nullptr) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(HostMemAlloc(m_dev_blocks));
        if (m_BadBlockInfo_p == nullptr)
            ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }
}

int BBMgrVandrelRBA::BB_TableAnalyzeResult(int index, uint16_t** bufs) {
    if (index != 0) return 0;
    const uint16_t active = ActiveDUTMask();
    for (int i = 0; i < 4; ++i) {
        if (!(active >> i & 1) || bufs[i] == nullptr) continue;
        uint8_t* page = m_table_page[i];
        // The page in the order the device holds its bytes: on a 16-bit bus
        // each word's upper byte first, as the table was written.
        if (m_dev_word_size == 2) {
            for (uint32_t k = 0; k < m_page_size + m_spare_sz; ++k) {
                page[2 * k] = uint8_t(bufs[i][k] >> 8);
                page[2 * k + 1] = uint8_t(bufs[i][k]);
            }
        } else {
            for (uint32_t k = 0; k < m_page_sz_bytes; ++k) page[k] = uint8_t(bufs[i][k]);
        }
        // A page 0 without this job's table header holds no table: the
        // engine then reads the bad-block marks.
        if (!HeaderMatches(page)) continue;
        // The entries run from their first slot on; the image's own bytes
        // follow the last one, so the first slot that is no entry this table
        // could hold ends them.
        const uint32_t pool = m_next_reserved - m_reserved_blocks;
        for (uint32_t k = 0; k < m_reserved_blocks; ++k) {
            const uint32_t v = GetField(page + kEntriesAt + 4 * k);
            const uint32_t b = v >> 16, r = v & 0xFFFF;
            const bool entry =
                b < m_dev_blocks && (b >= pool ? r == 0xFFFF : r >= pool && r < m_next_reserved);
            if (!entry) break;
            m_BadBlockInfo_p[b] = uint8_t(m_BadBlockInfo_p[b] | 1u << i);
        }
        m_table_read[i] = 0;
    }
    return 1;
}

int BBMgrVandrelRBA::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result) return result;
    for (int i = 0; i < 4; ++i) {
        const uint32_t n = m_bad_blk_listed[i];
        if (n > m_reserved_blocks) {
            m_table_ok[i] = false;
            char line[128];
            std::snprintf(line, sizeof line,
                          "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(n),
                          int(SocketNumChange(uint32_t(i) + 1)), int(m_reserved_blocks));
            if (RefuseSocket(i, line)) result = 1;
            continue;
        }
        const BadBlkTable* list = m_bad_blk_table[i];
        const int64_t top = m_next_reserved;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t c = list[k].bad_blk;
            int64_t c2 = 0;
            for (uint32_t j = 0; j < n; ++j) c2 += list[j].bad_blk <= c;
            int64_t r = top - c2, prev;
            do {
                prev = r;
                int64_t above = 0;
                for (uint32_t j = 0; j < n; ++j)
                    above += int64_t(list[j].bad_blk) >= r && int64_t(list[j].bad_blk) < top;
                r = top - c2 - above;
            } while (r != prev && r >= 0);
            m_repl[i][k] = r < 0 ? 0 : uint32_t(r);
        }
        BuildTable(i);
        m_table_ok[i] = true;
    }
    return result;
}

void BBMgrVandrelRBA::BuildTable(int n) {
    uint8_t* t = m_table_page[n];
    std::memset(t, 0xFF, m_page_sz_bytes);
    PutField(t + kIdsAt, (m_device_id & 0xFF) << 8 | (m_manufactory_id & 0xFF));
    PutField(t + kBlockWordsAt, m_mainarea_sz * m_pages_per_blk);
    PutField(t + kDevWordsAt, m_dev_blocks * m_mainarea_sz * m_pages_per_blk);
    PutField(t + kBadMaxAt, m_blk_bad_max);
    PutField(t + kCopyAt, m_copy_offset & 0x00FFFFFF);
    PutField(t + kMainBytesAt, m_mainarea_sz_bytes);
    const uint32_t pool = m_next_reserved - m_reserved_blocks;
    for (uint32_t k = 0; k < m_bad_blk_listed[n]; ++k) {
        const uint32_t bad = m_bad_blk_table[n][k].bad_blk;
        const uint32_t repl = bad >= pool ? 0xFFFF : m_repl[n][k];
        PutField(t + kEntriesAt + 4 * k, (bad & 0xFFFF) << 16 | (repl & 0xFFFF));
    }
}

void BBMgrVandrelRBA::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t) {
    for (int n = 0; n < 4; ++n) {
        phys[n] = logical;
        if (!m_table_ok[n]) continue;
        for (uint32_t k = 0; k < m_bad_blk_listed[n]; ++k)
            if (m_bad_blk_table[n][k].bad_blk == logical) {
                phys[n] = m_repl[n][k];
                break;
            }
    }
    for (int n = 0; n < 4; ++n)
        if (phys[n] >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
}

void BBMgrVandrelRBA::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                  uint8_t* data[4], ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        Throw(ERR_ADDR_RANGE, __LINE__, kFile);
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || (page != 0 && page != CopyPage())) return;
    mode = DATA_MODE_PER_SOCKET;
    for (int n = 0; n < 4; ++n) {
        if (!reserve::SocketPage(data[n], m_out_page[n], m_page_sz_bytes, m_table_ok[n])) continue;
        uint8_t* out = data[n];
        const uint8_t* t = m_table_page[n];
        const uint32_t entry_bytes = 4 * m_bad_blk_listed[n];
        if (page == 0) {
            std::memcpy(out + kIdsAt, t + kIdsAt, 12);
            std::memcpy(out + kBadMaxAt, t + kBadMaxAt, 8);
            std::memcpy(out + kMainBytesAt, t + kMainBytesAt, 4);
            std::memcpy(out + kEntriesAt, t + kEntriesAt, entry_bytes);
            Code(out, 0);
        } else {
            std::memcpy(out + CopyInPage(), t + kEntriesAt, entry_bytes);
            Code(out, CopyInPage() / kSectorBytes);
        }
    }
}

BBMGR_REGISTER_SCHEME("Vandrel RBA style", kFile, 0xDE, BBMgrVandrelRBA::Construct)
