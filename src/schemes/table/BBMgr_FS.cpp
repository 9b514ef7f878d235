// "File System style": the last "BB: max allowed" blocks of each device are a
// reserve area that the image never reaches. Each bad block of a socket gets
// a reserve block in list order, and the socket's {bad block, replacement}
// pairs go into its block 0 page 0, behind the first 8 bytes of the image's
// own page 0, where the target's file system looks them up.
#include <cstdio>
#include <cstring>

#include "BBMgr_ReserveCommon.h"
#include "include/byteorder.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_FS";
// The image's own bytes at the head of page 0; the pairs follow.
constexpr uint32_t kPairsAt = 8;
// A pair: 16-bit bad block, 16-bit replacement.
constexpr uint32_t kPairBytes = 4;
}  // namespace

class BBMgrFS : public BadBlockMgr {
  public:
    explicit BBMgrFS(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgrFS>(p, 0); }
    ~BBMgrFS() override {
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_fs_map[n]);
            m_fs_map[n] = nullptr;
            HostMemFree(m_fs_map_page0[n]);
            m_fs_map_page0[n] = nullptr;
        }
        ose::dbgprintf("BBMgrFS: dtor\n");
    }

    void Initialize() override;
    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r) return r;
        return BMPBufferGenerate();
    }
    uint32_t NumBlocksProgGet() override {
        return reserve::BlocksBelowReserve(*this, m_usRBABlkAmount);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int n = 0; n < 4; ++n) {
            if (reserve::ReplacementOf(*this, n, logical, &phys[n])) continue;
            phys[n] = logical < m_usRBAStartNo ? logical : logical + m_usRBABlkAmount;
        }
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != 0 || page != 0) return;
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) {
            reserve::SocketPage(data[n], m_fs_map_page0[n], m_page_bytes, true);
            std::memcpy(data[n] + kPairsAt, m_fs_map[n] + kPairsAt, m_page_bytes - kPairsAt);
        }
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                         ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }

    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_page_bytes = 0;
    uint8_t* m_fs_map[4] = {};
    uint8_t* m_fs_map_page0[4] = {};

  private:
    int BMPBufferGenerate();
};

void BBMgrFS::Initialize() {
    m_flashapi_p->EvtLogPost("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    m_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    // Every listed bad block takes a pair in page 0: more than the page holds
    // would be written past it.
    const uint32_t pairs = m_page_bytes > kPairsAt ? (m_page_bytes - kPairsAt) / kPairBytes : 0;
    if (m_blk_bad_max > pairs)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile,
               "'BB: max allowed' = %u exceeds the %u bad-block pairs of the remap page",
               unsigned(m_blk_bad_max), unsigned(pairs));
    BadBlockMgr::Initialize();
    for (int n = 0; n < 4; ++n) {
        if (m_fs_map[n] == nullptr)
            m_fs_map[n] = reserve::HostBuffer(*this, m_page_bytes, __LINE__, kFile,
                                              "Allocation of FS map Failed.");
        if (m_fs_map_page0[n] == nullptr)
            m_fs_map_page0[n] = reserve::HostBuffer(*this, m_page_bytes, __LINE__, kFile,
                                                    "Allocation of FS map page 0 Failed.");
    }
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (uint32_t& listed : m_bad_blk_listed) listed = 0;

    m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
    LogF("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo), int(m_usRBABlkAmount));
    LogF("m_usUBAStartNo=%d", 0);
    if (m_image_blocks > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Image blks exceed device blks");
    if (m_dev_blocks == 0) Throw(ERR_ALG_GENERAL, __LINE__, kFile, "UBA area exceeds device size.");
    if (uint64_t(m_usRBAStartNo) + m_usRBABlkAmount > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "RBA area exceeds device size.");
    if (m_usRBAStartNo == 0)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "UBA start block is in RBA area.");

    const uint64_t max =
        uint64_t(m_page_bytes) * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
    const uint32_t max32 = max > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(max);
    LogF("Max user data size = %d bytes", int(max32));
    UserDataSizeCheck(max32);
}

int BBMgrFS::BMPBufferGenerate() {
    int result = 0;
    const bool x16 = m_dev_word_size == 2;
    for (int i = 0; i < 4; ++i) {
        const uint32_t n = m_bad_blk_listed[i];
        BadBlkTable* list = m_bad_blk_table[i];
        for (uint32_t k = 0; k < n; ++k)
            if (list[k].bad_blk == 0) {
                char line[64];
                std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%d.", i + 1);
                if (RefuseSocket(i, line, 0)) result = 1;
                break;
            }

        uint16_t skip = 0;
        for (uint32_t k = 0; k < n; ++k) {
            for (uint32_t j = 0; j < n; ++j)
                if (list[j].bad_blk == m_usRBAStartNo + k + skip) ++skip;
            list[k].rep_blk = m_usRBAStartNo + k + skip;
        }

        uint8_t* map = m_fs_map[i];
        std::memset(map + kPairsAt, 0xFF, m_page_bytes - kPairsAt);
        for (uint32_t k = 0; k < n; ++k) {
            // A bad block of the reserve itself needs no replacement; past the
            // device the pair would name a block that does not exist.
            const uint16_t repl =
                list[k].rep_blk < m_dev_blocks ? uint16_t(list[k].rep_blk) : uint16_t(0xFFFF);
            uint8_t* at = map + kPairsAt + kPairBytes * k;
            if (x16 && !m_flashapi_p->HostFlagGet(HOST_FLAG_WORD_ORDER)) {
                put_be16(at, uint16_t(list[k].bad_blk));
                put_be16(at + 2, repl);
            } else {
                put_le16(at, uint16_t(list[k].bad_blk));
                put_le16(at + 2, repl);
            }
        }
    }
    return result;
}

BBMGR_REGISTER_SCHEME("File System style", kFile, 0x0B, BBMgrFS::Construct)
