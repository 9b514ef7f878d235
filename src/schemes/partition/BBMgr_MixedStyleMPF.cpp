// "Mixed style Multiple Partition": up to 16 partitions, each with its own
// bad-block style:
//   0 None         one to one from the partition start, bad blocks not programmed
//   1 skip bb      skip forward from the partition start
//   2 BB map skip  skip backward from the partition end; holds the bad-block map
//   3 BB map none  one to one, bad blocks not programmed; holds the bad-block map
// Page 0 of every block of a map partition (style 2 or 3) carries the
// socket's flash bad-block table in 528-byte chunks, each chunk's 512 data
// bytes coded with Rs10Ecc, built in the byte order a little-endian target
// reads a 16-bit bus in. A device programmed before is scanned by reading the
// map back. In program jobs the map partition's last block is programmed when
// the engine asks for block 0, and block 0 in its place.
#include <cstdio>
#include <cstring>
#include <string>

#include "BadBlockMgr.h"
#include "byteorder.h"
#include "ecc/Rs10Ecc.h"
#include "ose.h"

namespace {

const char* const kFile = "..\\BBMgr_MixedStyleMPF";
constexpr uint32_t kParts = 16;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kChunk = 528;
constexpr uint32_t kChunkData = 512;
constexpr uint32_t kBlocksPerChunk = kChunkData * 4;

enum STYLE_E : uint32_t { STYLE_NONE = 0, STYLE_SKIP = 1, STYLE_MAP_SKIP = 2, STYLE_MAP_NONE = 3 };

bool IsMapStyle(uint32_t style) { return style == STYLE_MAP_SKIP || style == STYLE_MAP_NONE; }

}  // namespace

class BBMgr_MixedStyleMPF : public BadBlockMgr {
  public:
    explicit BBMgr_MixedStyleMPF(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
        for (uint32_t n = 0; n < kParts; ++n) {
            m_partDataStart[n] = m_partStart[n] = m_partEnd[n] = kNone;
            m_partLength[n] = m_partStyle[n] = m_partMaxBB[n] = 0;
            m_noPadding[n] = false;
            m_styleFromAttribute[n] = false;
        }
        for (int d = 0; d < 4; ++d) {
            m_tablePageBuf[d] = nullptr;
            m_tablePageRead[d] = -1;
        }
        ose::dbgprintf("BBMgr_MixedStyleMPF: construct\n");
    }
    ~BBMgr_MixedStyleMPF() override {
        ose::dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
        for (auto& p : m_tablePageBuf) {
            HostMemFree(p);
            p = nullptr;
        }
        HostMemFree(m_BadBlockInfo_p);
        HostMemFree(m_swapPageBuf);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_MixedStyleMPF>(p, 0);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override {
        return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override {
        // Kept in the object: another scheme object of the same module may
        // have other partitions.
        if (!m_disturbKnown) {
            m_disturb = false;
            for (uint32_t n = 0; n < kParts; ++n)
                if (IsPartitionUsed(n) &&
                    (m_partStyle[n] == STYLE_NONE || m_partStyle[n] == STYLE_MAP_NONE))
                    m_disturb = true;
            m_disturbKnown = true;
        }
        return m_disturb;
    }
    BBMARK_STYLE_E BB_QueryStyle() override {
        return MapPartition() < kParts ? BBMARK_TABLE : BBMARK_DEFAULT;
    }
    int BB_InitialHandleBBMark() override {
        for (auto& r : m_tablePageRead) r = -1;
        if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
        return 1;
    }
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t** bufs) override;
    int BB_TableGetNumPages() override { return m_BBTablepages; }
    int BB_GetBadBlockInfo(uint8_t* out) override;

    virtual void Skip_Rev(uint32_t block, uint32_t phys[4], uint32_t end);

  private:
    bool IsPartitionUsed(uint32_t n) const {
        return m_partStart[n] != kNone && m_partLength[n] != 0 && m_partLength[n] != kNone;
    }
    uint32_t FindPartition(uint32_t block) const;
    // The first used map partition, or kParts.
    uint32_t MapPartition() const {
        for (uint32_t n = 0; n < kParts; ++n)
            if (IsPartitionUsed(n) && IsMapStyle(m_partStyle[n])) return n;
        return kParts;
    }
    bool SwapApplies() const;
    void ReadPartitions();
    void CheckLayout();
    void BuildTablePage(int dut, uint8_t* page, uint32_t position, uint32_t pageIndex);
    // The backward skip of one socket: kNone below block 0.
    uint64_t RevBlockGet(int d, uint32_t block, uint32_t end) const;
    // Whether the data of skipping partition n leaves its range on DUT d into
    // the range of another used partition.
    bool SpillsIntoAnother(int d, uint32_t n) const;
    uint8_t* PageAlloc(uint16_t line) {
        auto* p = static_cast<uint8_t*>(HostMemAlloc(m_page_sz_bytes));
        if (!p) Throw(ERR_NO_MEMORY, line, kFile, "Not Enough Available memory.");
        return p;
    }

    uint32_t m_partDataStart[kParts];
    uint32_t m_partStart[kParts];
    uint32_t m_partEnd[kParts];
    uint32_t m_partLength[kParts];
    uint32_t m_partStyle[kParts];
    uint32_t m_partMaxBB[kParts];
    bool m_noPadding[kParts];
    bool m_styleFromAttribute[kParts];  // the feature that gave the style
    uint8_t* m_tablePageBuf[4];
    int32_t m_BBTablepages = 0;
    int32_t m_BBTablepagesPerBlock = 0;
    int32_t m_tablePageRead[4];
    uint8_t* m_BadBlockInfo_p = nullptr;
    Rs10Ecc m_rsCode;
    uint32_t m_bbMarkLocation = 0;
    uint16_t m_bbmarkmask = 0;
    uint32_t m_BBMapBlock = kNone;
    uint8_t* m_swapPageBuf = nullptr;
    bool m_disturb = false;
    bool m_disturbKnown = false;
};

uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t block) const {
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        if (block < m_partStart[n] || block > m_partEnd[n]) continue;
        if (m_partStyle[n] == STYLE_MAP_SKIP) {
            // The top `length` blocks; in 64 bits, so that a partition filled
            // from block 0 does not wrap round and lose them all.
            if (uint64_t(block) + m_partLength[n] > m_partEnd[n]) return n;
        } else if (block >= m_partDataStart[n] &&
                   uint64_t(block) < uint64_t(m_partDataStart[n]) + m_partLength[n]) {
            return n;
        }
    }
    return kParts;
}

void BBMgr_MixedStyleMPF::ReadPartitions() {
    char name[64];
    for (uint32_t n = 0; n < kParts; ++n) {
        const int k = int(n + 1);
        uint32_t v;
        m_partStart[n] = kNone;
        std::snprintf(name, sizeof name, "QMP Partition %d Start", k);
        m_flashapi_p->SFValueGet(name, &m_partStart[n]);
        m_partDataStart[n] = m_partStart[n];
        m_partEnd[n] = kNone;
        std::snprintf(name, sizeof name, "QMP Partition %d End", k);
        m_flashapi_p->SFValueGet(name, &m_partEnd[n]);
        m_partLength[n] = 0;
        std::snprintf(name, sizeof name, "QMP Partition %d Length", k);
        m_flashapi_p->SFValueGet(name, &m_partLength[n]);

        uint32_t attribute = kNone;
        std::snprintf(name, sizeof name, "QMP Partition %d Attribute", k);
        const bool hasAttribute = m_flashapi_p->SFValueGet(name, &attribute);
        m_noPadding[n] = false;
        m_styleFromAttribute[n] = false;
        v = kNone;
        std::snprintf(name, sizeof name, "QMP Partition %d Style", k);
        if (m_flashapi_p->SFValueGet(name, &v) && v != kNone) {
            m_partStyle[n] = v;
        } else if (hasAttribute && (attribute & 0xFF) != 0xFF) {
            m_partStyle[n] = attribute & 0x7F;
            m_noPadding[n] = (attribute & 0x80) != 0;
            m_styleFromAttribute[n] = true;
        } else {
            m_partStyle[n] = STYLE_SKIP;
        }

        const uint32_t start = m_partStart[n], end = m_partEnd[n], length = m_partLength[n];
        v = kNone;
        std::snprintf(name, sizeof name, "QMP Partition %d maxBB", k);
        if (m_flashapi_p->SFValueGet(name, &v) && v != kNone) {
            m_partMaxBB[n] = v;
        } else if (hasAttribute && (attribute >> 16) != 0xFFFF) {
            m_partMaxBB[n] = attribute >> 16;
        } else if (m_partStyle[n] == STYLE_NONE) {
            m_partMaxBB[n] = end - start;
        } else if (m_partStyle[n] == STYLE_MAP_NONE) {
            m_partMaxBB[n] = end == start ? 0 : end - start - 1;
        } else {
            m_partMaxBB[n] = end - start - length + 1;
        }
    }

    for (uint32_t j = 0; j < kParts; ++j) {
        if (!IsPartitionUsed(j) || !m_noPadding[j]) continue;
        const uint32_t padding = m_partEnd[j] - m_partStart[j] - m_partLength[j] + 1;
        for (uint32_t k = 0; k < kParts; ++k)
            if (IsPartitionUsed(k) && m_partStart[k] > m_partStart[j])
                m_partDataStart[k] -= padding;
    }
}

// Partitions that are reversed, hold more image blocks than blocks, or share
// blocks with another would place two image blocks on one physical block:
// refused before the host's lists are touched, naming the feature. So are a
// style no block of the partition could be translated with, and a Length of
// -1 under a Start, which would leave the partition's blocks out unnoticed.
void BBMgr_MixedStyleMPF::CheckLayout() {
    char name[64];
    auto refuse = [&](uint32_t n, const char* what, uint16_t line) {
        std::snprintf(name, sizeof name, "QMP Partition %d %s", int(n + 1), what);
        ThrowF(ERR_ALG_GENERAL, line, kFile, "Parameter out of range: %s", name);
    };
    for (uint32_t n = 0; n < kParts; ++n) {
        if (m_partStart[n] != kNone && m_partLength[n] == kNone) refuse(n, "Length", __LINE__);
        if (IsPartitionUsed(n) && m_partStyle[n] > STYLE_MAP_NONE)
            refuse(n, m_styleFromAttribute[n] ? "Attribute" : "Style", 640);
    }
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n) || m_partEnd[n] == kNone) continue;
        if (m_partEnd[n] < m_partStart[n]) refuse(n, "End", __LINE__);
        if (uint64_t(m_partLength[n]) > uint64_t(m_partEnd[n]) - m_partStart[n] + 1)
            refuse(n, "Length", __LINE__);
        for (uint32_t k = 0; k < n; ++k) {
            if (!IsPartitionUsed(k) || m_partEnd[k] == kNone) continue;
            if (m_partStart[n] <= m_partEnd[k] && m_partStart[k] <= m_partEnd[n])
                refuse(n, "Start", __LINE__);
        }
    }
}

void BBMgr_MixedStyleMPF::Initialize() {
    ose::dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    m_BBMapBlock = kNone;
    for (auto& p : m_tablePageBuf)
        if (!p) p = PageAlloc(__LINE__);
    if (!m_swapPageBuf) m_swapPageBuf = PageAlloc(__LINE__);

    ReadPartitions();
    CheckLayout();
    m_disturbKnown = false;

    char line[256];
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        // The last block is m_dev_blocks - 1: an end at the block count lies
        // past the device as much as a greater one.
        if (m_partEnd[n] >= m_dev_blocks && m_partEnd[n] != kNone)
            Throw(ERR_ALG_GENERAL, 356, kFile, "Partition End Address exceeds device size.");
        std::string text;
        std::snprintf(line, sizeof line, "Partition#%d: ", int(n));
        text += line;
        std::snprintf(line, sizeof line,
                      "start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
                      unsigned(m_partStart[n]), unsigned(m_partEnd[n]), unsigned(m_partLength[n]),
                      int(m_partDataStart[n]));
        text += line;
        if (m_noPadding[n]) text += "NO PADDING ";
        std::snprintf(line, sizeof line, "style = 0x%X, maxBB = #%d [IN BLOCK]\n",
                      unsigned(m_partStyle[n]), int(m_partMaxBB[n]));
        text += line;
        m_flashapi_p->EvtLogPost(text.c_str());
    }
    m_flashapi_p->EvtLogPost(
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not "
        "supportted!\n");

    for (uint32_t b = 0; b < NumBlocksProgGet(); ++b) {
        const uint32_t n = FindPartition(b);
        if (n == kParts) {
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
            m_flashapi_p->SectorSelUpdate();
        } else if (IsMapStyle(m_partStyle[n])) {
            m_BBMapBlock = b;
            ose::dbgprintf("Found BBMAP block, setting program flag for block #%d\n", int(b));
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, true);
            m_flashapi_p->SectorSelUpdate();
        }
    }

    if (!m_BadBlockInfo_p) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(HostMemAlloc(m_dev_blocks));
        if (!m_BadBlockInfo_p) Throw(ERR_ASSERT, 416, kFile, "assert failed: m_BadBlockInfo_p");
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }
    m_bbmarkmask = 0xFF00;
    m_bbMarkLocation = (m_page_sz_bytes / kChunk) * kChunk - 15;
    if (m_dev_word_bits == 16)
        m_flashapi_p->EvtLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support "
            "remapping function under 16bit mode.\n");
    const uint32_t perPage = 4 * m_mainarea_sz_bytes;
    m_BBTablepagesPerBlock = int32_t((m_dev_blocks + perPage - 1) / perPage);
    const uint32_t map = MapPartition();
    m_BBTablepages = 0;
    if (map < kParts) m_BBTablepages = m_BBTablepagesPerBlock * int32_t(m_partLength[map]);
    ose::dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n",
                   int(m_BBTablepagesPerBlock), int(m_BBTablepages));
    LogF("BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
         int((m_bbMarkLocation - m_mainarea_sz) / m_dev_word_size), unsigned(m_bbmarkmask));
}

// The swap needs block 0 to be programmed at all: with block 0 in no
// partition the engine never asks for it, and the map block would be sent to
// block 0's place, which no partition holds.
bool BBMgr_MixedStyleMPF::SwapApplies() const {
    if (m_BBMapBlock == kNone || FindPartition(0) == kParts) return false;
    const uint32_t op = m_flashapi_p->OpInfoGet()[0];
    return op == HOST_OP_PROGRAM || op == HOST_OP_PROGRAM_VERIFY;
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t block, uint32_t phys[4]) {
    if (SwapApplies()) {
        if (block == 0)
            block = m_BBMapBlock;
        else if (block == m_BBMapBlock)
            block = 0;
    }
    const uint32_t n = FindPartition(block);
    if (n == kParts) Throw(ERR_ADDR_RANGE, 620, kFile);
    const uint32_t position = block - m_partDataStart[n] + m_partStart[n];
    for (int d = 0; d < 4; ++d) phys[d] = position;
    switch (m_partStyle[n]) {
        case STYLE_NONE:
        case STYLE_MAP_NONE:
            return;
        case STYLE_SKIP:
            BlockNumTranslate_Skip(position, phys, m_partStart[n]);
            return;
        case STYLE_MAP_SKIP:
            Skip_Rev(position, phys, m_partEnd[n]);
            return;
        default:
            Throw(ERR_ADDR_RANGE, 640, kFile);
    }
}

void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t block, uint32_t phys[4], uint32_t end) {
    const uint16_t active = ActiveDUTMask();
    for (int d = 0; d < 4; ++d) {
        const uint64_t b = RevBlockGet(d, block, end);
        phys[d] = b > kNone ? kNone : uint32_t(b);
        if (b >= m_dev_blocks && (active >> d & 1)) Throw(ERR_ADDR_RANGE, 573, kFile);
    }
}

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[4], ImagePageInfo& info) {
    if (SwapApplies() && (block == 0 || block == m_BBMapBlock)) {
        mode = DATA_MODE_COMMON;
        block = block == 0 ? m_BBMapBlock : 0;
        const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
        uint8_t* dest = m_swapPageBuf;
        if (page >= m_pages_per_blk || offset > 0xFFFFFFFFu ||
            m_flashapi_p->ImageBufGet(uint32_t(offset), &dest, m_page_sz_bytes) != m_page_sz_bytes)
            Throw(ERR_IMAGE_SIZE, __LINE__, kFile, "Image too short for the swapped block.");
        for (int d = 0; d < 4; ++d) data[d] = m_swapPageBuf;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    const uint32_t n = FindPartition(block);
    if (n == kParts) Throw(ERR_ADDR_RANGE, 620, kFile);
    const uint32_t position = block - m_partDataStart[n] + m_partStart[n];
    const uint32_t style = m_partStyle[n];
    if (style == STYLE_NONE || style == STYLE_MAP_NONE) {
        for (int d = 0; d < 4; ++d) {
            if (IsListedBad(d, position)) {
                mode = DATA_MODE_PER_SOCKET;
                data[d] = nullptr;
            }
        }
    }
    if (IsMapStyle(style) && uint64_t(page) * m_mainarea_sz_bytes * 4 <= m_dev_blocks) {
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < 4; ++d) {
            if (!data[d]) continue;
            uint8_t* buf = m_tablePageBuf[d];
            std::memmove(buf, data[d], m_page_sz_bytes);
            BBMgr_SwapEndian(buf, 0, nullptr, 0);
            BuildTablePage(d, buf, position, page);
            BBMgr_SwapEndian(buf, 0, nullptr, 0);
            data[d] = buf;
        }
    }
}

void BBMgr_MixedStyleMPF::BuildTablePage(int dut, uint8_t* page, uint32_t position,
                                         uint32_t pageIndex) {
    static const uint8_t kMain[4] = {'B', 'b', 't', '0'};
    static const uint8_t kMirror[4] = {'1', 't', 'b', 'B'};
    std::memcpy(page + kChunkData + 2, position == m_dev_blocks - 1 ? kMain : kMirror, 4);
    const uint32_t chunks = m_page_sz_bytes / kChunk;
    for (uint32_t i = 0; i < chunks; ++i) {
        uint8_t* chunk = page + kChunk * i;
        const uint64_t base =
            uint64_t(pageIndex) * m_mainarea_sz_bytes * 4 + uint64_t(i) * kBlocksPerChunk;
        std::memset(chunk, 0xFF, kChunkData);
        if (i == 1) chunk[kChunkData] = 1;
        if (base <= m_dev_blocks) {
            for (uint32_t k = 0; k < m_bad_blk_listed[dut]; ++k) {
                const uint32_t b = m_bad_blk_table[dut][k].bad_blk;
                if (b < base || b >= base + kBlocksPerChunk) continue;
                const uint32_t at = uint32_t(b - base);
                chunk[at / 4] &= uint8_t(~(3u << (2 * (at % 4))));
            }
        }
        m_rsCode.Encode(chunk, chunk + kChunkData + 6);
    }
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || index >= m_BBTablepages) return 0;
    const uint32_t n = MapPartition();
    if (n == kParts) return 0;
    page = index % m_BBTablepagesPerBlock;
    const int k = index / m_BBTablepagesPerBlock;
    if (m_partStyle[n] == STYLE_MAP_NONE)
        block = int(m_partStart[n]) + k;
    else
        block = int(m_partEnd[n]) - m_BBTablepages / m_BBTablepagesPerBlock + k + 1;
    ose::dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block,
                   page);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int index, uint16_t** bufs) {
    if (index < 0 || index >= m_BBTablepages) return 0;
    const uint16_t active = ActiveDUTMask();
    const uint32_t words = m_page_sz;
    const int page = index % m_BBTablepagesPerBlock;
    for (int d = 0; d < 4; ++d) {
        if (!(active >> d & 1) || !bufs[d]) continue;
        uint8_t* buf = m_tablePageBuf[d];
        std::memset(buf, 0xFF, m_page_sz_bytes);
        // The bus words as page bytes, upper byte first: the layout the page
        // was programmed from.
        for (uint32_t w = 0; w < words; ++w) {
            if (m_dev_word_size == 2)
                put_be16(buf + 2 * w, bufs[d][w]);
            else
                buf[w] = uint8_t(bufs[d][w]);
        }
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        const uint32_t chunks = m_page_sz_bytes / kChunk;
        for (uint32_t i = 0; i < chunks; ++i) {
            const uint64_t base =
                uint64_t(page) * m_mainarea_sz_bytes * 4 + uint64_t(i) * kBlocksPerChunk;
            // Only chunks that hold blocks of the device are examined, and
            // only chunk 0 carries the pattern: the map of a device with more
            // than 2048 blocks goes on in the next chunks.
            if (base >= m_dev_blocks) break;
            const uint8_t* chunk = buf + kChunk * i;
            if (i == 0 && std::memcmp(chunk + kChunkData + 2, "Bbt0", 4) != 0 &&
                std::memcmp(chunk + kChunkData + 2, "1tbB", 4) != 0) {
                ose::dbgprintf(
                    "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
                break;
            }
            if (!m_rsCode.Check(chunk, chunk + kChunkData + 6)) {
                ose::dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
                break;
            }
            for (uint32_t byte = 0; byte < kChunkData; ++byte) {
                if (chunk[byte] == 0xFF) continue;
                for (uint32_t q = 0; q < 4; ++q) {
                    if (((chunk[byte] >> (2 * q)) & 3) == 3) continue;
                    const uint64_t b = base + 4 * byte + q;
                    if (b < m_dev_blocks) m_BadBlockInfo_p[b] |= uint8_t(1u << d);
                }
            }
            if (m_tablePageRead[d] < page) m_tablePageRead[d] = page;
        }
    }
    return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* out) {
    if (!out) return 0;
    const uint16_t active = ActiveDUTMask();
    for (int d = 0; d < 4; ++d)
        if ((active >> d & 1) && m_tablePageRead[d] < m_BBTablepagesPerBlock - 1) return 0;
    std::memcpy(out, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

uint64_t BBMgr_MixedStyleMPF::RevBlockGet(int d, uint32_t block, uint32_t end) const {
    int64_t candidate = block, upper = end;
    for (;;) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i) {
            const int64_t b = m_bad_blk_table[d][i].bad_blk;
            if (b >= candidate && b <= upper) ++count;
        }
        if (count == 0) break;
        upper = candidate - 1;
        candidate -= count;
    }
    return candidate < 0 ? kNone : uint64_t(candidate);
}

bool BBMgr_MixedStyleMPF::SpillsIntoAnother(int d, uint32_t n) const {
    const uint32_t start = m_partStart[n], end = m_partEnd[n], length = m_partLength[n];
    uint64_t lo, hi;
    if (length == 0 || uint64_t(start) + length - 1 > end) return false;  // never placed whole
    if (m_partStyle[n] == STYLE_SKIP) {
        const uint64_t last = SkipBlockGet(d, start + length - 1, start);
        if (last <= end) return false;
        lo = uint64_t(end) + 1;
        hi = last;
    } else if (m_partStyle[n] == STYLE_MAP_SKIP) {
        const uint64_t first = RevBlockGet(d, end + 1 - length, end);
        if (first >= start) return false;  // below block 0 is refused on translation
        lo = first;
        hi = uint64_t(start) - 1;
    } else {
        return false;
    }
    for (uint32_t q = 0; q < kParts; ++q)
        if (q != n && IsPartitionUsed(q) && m_partStart[q] <= hi && m_partEnd[q] >= lo) return true;
    return false;
}

int BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r) return r;
    for (int d = 0; d < 4; ++d) {
        uint32_t count[kParts] = {};
        for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i) {
            const uint32_t b = m_bad_blk_table[d][i].bad_blk;
            for (uint32_t n = 0; n < kParts; ++n) {
                if (IsPartitionUsed(n) && b >= m_partStart[n] && b <= m_partEnd[n]) {
                    ++count[n];
                    break;
                }
            }
        }
        for (uint32_t n = 0; n < kParts; ++n) {
            if (!IsPartitionUsed(n)) continue;
            uint32_t limit = m_partMaxBB[n];
            // A limit above the partition's spare room lets a skipping
            // partition's data run on into the blocks of another partition,
            // where two image blocks would share one block: then the room is
            // the limit.
            if (count[n] <= limit && SpillsIntoAnother(d, n))
                limit = m_partEnd[n] - m_partStart[n] + 1 - m_partLength[n];
            if (count[n] <= limit) continue;
            LogF(
                "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB "
                "allowed\n",
                int(count[n]), int(n), d, int(limit));
            if (!m_flashapi_p->MisCompare(AlgorithmTypes::BB_CHECK, uint8_t(1u << d), 0, 1))
                return 1;
        }
    }
    return 0;
}

BBMGR_REGISTER_SCHEME("Mixed style Multiple Partition", kFile, 0x9C, BBMgr_MixedStyleMPF::Construct)
