// "BBM ICERA": from block 0, a header area of fixed blocks, the boot-code
// copies skip-translated behind it, spare blocks, then up to five file-system
// partitions each skip-translated from its own start. Page 0 of every header
// block carries the socket's header (the physical blocks of four boot-code
// copies and a checksum), page 1 its bad-block bitmap, both with a code per
// 528-byte fragment. A later power up can take the bad blocks from those
// bitmaps instead of the marks.
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "byteorder.h"
#include "ecc/IceraEcc.h"
#include "ose.h"
#include "schemes/partition/BBMgr_PartitionCommon.h"

namespace {
const char* const kFile = "..\\BBMgr_ICERA";
constexpr int kParts = 5;
}  // namespace

class BBMgr_ICERA : public BadBlockMgr {
  public:
    explicit BBMgr_ICERA(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_ICERA>(p, 0);
    }
    ~BBMgr_ICERA() override {
        ose::dbgprintf("BBMgr_ICERA: dtor\n");
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_work_page[n]);
            m_work_page[n] = nullptr;
        }
        HostMemFree(m_BadBlockInfo_p);
        m_BadBlockInfo_p = nullptr;
    }

    static const char* const SPNAMEs_FILESYSTEMPRTs_START_BLK[kParts];
    static const char* const SPNAMEs_FILESYSTEMPRTs_DATABLKs[kParts];

    void Initialize() override;
    int BadBlocksReadNotify() override;

    uint32_t NumBlocksProgGet() override {
        const uint32_t avail = m_dev_blocks - m_blk_bad_max;
        return m_image_blocks < avail ? m_image_blocks : avail;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (logical < m_dwNumHeaderCpy) {
            for (int n = 0; n < 4; ++n) phys[n] = logical;
            return;
        }
        uint32_t start = m_dwNumHeaderCpy;
        if (logical >= m_dwImageFSStartBlock) {
            const int i = FindFSPartition(logical);
            start = i < 0 ? m_dwImageFSStartBlock : m_fs_start[i];
        }
        BlockNumTranslate_Skip(logical, phys, start);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

    bool BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0; }

    // ---- the read-back of the bitmaps ---------------------------------------
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        m_last_good_copy = -1;
        if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
        return 1;
    }
    int BB_TableGetNumPages() override { return int(m_dwNumHeaderCpy); }
    int BB_TableQueryPage(int index, int& block, int& page) override {
        if (index < 0 || uint32_t(index) >= m_dwNumHeaderCpy) return 0;
        block = index;
        page = 1;
        return 1;
    }
    int BB_TableAnalyzeResult(int index, uint16_t** bufs) override;
    int BB_GetBadBlockInfo(uint8_t* bbArray) override {
        // Only when every copy passed on every active socket; a count of 0
        // copies never gets here (Initialize refuses it).
        if (bbArray == nullptr || m_BadBlockInfo_p == nullptr || m_dwNumHeaderCpy == 0 ||
            int64_t(m_last_good_copy) != int64_t(m_dwNumHeaderCpy) - 1)
            return 0;
        std::memcpy(bbArray, m_BadBlockInfo_p, m_dev_blocks);
        return 1;
    }

    // First present partition holding block, or -1.
    int FindFSPartition(uint32_t block) {
        for (int i = 0; i < kParts; ++i)
            if (Present(i) && block >= m_fs_start[i] &&
                uint64_t(block) < uint64_t(m_fs_start[i]) + m_fs_blocks[i])
                return i;
        return -1;
    }

    uint32_t m_rba_start = 0;
    uint32_t m_rba_blocks = 0;
    uint32_t m_uba_start = 0;
    int32_t m_last_good_copy = -1;
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_dwNumHeaderCpy = 4;
    uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;
    uint32_t m_dwBootCodeBlocks = 1;
    uint32_t m_dwBootCodeCopies = 4;
    uint32_t m_dwImageFSStartBlock = 16;
    uint32_t m_fs_start[kParts] = {};
    uint32_t m_fs_blocks[kParts] = {};
    int32_t m_fs_bb_max[kParts] = {};
    uint32_t m_boot_spare_blocks = 0;
    // The page in byte order while it is built or checked, then the page
    // handed to the engine.
    uint8_t* m_work_page[4] = {};

  private:
    bool Present(int i) { return m_fs_start[i] < NumBlocksProgGet() && m_fs_blocks[i] != 0; }
    // Bus order <-> byte order: on a 16-bit bus the two bytes of every unit
    // are exchanged.
    void Exchange(uint8_t* page) { BBMgr_SwapEndian(page, 0, nullptr, 0); }
    void BuildHeaderPage(int n, uint32_t copy, const uint8_t* image_page, const uint32_t* boot);
    void BuildBitmapPage(int n);
    // The steps of Initialize.
    void ReadHeaderFeatures();  // the header and boot features, checked
    void ReadFSPartitions();    // each partition's start and data blocks
    void FSPartitionsBadMax();  // the room up to the next partition
    uint32_t BootAreaEnd();     // the first block after the boot-code copies
    void ReserveAreas();        // the reserve and user areas, checked
    void PrintLayout();
};

const char* const BBMgr_ICERA::SPNAMEs_FILESYSTEMPRTs_START_BLK[kParts] = {
    "ICERA: Filesystem Start Block",
    "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block",
    "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block",
};
const char* const BBMgr_ICERA::SPNAMEs_FILESYSTEMPRTs_DATABLKs[kParts] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks",
};

void BBMgr_ICERA::Initialize() {
    ose::dbgprintf("BBMgr_ICERA::Initialize ()\n");
    ose::dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
                   int(m_mainarea_sz_bytes), int(m_spare_sz_bytes), int(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    ReadHeaderFeatures();
    ReadFSPartitions();
    FSPartitionsBadMax();
    const uint32_t boot_end = BootAreaEnd();
    for (uint8_t*& page : m_work_page) {
        if (page) continue;
        page = static_cast<uint8_t*>(HostMemAlloc(m_page_sz_bytes));
        if (page == nullptr) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: m_work_page");
    }
    FlashProgAPI* host = m_flashapi_p;
    for (uint32_t b = boot_end; b < m_dwImageFSStartBlock; ++b)
        host->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    for (uint32_t b = m_dwImageFSStartBlock; b < NumBlocksProgGet(); ++b)
        if (FindFSPartition(b) < 0) host->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    for (uint32_t& listed : m_bad_blk_listed) listed = 0;
    ReserveAreas();
    host->SectorSelUpdate();
    if (m_BadBlockInfo_p == nullptr) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(HostMemAlloc(m_dev_blocks));
        if (m_BadBlockInfo_p == nullptr)
            ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }
    PrintLayout();
}

void BBMgr_ICERA::ReadHeaderFeatures() {
    FlashProgAPI* host = m_flashapi_p;
    const char* const kHeaderCopies = "ICERA: Header Copies";
    host->SFValueGet(kHeaderCopies, &m_dwNumHeaderCpy);
    host->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    host->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    host->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[0], &m_dwImageFSStartBlock);
    host->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);

    // Without a header copy the read-back would have nothing to check and
    // would hand over an all-good array.
    if (m_dwNumHeaderCpy == 0)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile, "%s must be at least 1", kHeaderCopies);
    if (int64_t(m_dwMaxBBallowedWithinHeaderArea) >= int64_t(m_dwNumHeaderCpy) - 1)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Too many BB allowed in header area!");
    // The file system starts on a block of the device, and everything in
    // front of it lies on the device.
    if (m_dwImageFSStartBlock >= m_dev_blocks)
        partcommon::OutOfRange(*this, SPNAMEs_FILESYSTEMPRTs_START_BLK[0], __LINE__, kFile);
    // The bitmap page holds one bit per block in its main area, and each
    // fragment's code lies inside the page.
    if (uint64_t(m_dev_blocks) > 8ull * m_mainarea_sz_bytes ||
        m_page_sz_bytes < kIceraFragmentBytes ||
        IceraFragmentCodeOffset(m_mainarea_sz_bytes, m_page_sz_bytes / kIceraFragmentBytes - 1) +
                2 >
            m_page_sz_bytes)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Not supported NAND GEOMETRY");
}

void BBMgr_ICERA::ReadFSPartitions() {
    FlashProgAPI* host = m_flashapi_p;
    const uint32_t n = NumBlocksProgGet();
    m_fs_start[0] = m_dwImageFSStartBlock;
    for (int i = 0; i < kParts; ++i) {
        if (i > 0) {
            uint32_t v = n;
            m_fs_start[i] = n;
            if (host->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[i], &v) &&
                v > m_fs_start[i - 1] && v < n)
                m_fs_start[i] = v;
        }
        m_fs_blocks[i] = m_fs_start[i] < n ? n - m_fs_start[i] : 0;
        uint32_t blocks = 0;
        if (host->SFValueGet(SPNAMEs_FILESYSTEMPRTs_DATABLKs[i], &blocks) && blocks != 0 &&
            blocks < m_fs_blocks[i])
            m_fs_blocks[i] = blocks;
    }
}

void BBMgr_ICERA::FSPartitionsBadMax() {
    const uint32_t n = NumBlocksProgGet();
    for (int j = 0; j < kParts; ++j) {
        m_fs_bb_max[j] = int32_t(m_blk_bad_max);
        if (!Present(j)) continue;
        for (int k = 0; k < kParts; ++k) {
            if (!(m_fs_start[k] < n && m_fs_start[k] > m_fs_start[j])) continue;
            const int64_t gap =
                int64_t(m_fs_start[k]) - (int64_t(m_fs_start[j]) + int64_t(m_fs_blocks[j]));
            if (gap < 0) {
                ose::dbgprintf(
                    "ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, "
                    "bb max = #%d\n",
                    j, int(m_fs_start[j]), int(m_fs_blocks[j]), int(gap));
                ose::dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", k,
                               int(m_fs_start[k]));
                Throw(ERR_ALG_GENERAL, __LINE__, kFile, "FS partition settings overlapped!");
            }
            m_fs_bb_max[j] = int32_t(gap);
            break;
        }
    }
}

uint32_t BBMgr_ICERA::BootAreaEnd() {
    // The header names the first block of four boot-code copies, whatever
    // their count: the fourth must lie on the device with room for the
    // bad blocks skipped on the way.
    if (uint64_t(m_dwNumHeaderCpy) + 3ull * m_dwBootCodeBlocks + m_blk_bad_max >= m_dev_blocks)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile, "%s exceeds device size.",
               "ICERA: Boot Code Blocks");
    const uint64_t w =
        uint64_t(m_dwNumHeaderCpy) + uint64_t(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < w)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Filesystem start block error");
    m_boot_spare_blocks = m_dwImageFSStartBlock - uint32_t(w);
    return uint32_t(w);
}

void BBMgr_ICERA::ReserveAreas() {
    m_rba_start = m_dev_blocks - m_blk_bad_max;
    m_rba_blocks = m_blk_bad_max;
    m_uba_start = 0;
    if (m_image_blocks > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Image blks exceed device blks");
    if (m_uba_start >= m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "UBA area exceeds device size.");
    if (uint64_t(m_rba_start) + m_rba_blocks > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "RBA area exceeds device size.");
    if (m_rba_start <= m_uba_start && uint64_t(m_uba_start) <= uint64_t(m_rba_start) + m_rba_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "UBA start block is in RBA area.");
}

void BBMgr_ICERA::PrintLayout() {
    ose::dbgprintf("BBMgr_ICERA:\n");
    ose::dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n",
                   int(m_dwNumHeaderCpy), int(m_dwMaxBBallowedWithinHeaderArea));
    ose::dbgprintf(
        "m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
        int(m_dwBootCodeBlocks), int(m_dwBootCodeCopies), int(m_dwImageFSStartBlock));
    for (int i = 0; i < kParts; ++i)
        if (Present(i))
            ose::dbgprintf(
                "FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", i,
                int(m_fs_start[i]), int(m_fs_blocks[i]), int(m_fs_bb_max[i]));
}

int BBMgr_ICERA::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r) return r;
    int err = 0;
    for (int d = 0; d < 4 && err == 0; ++d) {
        const int s = int(SocketNumChange(uint32_t(d) + 1));
        const BadBlkTable* list = m_bad_blk_table[d];
        const uint32_t listed = m_bad_blk_listed[d];
        uint32_t header = 0, boot = 0, part[kParts] = {};
        for (uint32_t k = 0; k < listed; ++k) {
            const uint32_t b = list[k].bad_blk;
            if (b < m_dwNumHeaderCpy) ++header;
            if (b >= m_dwNumHeaderCpy && b < m_dwImageFSStartBlock) ++boot;
            for (int i = 0; i < kParts; ++i)
                if (Present(i) && b >= m_fs_start[i] &&
                    int64_t(b) < int64_t(m_fs_start[i]) + m_fs_blocks[i] + m_fs_bb_max[i])
                    ++part[i];
        }
        auto refuse = [&](const char* fmt, auto... args) {
            LogF(fmt, args...);
            if (!m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << d), 0, 1)) err = 1;
        };
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            refuse(
                "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB "
                "allowed\n",
                int(header), s, int(m_dwMaxBBallowedWithinHeaderArea));
        } else if (boot > m_boot_spare_blocks) {
            refuse(
                "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d "
                "BB allowed\n",
                int(boot), s, int(m_boot_spare_blocks));
        } else {
            for (int i = 0; i < kParts && err == 0; ++i)
                if (Present(i) && int64_t(part[i]) > m_fs_bb_max[i])
                    refuse(
                        "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only "
                        "#%d BB allowed\n",
                        int(part[i]), i, s, int(m_fs_bb_max[i]));
        }
    }
    return err;
}

void BBMgr_ICERA::BuildHeaderPage(int n, uint32_t copy, const uint8_t* image_page,
                                  const uint32_t* boot) {
    uint8_t* p = m_work_page[n];
    std::memcpy(p, image_page, m_page_sz_bytes);
    Exchange(p);
    put_le32(p + 16, m_dev_blocks);
    put_le32(p + 20, copy & 0xFF);
    for (int k = 0; k < 4; ++k) put_le32(p + 24 + 4 * k, boot[4 * k + n]);
    put_le32(p, CalculateChecksumI4(p + 4, 56));
}

void BBMgr_ICERA::BuildBitmapPage(int n) {
    uint8_t* p = m_work_page[n];
    std::memset(p, 0x00, m_mainarea_sz_bytes);
    std::memset(p + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
    for (uint32_t k = 0; k < m_bad_blk_listed[n]; ++k) {
        const uint32_t b = m_bad_blk_table[n][k].bad_blk;
        if (b < m_dev_blocks) p[b / 8] |= uint8_t(1u << (b % 8));
    }
}

void BBMgr_ICERA::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block >= m_dwNumHeaderCpy) return;
    if (page < 2) {
        const uint8_t* image_page = data[0];
        mode = DATA_MODE_PER_SOCKET;
        // The first block of each of four boot-code copies, on every socket.
        uint32_t boot[16];
        if (page == 0)
            for (uint32_t k = 0; k < 4; ++k)
                BlockNumTranslate_Skip(m_dwNumHeaderCpy + k * m_dwBootCodeBlocks, boot + 4 * k,
                                       m_dwNumHeaderCpy);
        for (int n = 0; n < 4; ++n) {
            if (page == 0)
                BuildHeaderPage(n, block, image_page, boot);
            else
                BuildBitmapPage(n);
            IceraFragmentCodesWrite(m_work_page[n], m_page_sz_bytes, m_mainarea_sz_bytes);
            Exchange(m_work_page[n]);
            data[n] = m_work_page[n];
        }
    }
    if (m_dwMaxBBallowedWithinHeaderArea == 0) return;
    for (int n = 0; n < 4; ++n)
        if (IsListedBad(n, block)) {
            mode = DATA_MODE_PER_SOCKET;
            data[n] = nullptr;
        }
}

int BBMgr_ICERA::BB_TableAnalyzeResult(int index, uint16_t** bufs) {
    if (index < 0 || uint32_t(index) >= m_dwNumHeaderCpy || m_BadBlockInfo_p == nullptr) return 0;
    const uint16_t active = ActiveDUTMask();
    const uint32_t words = m_page_size + m_spare_sz;
    for (int d = 0; d < 4; ++d) {
        if (!(active >> d & 1)) continue;
        uint8_t* p = m_work_page[d];
        // The bus words straight into byte order: on a 16-bit bus the lower
        // byte of a word comes first, on an 8-bit bus it is the byte.
        std::memset(p, 0xFF, m_page_sz_bytes);
        for (uint32_t k = 0; k < words; ++k) {
            if (m_dev_word_size == 2)
                put_le16(p + 2 * k, bufs[d][k]);
            else
                p[k] = uint8_t(bufs[d][k]);
        }
        const int bad = IceraFragmentCodesCheck(p, m_page_sz_bytes, m_mainarea_sz_bytes);
        if (bad != -1) {
            const uint32_t s = bad < 0 ? 0 : uint32_t(bad);
            const uint32_t at = IceraFragmentCodeOffset(m_mainarea_sz_bytes, s);
            ose::dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", index);
            ose::dbgprintf(
                "dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", d,
                unsigned(s), int(at), int(kIceraFragmentBytes * s));
            if (bad >= 0) {
                const uint16_t stored = le16(p + at);
                put_le16(p + at, 0);
                const uint32_t code =
                    mphalnand_ECCCalculate(p + kIceraFragmentBytes * s, kIceraFragmentBytes);
                ose::dbgprintf("ecc = 0x%X, realecc = 0x%X\n", unsigned(code), unsigned(stored));
            }
            m_flashapi_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
            return 0;
        }
        for (uint32_t i = 0; i < m_mainarea_sz_bytes && 8ull * i < m_dev_blocks; ++i)
            for (uint32_t k = 0; k < 8; ++k)
                if ((p[i] >> k & 1) && 8 * i + k < m_dev_blocks)
                    m_BadBlockInfo_p[8 * i + k] |= uint8_t(1u << d);
    }
    m_last_good_copy = index;
    return 1;
}

BBMGR_REGISTER_SCHEME("BBM ICERA", kFile, 0x98, BBMgr_ICERA::Construct)
