// "Skip in Partitions with Table": the image goes in block pairs, each pair
// of logical blocks (counted from the partition start) on a pair of
// consecutive physical blocks without a bad block on that socket. The first
// eight blocks of the table partition carry the target's block table in the
// image; the scheme patches each socket's copy with where that socket's
// blocks went and codes every sector it touched again with Ecc_13B_BCH.
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "byteorder.h"
#include "ecc/BchEcc.h"
#include "ose.h"

namespace {

const char* const kFile = "..\\BBMgr_Skip_Partition_Table";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kTableBlocks = 8;
constexpr uint32_t kSectorMain = 512;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kCodedSpare = 3;
constexpr uint32_t kFixedListStart = 64;  // the list of the even pages starts here always

const char* const kTableStart = "SPWT:Table Partition Start Block";
const char* const kTableLength = "SPWT:Table Partition Block Number";
const char* const kDataStart = "SPWT:Data Partition Start Block";
const char* const kFreeBlocks = "SPWT:Free Block Numer";

}  // namespace

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
  public:
    explicit BBMgr_Skip_Partition_Table(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
        for (int d = 0; d < 4; ++d) {
            m_blockMap[d] = nullptr;
            m_pageBuf[d] = nullptr;
            m_goodCount[d] = m_badCount[d] = m_freePairs[d] = 0;
        }
    }
    ~BBMgr_Skip_Partition_Table() override {
        ose::dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
        for (int d = 0; d < 4; ++d) {
            HostMemFree(m_blockMap[d]);
            HostMemFree(m_pageBuf[d]);
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_Partition_Table>(p, 0);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t phys[4]) override {
        for (int d = 0; d < 4; ++d) phys[d] = MapAt(d, block);
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_freeBlocks;
        return m_image_blocks < room ? m_image_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

  private:
    // A logical block outside the map reads as not mapped.
    uint32_t MapAt(int d, uint32_t logical) const {
        return m_blockMap[d] && logical < m_dev_blocks ? m_blockMap[d][logical] : kNone;
    }
    void MapBlocks();
    // One pair at logical l from cursor p, stepping over pairs that hold a
    // listed bad block; returns the pair's first physical block.
    uint32_t PlacePair(int d, uint32_t& pos, uint64_t& p) const;
    // A 4-byte field: value bits 0-7, bits 8-15, 0, 0; left out when it would
    // not fit in the page.
    void UpdateInfo(uint8_t* page, uint32_t field, uint32_t value) const {
        if (uint64_t(field) + 4 > m_page_sz_bytes) return;
        page[field] = uint8_t(value);
        page[field + 1] = uint8_t(value >> 8);
        page[field + 2] = 0;
        page[field + 3] = 0;
    }
    void SectorCode(uint8_t* page, uint32_t sector) const;
    void Refuse(const char* name, uint16_t line) {
        ThrowF(ERR_ALG_GENERAL, line, kFile, "%s exceeds device size.", name);
    }

    uint32_t* m_blockMap[4];
    uint8_t* m_pageBuf[4];
    uint32_t m_dwDevPartitionSt[2] = {0, 64};
    uint32_t m_dwDevPartitionLen[2] = {0, 3776};
    uint32_t m_dataStart = 112;
    uint32_t m_freeBlocks = 208;
    uint32_t m_goodCount[4];
    uint32_t m_badCount[4];
    uint32_t m_freePairs[4];
};

void BBMgr_Skip_Partition_Table::Initialize() {
    for (int d = 0; d < 4; ++d) {
        if (!m_pageBuf[d]) m_pageBuf[d] = static_cast<uint8_t*>(HostMemAlloc(m_page_sz_bytes));
        if (!m_blockMap[d]) m_blockMap[d] = static_cast<uint32_t*>(HostMemAlloc(4 * m_dev_blocks));
        if (!m_pageBuf[d] || !m_blockMap[d])
            Throw(ERR_NO_MEMORY, __LINE__, kFile, "Not Enough Available memory.");
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_blockMap[d][b] = kNone;
    }
    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionSt[1] = 64;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionLen[1] = 3776;
    m_dataStart = 112;
    m_freeBlocks = 208;
    m_flashapi_p->SFValueGet(kTableStart, &m_dwDevPartitionSt[1]);
    m_flashapi_p->SFValueGet(kTableLength, &m_dwDevPartitionLen[1]);
    m_flashapi_p->SFValueGet(kDataStart, &m_dataStart);
    m_flashapi_p->SFValueGet(kFreeBlocks, &m_freeBlocks);
    for (int i = 0; i < 2; ++i)
        LogF(
            "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start "
            "block = 0x%X\n",
            i, unsigned(m_dwDevPartitionSt[i]), unsigned(m_dwDevPartitionLen[i]),
            unsigned(m_freeBlocks), unsigned(m_dataStart));

    // The table partition and the free area must lie on the device (the
    // defaults are made for a larger one): the maps are read at the
    // partition's last block and written up to the device end.
    if (m_freeBlocks >= m_dev_blocks) Refuse(kFreeBlocks, __LINE__);
    const uint32_t room = m_dev_blocks - m_freeBlocks;
    if (m_dwDevPartitionSt[1] >= room) Refuse(kTableStart, __LINE__);
    if (uint64_t(m_dwDevPartitionSt[1]) + m_dwDevPartitionLen[1] > room)
        Refuse(kTableLength, __LINE__);

    for (uint32_t b = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]; b < m_dwDevPartitionSt[1];
         ++b)
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    m_flashapi_p->SectorSelUpdate();
    BadBlockMgr::Initialize();
}

uint32_t BBMgr_Skip_Partition_Table::PlacePair(int d, uint32_t& pos, uint64_t& p) const {
    const BadBlkTable* list = m_bad_blk_table[d];
    while (pos < m_bad_blk_listed[d] && list[pos].bad_blk <= p + 1) {
        if (list[pos].bad_blk == p || list[pos].bad_blk == p + 1) p += 2;
        ++pos;
    }
    return p > kNone ? kNone : uint32_t(p);
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
    const uint32_t room = m_dev_blocks - m_freeBlocks;
    const uint32_t bound[2] = {m_dwDevPartitionSt[1], m_dev_blocks};
    const uint32_t limit[2] = {m_dwDevPartitionSt[1], room};
    for (int d = 0; d < 4; ++d) {
        uint32_t* map = m_blockMap[d];
        m_freePairs[d] = 0;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNone;
        uint64_t l = 0, p = 0;
        for (int i = 0; i < 2; ++i) {
            l = p = m_dwDevPartitionSt[i];
            uint32_t pos = 0;
            while (l < limit[i]) {
                const uint32_t first = PlacePair(d, pos, p);
                map[l] = first;
                if (l + 1 < m_dev_blocks) map[l + 1] = first == kNone ? kNone : first + 1;
                l += 2;
                p += 2;
            }
            if (m_dwDevPartitionLen[i] == 0) continue;
            uint32_t end = m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] - 1;
            // The engine programs the table partition's image blocks past its
            // length too (up to NumBlocksProgGet): none of them may lie past
            // the device either.
            if (i == 1 && NumBlocksProgGet() > end + 1) end = NumBlocksProgGet() - 1;
            if (map[end] >= bound[i]) {
                ose::dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", int(end),
                               int(m_dev_blocks), int(map[end]));
                ose::dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n",
                               int(end + 1));
                LogF("Not enough blocks in partition %d on DUT%d \n", i,
                     int(SocketNumChange(uint32_t(d) + 1)));
                m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << d), 0, 1);
            }
        }
        const uint32_t last = m_dwDevPartitionSt[1] + m_dwDevPartitionLen[1];
        if (last > m_dwDevPartitionSt[1] && map[last - 1] >= m_dev_blocks) continue;
        uint32_t pos = 0;
        while (l < m_dev_blocks) {
            const uint32_t first = PlacePair(d, pos, p);
            if (first >= m_dev_blocks) break;
            map[l] = first;
            if (l + 1 < m_dev_blocks) map[l + 1] = first + 1;
            ++m_freePairs[d];
            l += 2;
            p += 2;
        }
    }
}

int BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r) return r;
    MapBlocks();
    for (int d = 0; d < 4; ++d) {
        const BadBlkTable* list = m_bad_blk_table[d];
        uint32_t bad = 0;
        for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i) {
            const uint32_t b = list[i].bad_blk;
            if (b < m_dwDevPartitionSt[1]) continue;
            bad += 2;
            if (b % 2 == 0 && i + 1 < m_bad_blk_listed[d] && list[i + 1].bad_blk / 2 == b / 2) ++i;
        }
        m_badCount[d] = bad;
        m_goodCount[d] = m_dev_blocks - m_dwDevPartitionSt[1] - bad;
    }
    return 0;
}

void BBMgr_Skip_Partition_Table::SectorCode(uint8_t* page, uint32_t sector) const {
    if (sector >= m_mainarea_sz_bytes / kSectorMain) return;
    uint8_t message[kSectorMain + kCodedSpare];
    uint8_t* spare = page + m_mainarea_sz_bytes + kSectorSpare * sector;
    std::memcpy(message, page + kSectorMain * sector, kSectorMain);
    std::memcpy(message + kSectorMain, spare, kCodedSpare);
    Ecc_13B_BCH(message, spare + kCodedSpare, int(sizeof message));
}

void BBMgr_Skip_Partition_Table::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                             uint8_t* data[4], ImagePageInfo& info) {
    const uint32_t e = m_dwDevPartitionSt[1];
    const uint32_t half = m_pages_per_blk / 2;
    const int64_t L = 236 - 3 * int64_t(half);
    const int64_t Z = 235 - 3 * int64_t(half);
    const bool lastPair = block >= e + kTableBlocks - 2 && block < e + kTableBlocks;
    if (block < e || block >= e + kTableBlocks || (lastPair && int64_t(page / 2) >= L)) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    // The image's page, whichever window the request carries.
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    if (page >= m_pages_per_blk || offset > 0xFFFFFFFFu) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
    const uint32_t R = ((block - e) / 2) * half + page / 2;
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < 4; ++d) {
        uint8_t* buf = m_pageBuf[d];
        uint8_t* dest = buf;
        if (m_flashapi_p->ImageBufGet(uint32_t(offset), &dest, m_page_sz_bytes) != m_page_sz_bytes)
            Throw(ERR_IMAGE_SIZE, __LINE__, kFile, "Image too short for the table blocks.");
        const uint64_t record = uint64_t(m_dataStart) + 16 * uint64_t(R);
        auto recordBlock = [&](uint32_t k) {
            const uint64_t l = record + 2 * k;
            return l < m_dev_blocks ? MapAt(d, uint32_t(l)) : kNone;
        };
        if (page % 2) {
            for (uint32_t k = 0; k < 8; ++k) UpdateInfo(buf, 16 + 4 * k, recordBlock(k));
            SectorCode(buf, 0);
        } else {
            for (uint32_t k = 0; k < 24; ++k)
                UpdateInfo(buf, 12 + 4 * k, MapAt(d, kFixedListStart + 2 * k));
            for (uint32_t k = 0; k < 8; ++k) UpdateInfo(buf, 1208 + 4 * k, recordBlock(k));
            UpdateInfo(buf, 1804, MapAt(d, block / 2 * 2));
            UpdateInfo(buf, 3284, m_goodCount[d]);
            UpdateInfo(buf, 3288, m_badCount[d]);
            const bool lastRecord = lastPair && int64_t(page / 2) == Z;
            if (lastRecord) {
                UpdateInfo(buf, 2256, m_freePairs[d]);
                for (uint32_t j = 0; j < m_freePairs[d]; ++j)
                    UpdateInfo(buf, 2260 + 4 * j, MapAt(d, m_dev_blocks - m_freeBlocks + 2 * j));
                for (uint32_t s = 0; s < m_mainarea_sz_bytes / kSectorMain; ++s) SectorCode(buf, s);
            } else {
                for (uint32_t s : {0u, 2u, 3u, 6u}) SectorCode(buf, s);
            }
        }
        data[d] = buf;
    }
}

BBMGR_REGISTER_SCHEME("Skip in Partitions with Table", kFile, 0xB7,
                      BBMgr_Skip_Partition_Table::Construct)
