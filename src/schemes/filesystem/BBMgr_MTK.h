// "MTK File Trans format": up to 16 partitions given by features; the code
// partitions in front skip bad blocks from block 0; the file-system partition
// that follows is kept in regions of 256 blocks, each with a header block (its
// first good block) and up to 244 less its bad blocks data blocks, the region
// of every data block chosen by the image's pattern table. The scheme hands
// out the pages the target's device manager finds its data by: the block
// table in page 0 of block 0, the list page of partition start blocks, the
// block lists of code partitions and the region headers' bad-block counts,
// each with its spare codes made anew.
//
// Pages are built on the target's view of them: on a 16-bit bus the two bytes
// of every bus word are exchanged before the little-endian fields and codes
// are written, and exchanged back after; values read from the image (the
// pattern table) are read the same way.
#pragma once
#include <cstdio>
#include <cstring>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/MtkSpareEcc.h"
#include "include/byteorder.h"
#include "ose.h"
#include "schemes/skip/BBMgr_Qualcomm.h"

namespace mtk {
constexpr uint32_t kParts = 16;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kRegionBlocks = 256, kRegionData = 244, kHeaderBias = 12;
constexpr char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
}  // namespace mtk

class BBMgr_MTK : public BBMgr_Qualcomm {
  public:
    explicit BBMgr_MTK(BBMGR_CTOR_PARAMS, const char* file = "..\\BBMgr_MTK",
                       const char* name = "BBMgr_MTK")
        : BBMgr_Qualcomm(BBMGR_CTOR_ARGS), m_file(file), m_class(name) {
        ose::dbgprintf("%s: ctor\n", m_class);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK>(p, 0); }
    ~BBMgr_MTK() override {
        ose::dbgprintf("%s: dtor\n", m_class);
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_BlockMap[n]);
            HostMemFree(m_PageBuf[n]);
            HostMemFree(m_BadBlksInRegion[n]);
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        bool fs_found = false;
        uint32_t fs_index = 0;
        for (uint32_t i = 0; i < mtk::kParts; ++i) {
            SFValueGetPrivate(Name(i, "Start"), &m_PartStart[i], __LINE__, m_file);
            SFValueGetPrivate(Name(i, "Size"), &m_PartSize[i], __LINE__, m_file);
            SFValueGetPrivate(Name(i, "CodeFlag"), &m_PartCodeFlag[i], __LINE__, m_file);
            ReadPartitionFlags(i);
            if (m_PartStart[i] > m_dev_blocks && m_PartStart[i] != mtk::kNone)
                Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Partition Address exceeds device size.");
            if (!fs_found && m_PartCodeFlag[i] == 0) {
                fs_found = true;
                fs_index = i;
            }
        }
        // Without a file-system partition every partition in front of the
        // first absent one is a code partition.
        if (!fs_found)
            while (fs_index < mtk::kParts && m_PartStart[fs_index] != mtk::kNone) ++fs_index;
        m_Codepart_num = fs_index;
        m_FS_Valid = fs_found && m_PartStart[fs_index] != mtk::kNone;
        m_FS_Start = m_FS_Valid ? m_PartStart[fs_index] : m_dev_blocks;
        if (m_FS_Valid) {
            m_region_num = m_PartSize[fs_index] / mtk::kRegionBlocks;
            m_logical_blk_num = DataBlocksOf(fs_index);
            ose::dbgprintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
                           int(m_region_num), int(m_logical_blk_num), int(m_Codepart_num));
        }
        CheckPartitions(fs_index);
        for (int n = 0; n < 4; ++n) {
            m_BlockMap[n] = Take(m_BlockMap[n], m_dev_blocks * 4);
            m_PageBuf[n] = Take(m_PageBuf[n], m_page_sz_bytes);
            if (m_FS_Valid) m_BadBlksInRegion[n] = Take(m_BadBlksInRegion[n], m_region_num * 4);
        }
        FlashProgAPI* h = m_flashapi_p;
        for (uint32_t i = 0; i < m_Codepart_num; ++i)
            h->SectorSelSet(SECTOR_LIST_PROGRAM, m_PartStart[i], true);
        if (m_FS_Valid) {
            const uint32_t L = m_logical_blk_num, R = m_region_num;
            for (uint32_t r = 0; r < R; ++r)
                h->SectorSelSet(SECTOR_LIST_PROGRAM, m_FS_Start + L + r, true);
            const uint32_t c = m_Codepart_num - 1;
            for (uint32_t b = m_PartStart[c] + m_PartSize[c]; b < m_FS_Start; ++b) {
                ose::dbgprintf("nBlk = %d, m_FS_Start = %d\n", int(b), int(m_FS_Start));
                h->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
            }
            for (uint32_t b = m_FS_Start + L + R; b < m_dev_blocks; ++b) {
                ose::dbgprintf("nBlk = %d, m_dev_blocks = %d\n", int(b), int(m_dev_blocks));
                h->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
            }
        }
        SelectMore();
        h->SectorSelUpdate();
    }

    uint32_t NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }

    using BBMgr_Qualcomm::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int n = 0; n < 4; ++n) {
            const uint32_t p =
                logical < m_dev_blocks && m_BlockMap[n] ? m_BlockMap[n][logical] : mtk::kNone;
            if (p == mtk::kNone) {
                ose::dbgprintf("unused %d blk in %d has called\n", int(logical), n);
                phys[n] = m_dev_blocks - 1;
            } else {
                phys[n] = p;
            }
        }
    }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        if (CheckBadCounts(m_FS_Valid, m_FS_Start, m_FS_Start + mtk::kRegionBlocks * m_region_num))
            result = 1;
        if (result == 0) result = MapBlocks();
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        const uint8_t* image = data[0];
        // 0 image page, 1 block table, 2 list page, 3 block list, 4 header,
        // 5 a code-area page of the derived class
        int kind = 0;
        uint32_t part = 0, first = 0, count = 0, region = 0;
        if (block == 0 && page == 0) {
            kind = 1;
        } else if (block < m_FS_Start) {
            if (CodePageWanted(block, page)) {
                kind = 5;
            } else if (ListPageAt(block, page)) {
                kind = 2;
            } else {
                for (uint32_t i = 0; i < m_Codepart_num; ++i)
                    if (m_PartStart[i] == block && m_PartMFlag[i] == 1 && m_PartCodeFlag[i] == 1) {
                        const uint32_t e = m_mainarea_sz_bytes / 4;
                        first = page * e;
                        if (first <= m_PartSize[i]) {
                            kind = 3;
                            part = i;
                            count = m_PartSize[i] - first < e ? m_PartSize[i] - first : e;
                        }
                        break;
                    }
            }
        } else if (m_FS_Valid && page == 0 && block >= m_FS_Start + m_logical_blk_num &&
                   block < m_FS_Start + m_logical_blk_num + m_region_num) {
            kind = 4;
            region = block - (m_FS_Start + m_logical_blk_num);
        }
        if (kind == 0) return;
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) {
            uint8_t* p = m_PageBuf[n];
            std::memcpy(p, image, m_page_sz_bytes);
            Exchange(p);
            uint8_t* spare = p + m_mainarea_sz_bytes;
            bool header = false;
            uint32_t value = 0;
            if (kind == 1) {
                for (uint32_t g = 0; g < 8; ++g)
                    for (uint32_t j = 1; j <= 6; ++j)
                        put_le16(p + 50 + 64 * g + 2 * (j - 1),
                                 uint16_t(j < m_PartSize[0] ? Map(n, j) : 0));
            } else if (kind == 2) {
                ListPage(n, p, 1, m_Codepart_num - 1, false);
            } else if (kind == 5) {
                if (!CodePage(n, block, page, p)) {
                    Exchange(p);
                    data[n] = p;
                    continue;
                }
            } else if (kind == 3) {
                for (uint32_t m = 0; m < count; ++m)
                    put_le32(p + 4 * m, Map(n, m_PartStart[part] + 1 + first + m));
            } else {
                value = m_BadBlksInRegion[n][region] + mtk::kHeaderBias;
                ose::dbgprintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", n, int(region),
                               int(m_BadBlksInRegion[n][region]), int(value));
                put_le32(p + 64, value);
                put_le32(p + 320, value);
                header = true;
            }
            WriteSpare(p, spare, header, value);
            Exchange(p);
            data[n] = p;
        }
    }

  protected:
    // Selection edits of a derived layout, committed with the others.
    virtual void SelectMore() {}
    // The per-partition features after Start, Size and CodeFlag.
    virtual void ReadPartitionFlags(uint32_t i) {
        SFValueGetPrivate(Name(i, "MFlag"), &m_PartMFlag[i], __LINE__, m_file);
    }
    // The FS data blocks the image holds, from the FS partition's features.
    virtual uint32_t DataBlocksOf(uint32_t fs) const { return m_PartMFlag[fs]; }
    virtual void WriteSpare(uint8_t* p, uint8_t* spare, bool header, uint32_t value) {
        SetSpareAreaValues(Geometry(), p, spare, header, int(value));
    }
    // The code area of DUT n: skipped from block 0. A class that refuses the
    // socket sets refused and answers 1 when the host said stop.
    virtual int MapCodeArea(int n, bool& refused) {
        refused = false;
        for (uint32_t u = 0; u < m_FS_Start; ++u) {
            const uint32_t p = SkipBlockGet(n, u, 0);
            if (p < m_dev_blocks) m_BlockMap[n][u] = p;
        }
        return 0;
    }
    // A page of the code area this class builds itself (false: the list page
    // and block lists as below).
    // CodePage builds the fields of such a page on the target's view and
    // answers whether its spare is made anew.
    virtual bool CodePageWanted(uint32_t, uint32_t) const { return false; }
    virtual bool CodePage(int, uint32_t, uint32_t, uint8_t*) { return false; }
    // The list page of partition start blocks: the last page of partition
    // 2's start block.
    virtual bool ListPageAt(uint32_t block, uint32_t page) const {
        return m_Codepart_num > 1 && block == m_PartStart[1] && page == m_pages_per_blk - 1;
    }
    // Records of partitions first .. first + 9 from main byte 0: the
    // partition's physical start block at 8 (0 past the code partitions) and
    // its tag at 12; the count at 160 (16 or 32 bits).
    void ListPage(int n, uint8_t* p, uint32_t first, uint32_t count, bool wide) {
        for (uint32_t j = first; j < first + 10; ++j) {
            uint8_t* rec = p + 16 * (j - first);
            put_le32(rec + 8, j < m_Codepart_num ? Map(n, m_PartStart[j]) : 0);
            if (m_PartMFlag[j] == 1) std::memcpy(rec + 12, "ENFB", 4);
            if (m_PartMFlag[j] == 2 && m_resb_tags) std::memcpy(rec + 12, "RESB", 4);
        }
        if (wide) {
            put_le32(p + 160, count);
        } else {
            put_le16(p + 160, uint16_t(count));
        }
    }

    // Each socket's listed bad blocks against the scheme's maximum and, with
    // fs_check, those of physical blocks lo .. hi - 1 against the file
    // system's slack; 1 when a refused socket's host said stop.
    int CheckBadCounts(bool fs_check, uint32_t lo, uint32_t hi) {
        int result = 0;
        char line[120];
        for (int n = 0; n < 4; ++n) {
            const int s = int(SocketNumChange(uint32_t(n) + 1));
            const uint32_t c = m_bad_blk_found[n];
            if (c > m_blk_bad_max) {
                std::snprintf(line, sizeof line,
                              "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                              int(c), s, int(m_blk_bad_max));
                if (RefuseSocket(n, line)) result = 1;
            } else if (fs_check) {
                const uint32_t f = BadIn(n, lo, hi);
                const uint32_t a = FsSlack();
                if (f > a) {
                    std::snprintf(line, sizeof line,
                                  "Found too many bad blocks in FS area: %d, on DUT%d, max allowed "
                                  "is %d \n",
                                  int(f), s, int(a));
                    if (RefuseSocket(n, line)) result = 1;
                }
            }
        }
        return result;
    }

    // What the target's tables say of logical block l on DUT n.
    virtual uint32_t Value(int n, uint32_t logical) const { return Map(n, logical); }

    // Partitions f .. e - 1 of DUT n take the good blocks from the first after
    // their predecessor's: its first block + its reservation (max[j - 1]), or
    // the block after its last without one. A reservation too small for its
    // partition would hand the next partition's blocks out twice: the socket
    // is refused instead (refused set; 1 when its host said stop).
    int PlaceReserved(int n, uint32_t f, uint32_t e, const uint32_t* max, bool& refused) {
        uint32_t* map = m_BlockMap[n];
        for (uint32_t j = f; j < e; ++j) {
            const uint32_t prev = j - 1;
            const uint32_t prev_first = map[m_PartStart[prev]];
            const uint32_t prev_last =
                map[m_PartStart[prev] + (m_PartSize[prev] ? m_PartSize[prev] - 1 : 0)];
            if (prev_first == mtk::kNone || prev_last == mtk::kNone)
                return RefuseReserved(n, prev, refused);
            uint32_t p = max[prev] ? prev_first + max[prev] : prev_last + 1;
            if (max[prev] && prev_last >= p) return RefuseReserved(n, prev, refused);
            for (uint32_t l = m_PartStart[j]; l < m_PartStart[j] + m_PartSize[j]; ++l, ++p) {
                while (p < m_dev_blocks && IsListedBad(n, p)) ++p;
                if (p >= m_dev_blocks) return RefuseReserved(n, j, refused);
                map[l] = p;
            }
        }
        if (e > f && max[e - 1]) {
            const uint32_t last = e - 1;
            if (map[m_PartStart[last] + (m_PartSize[last] ? m_PartSize[last] - 1 : 0)] >=
                map[m_PartStart[last]] + max[last])
                return RefuseReserved(n, last, refused);
        }
        return 0;
    }

    int RefuseReserved(int n, uint32_t part, bool& refused) {
        char line[96];
        std::snprintf(line, sizeof line, "Partition %u runs past its reserved blocks on DUT%d \n",
                      unsigned(part + m_first_part), int(SocketNumChange(uint32_t(n) + 1)));
        refused = true;
        return RefuseSocket(n, line);
    }

    // The FOTA space page: the count w at 4, from 8 fourteen records of
    // partitions a .. a + 13 (first block, last block, end of its reservation;
    // zero from u on), the 16 bytes gap in front of the eleventh, zero up to
    // 268 and there the sum of the 67 words in front.
    void SpacePage(int n, uint8_t* p, uint32_t a, uint32_t u, uint32_t w, const uint32_t* max,
                   const uint8_t (&gap)[16]) {
        put_le32(p + 4, w);
        for (uint32_t j = a; j < a + 14; ++j) {
            uint8_t* rec = p + 8 + 12 * (j - a) + (j >= a + 10 ? 16 : 0);
            uint32_t first = 0, last = 0, end = 0;
            if (j < u) {
                first = Value(n, m_PartStart[j]);
                last = Value(n, m_PartStart[j] + (m_PartSize[j] ? m_PartSize[j] - 1 : 0));
                end = max[j] ? first + max[j] - 1 : last;
            }
            put_le32(rec, first);
            put_le32(rec + 4, last);
            put_le32(rec + 8, end);
        }
        std::memcpy(p + 128, gap, 16);
        std::memset(p + 192, 0, 76);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 67; ++i) sum += le32(p + 4 * i);
        put_le32(p + 268, sum);
    }

    const char* Name(uint32_t i, const char* what) {
        std::snprintf(m_name, sizeof m_name, "MTK Partition %u %s", unsigned(i + m_first_part),
                      what);
        return m_name;
    }

    [[noreturn]] void Refuse(uint32_t i, const char* what, uint16_t line) {
        ThrowF(ERR_ALG_GENERAL, line, m_file, "Parameter out of range: %s", Name(i, what));
    }

    // Every block a table, a selection or a page below names stays inside the
    // device: code partitions exist, lie below the file system and end before
    // it; the regions lie on the device, their data blocks fit their capacity
    // and the header and pattern-table blocks follow them in the image.
    void CheckPartitions(uint32_t fs) {
        if (m_Codepart_num == 0) Refuse(0, "CodeFlag", __LINE__);
        for (uint32_t i = 0; i < m_Codepart_num; ++i) {
            if (m_PartStart[i] == mtk::kNone) Refuse(i, "Start", __LINE__);
            if (m_PartStart[i] >= m_FS_Start || m_PartSize[i] > m_FS_Start - m_PartStart[i])
                Refuse(i, "Size", __LINE__);
        }
        if (!m_FS_Valid) return;
        const uint64_t regions_end =
            uint64_t(m_FS_Start) + uint64_t(mtk::kRegionBlocks) * m_region_num;
        if (m_region_num == 0 || regions_end > m_dev_blocks) Refuse(fs, "Size", __LINE__);
        if (m_logical_blk_num > mtk::kRegionData * m_region_num) Refuse(fs, "MFlag", __LINE__);
        const uint64_t table = uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num;
        if (table >= m_image_blocks) Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
    }

    template <class T>
    T* Take(T* p, uint32_t bytes) {
        if (!p) p = static_cast<T*>(HostMemAlloc(bytes == 0 ? 4 : bytes));
        if (!p) Throw(ERR_NO_MEMORY, __LINE__, m_file);
        std::memset(p, 0xFF, bytes);
        return p;
    }

    MtkSpareGeometry Geometry() const {
        // A 2048-byte main area is a large page on either bus width, all four
        // sectors coded; the checksum takes the last two spare bytes.
        return {m_mainarea_sz_bytes,
                m_spare_sz_bytes,
                m_spare_sz_bytes,
                m_mainarea_sz_bytes == 2048,
                2,
                true};
    }

    void Exchange(uint8_t* p) const {
        if (m_dev_word_size != 2) return;
        for (uint32_t i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(p[i], p[i + 1]);
    }

    uint32_t Map(int n, uint32_t logical) const {
        if (logical >= m_dev_blocks) return 0;
        const uint32_t p = m_BlockMap[n][logical];
        return p == mtk::kNone ? m_dev_blocks - 1 : p;
    }

    uint32_t FsSlack() const { return mtk::kRegionData * m_region_num - m_logical_blk_num; }

    uint32_t BadIn(int n, uint32_t lo, uint32_t hi) const {
        uint32_t k = 0;
        for (uint32_t i = 0; i < m_bad_blk_listed[n]; ++i)
            if (m_bad_blk_table[n][i].bad_blk >= lo && m_bad_blk_table[n][i].bad_blk < hi) ++k;
        return k;
    }

    // The pattern value of FS data block k, as the target reads it.
    virtual uint32_t Pattern(uint32_t k) {
        const uint64_t bpb = uint64_t(m_page_sz_bytes) * m_pages_per_blk;
        const uint64_t off =
            bpb * (uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num) + 4ull * k;
        uint8_t v[4];
        uint8_t* p = v;
        if (off + 4 > 0xFFFFFFFFull || m_flashapi_p->ImageBufGet(uint32_t(off), &p, 4) != 4)
            Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        if (m_dev_word_size == 2) std::swap(v[0], v[1]), std::swap(v[2], v[3]);
        return le32(v);
    }

    // The file system's regions on DUT n: logical data blocks from fs_l,
    // regions of 256 physical blocks from fs_p, each headed by its first good
    // block (the headers at logical fs_l + L + r), each data block in the
    // region its pattern value falls into. 1 when a refused socket's host said
    // stop.
    int MapRegions(int n, uint32_t fs_l, uint32_t fs_p) {
        const uint32_t R = m_region_num, L = m_logical_blk_num;
        uint32_t* map = m_BlockMap[n];
        const int s = int(SocketNumChange(uint32_t(n) + 1));
        char line[120];
        uint32_t* bad = m_BadBlksInRegion[n];
        uint32_t avail = 0;
        std::vector<uint32_t> cap(R), end(R), used(R, 0);
        for (uint32_t r = 0; r < R; ++r) {
            const uint32_t rs = fs_p + mtk::kRegionBlocks * r;
            bad[r] = BadIn(n, rs, rs + mtk::kRegionBlocks);
            ose::dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", n, int(r), int(bad[r]));
            cap[r] = bad[r] < mtk::kRegionData ? mtk::kRegionData - bad[r] : 0;
            avail += cap[r];
            end[r] = avail;
            const uint32_t header = SkipBlockGet(n, rs, rs);
            map[fs_l + L + r] = header;
            ose::dbgprintf("Make Pattern blk %d ==> %d\n", int(fs_l + L + r), int(header));
        }
        for (uint32_t k = 0; k < L; ++k) {
            const uint32_t v = Pattern(k);
            if (v >= mtk::kRegionData * R) Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
            uint32_t t = 0;
            while (t < R && end[t] <= v) ++t;
            // Each region counts its own data blocks, so a value that
            // goes back to an earlier region takes a block of its own.
            if (t == R || used[t] == cap[t]) {
                std::snprintf(line, sizeof line,
                              "Found too many bad blocks in FS area: %d, on DUT%d, max allowed "
                              "is %d \n",
                              int(BadIn(n, fs_p, fs_p + mtk::kRegionBlocks * R)), s,
                              int(FsSlack()));
                return RefuseSocket(n, line);
            }
            const uint32_t rs = fs_p + mtk::kRegionBlocks * t;
            map[fs_l + k] = SkipBlockGet(n, rs + ++used[t], rs);
        }
        return 0;
    }

    int MapBlocks() {
        int result = 0;
        char line[120];
        for (int n = 0; n < 4; ++n) {
            uint32_t* map = m_BlockMap[n];
            std::memset(map, 0xFF, m_dev_blocks * 4);
            bool code_refused = false;
            if (MapCodeArea(n, code_refused)) result = 1;
            if (code_refused || !m_FS_Valid) continue;
            const int s = int(SocketNumChange(uint32_t(n) + 1));
            // The last code block must not run into the file system's first
            // region.
            const uint32_t c = m_Codepart_num - 1;
            const uint32_t last =
                m_PartSize[c] ? m_PartStart[c] + m_PartSize[c] - 1 : m_PartStart[c];
            const uint32_t lc = map[last];
            if (lc >= m_FS_Start) {
                std::snprintf(line, sizeof line,
                              "FS Image start after %d, on DUT%d, currently %d \n", int(m_FS_Start),
                              s, int(lc));
                if (RefuseSocket(n, line)) result = 1;
                continue;
            }
            if (MapRegions(n, m_FS_Start, m_FS_Start)) result = 1;
        }
        return result;
    }

    uint32_t m_PartStart[mtk::kParts] = {}, m_PartSize[mtk::kParts] = {},
             m_PartCodeFlag[mtk::kParts] = {}, m_PartMFlag[mtk::kParts] = {};
    uint32_t* m_BlockMap[4] = {};
    uint8_t* m_PageBuf[4] = {};
    uint32_t m_Codepart_num = 0, m_FS_Start = 0, m_region_num = 0, m_logical_blk_num = 0;
    uint8_t m_FS_Valid = 0;
    uint32_t* m_BadBlksInRegion[4] = {};
    char m_name[48] = {};
    const char* m_file;
    const char* m_class;
    bool m_resb_tags = false;   // a flag of 2 tags a list record RESB
    uint32_t m_first_part = 1;  // the number the features give the first partition
};
