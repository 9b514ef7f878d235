// "MTK_MTD_MP" (0xD6): the last "BB: max allowed" + 2 blocks of the device are
// a reserve area. Its two lowest good blocks are map blocks; page 0 of each
// holds a 512-byte map sector that names every reserve block: a map block, a
// bad block, or the data block it replaces. Bad data blocks are replaced from
// the top of the device downwards; every other block is programmed 1:1.
#include <cstdio>
#include <cstring>

#include "BBMgr_ReserveCommon.h"
#include "include/byteorder.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_JQ_VOLMA";
constexpr uint8_t kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};
constexpr uint32_t kEntriesAt = 12;
constexpr uint32_t kEntriesEnd = 492;  // bytes 492-507 are zero, 508-511 the sum
constexpr uint32_t kSumAt = 508;
constexpr uint32_t kSectorBytes = 512;
// Entries of the reserve's blocks that fit before the zeroed bytes.
constexpr uint32_t kMaxEntries = (kEntriesEnd - kEntriesAt) / 4;
}  // namespace

class BBMgr_JQ_VOLMA : public BadBlockMgr {
  public:
    explicit BBMgr_JQ_VOLMA(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_JQ_VOLMA>(p, 0);
    }
    ~BBMgr_JQ_VOLMA() override {
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_map_sector_1[n]);
            HostMemFree(m_map_sector_2[n]);
            m_map_sector_1[n] = m_map_sector_2[n] = nullptr;
        }
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override {
        return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int n = 0; n < 4; ++n) {
            if (!reserve::ReplacementOf(*this, n, logical, &phys[n])) phys[n] = logical;
            if (logical == m_map_logical_1) phys[n] = m_Map_PhyBlk_1[n];
            if (logical == m_map_logical_2) phys[n] = m_Map_PhyBlk_2[n];
        }
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (page != 0 || (block != m_map_logical_1 && block != m_map_logical_2)) return;
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n)
            data[n] = block == m_map_logical_1 ? m_map_sector_1[n] : m_map_sector_2[n];
    }

    uint32_t m_map_logical_1 = 0;
    uint32_t m_map_logical_2 = 0;
    uint32_t m_reserve_start = 0;
    uint32_t m_Map_PhyBlk_1[4] = {};
    uint32_t m_Map_PhyBlk_2[4] = {};
    uint8_t* m_map_sector_1[4] = {};
    uint8_t* m_map_sector_2[4] = {};

  private:
    void ReserveMustBeEmpty(uint32_t first, uint32_t end);
};

void BBMgr_JQ_VOLMA::Initialize() {
    BadBlockMgr::Initialize();
    for (int n = 0; n < 4; ++n) {
        if (m_map_sector_1[n] == nullptr)
            m_map_sector_1[n] = reserve::HostBuffer(*this, m_page_size_bytes, __LINE__, kFile);
        if (m_map_sector_2[n] == nullptr)
            m_map_sector_2[n] = reserve::HostBuffer(*this, m_page_size_bytes, __LINE__, kFile);
        std::memset(m_map_sector_1[n], 0xFF, m_page_size_bytes);
        std::memset(m_map_sector_2[n], 0xFF, m_page_size_bytes);
    }
    if (m_blk_bad_max > 120) {
        LogF(
            "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
            int(m_blk_bad_max));
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Too many bad block allowed");
    }
    // One entry for every reserve block: more would run into the zeroed
    // bytes before the sum and be lost.
    if (m_blk_bad_max + 2 > kMaxEntries)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile,
               "'BB: max allowed' = %u: the map sector has entries for at most %u reserve blocks",
               unsigned(m_blk_bad_max), unsigned(kMaxEntries));
    const uint32_t blocks = NumBlocksProgGet();
    if (blocks < m_blk_bad_max + 2)
        ThrowF(ERR_IMAGE_SIZE, __LINE__, kFile,
               "Image of %u blocks leaves no room for the two map blocks", unsigned(blocks));
    const uint32_t b = blocks - m_blk_bad_max;
    m_map_logical_1 = b - 1;
    m_map_logical_2 = b - 2;
    LogF(
        "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there "
        "should be empty in your data file\n",
        int(m_map_logical_1), int(m_map_logical_2));
    m_reserve_start = m_dev_blocks - m_blk_bad_max - 2;

    // The reserve holds the map blocks and the replacements: the image's own
    // blocks there are not programmed, so they must hold nothing.
    ReserveMustBeEmpty(m_reserve_start, blocks);
    for (uint32_t l = m_reserve_start; l < blocks; ++l)
        if (l != m_map_logical_1 && l != m_map_logical_2)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, l, false);
    m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_map_logical_1, true);
    m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_map_logical_2, true);
    m_flashapi_p->SectorSelUpdate();
}

void BBMgr_JQ_VOLMA::ReserveMustBeEmpty(uint32_t first, uint32_t end) {
    auto* page = static_cast<uint8_t*>(HostMemAlloc(m_page_sz_bytes));
    if (page == nullptr) Throw(ERR_NO_MEMORY, __LINE__, kFile);
    for (uint32_t l = first; l < end; ++l) {
        if (l == m_map_logical_1 || l == m_map_logical_2) continue;
        for (uint32_t p = 0; p < m_pages_per_blk; ++p) {
            std::memset(page, 0xFF, m_page_sz_bytes);
            m_flashapi_p->ImageBufGet((l * m_pages_per_blk + p) * m_page_sz_bytes, &page,
                                      m_page_sz_bytes);
            for (uint32_t i = 0; i < m_page_sz_bytes; ++i)
                if (page[i] != 0xFF) {
                    HostMemFree(page);
                    ThrowF(ERR_IMAGE_SIZE, __LINE__, kFile,
                           "Image block %u lies in the reserve area and is not empty", unsigned(l));
                }
        }
    }
    HostMemFree(page);
}

int BBMgr_JQ_VOLMA::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r) return r;
    const uint32_t R = m_reserve_start;
    uint32_t phys[4];
    BlockNumTranslate_Skip(R + 1, phys, R);
    std::memcpy(m_Map_PhyBlk_1, phys, sizeof phys);
    BlockNumTranslate_Skip(R, phys, R);
    std::memcpy(m_Map_PhyBlk_2, phys, sizeof phys);
    for (int n = 0; n < 4; ++n)
        ose::dbgprintf("DUT%d: map block 1 = %d, map block 2 = %d\n", n, int(m_Map_PhyBlk_1[n]),
                       int(m_Map_PhyBlk_2[n]));

    const uint32_t entries = m_blk_bad_max + 2;
    for (int n = 0; n < 4; ++n) {
        uint8_t* s = m_map_sector_2[n];
        std::memcpy(s, kSignature, 4);
        s[4] = 1;
        std::memset(s + 5, 0, 7);
        std::memset(s + kEntriesAt, 0xFF, kEntriesEnd - kEntriesAt);
        for (uint32_t e = 0; e < entries; ++e) s[kEntriesAt + 4 * e + 3] = 0;
        for (uint32_t map : {m_Map_PhyBlk_1[n], m_Map_PhyBlk_2[n]})
            if (map >= R && map - R < entries) s[kEntriesAt + 4 * (map - R)] = 0xFC;

        BadBlkTable* list = m_bad_blk_table[n];
        const uint32_t listed = m_bad_blk_listed[n];
        uint32_t prev = m_dev_blocks;
        for (uint32_t k = 0; k < listed; ++k) {
            const uint32_t a = list[k].bad_blk;
            if (a >= R) {
                list[k].rep_blk = a;
                if (a - R < entries) s[kEntriesAt + 4 * (a - R)] = 0xF9;
                continue;
            }
            uint32_t repl = prev - 1;
            for (uint32_t j = listed; j-- > 0;)
                if (repl == list[j].bad_blk) --repl;
            list[k].rep_blk = repl;
            prev = repl;
            if (repl >= R && repl - R < entries) {
                uint8_t* at = s + kEntriesAt + 4 * (repl - R);
                at[0] = uint8_t(a);
                at[1] = uint8_t(a >> 8);
                at[2] = uint8_t(a >> 16);
            }
        }
        std::memset(s + kEntriesEnd, 0, kSumAt - kEntriesEnd);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kSumAt; i += 4) sum += le32(s + i);
        put_le32(s + kSumAt, sum);
        std::memcpy(m_map_sector_1[n], s, kSectorBytes);
        m_map_sector_1[n][4] = 0;
        put_le32(m_map_sector_1[n] + kSumAt, sum - 1);
    }
    return 0;
}

BBMGR_REGISTER_SCHEME("MTK_MTD_MP", kFile, 0xD6, BBMgr_JQ_VOLMA::Construct)
