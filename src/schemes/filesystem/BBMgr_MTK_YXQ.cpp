// "MTK YXQ/JX4/PD7 Style": the MTK layout with partitions numbered from 0,
// the first one mapped to physical block 0, three code-area formats (bits 0-1
// of "Feature set") and two generations of the target's device manager. FMD 4
// keeps the file system in regions of 256 physical blocks chosen by a pattern
// table; FMD 5 (0x500) images carry their own placement: a map table of
// physical blocks for the code partitions and, per file-system region, a
// descriptor with a block list whose reserved entries replace bad data
// blocks; each replacement is patched into the region's mapping table.
//
// Whatever the image or the features say is checked against the device, the
// image and this scheme's tables before any selection is made; a socket whose
// blocks cannot all be placed, each on a good block of its own, is refused.
#include <algorithm>

#include "BBMgr_MTK.h"

namespace {
const char* const kFile = "..\\BBMgr_MTK_YXQ";
constexpr uint32_t kFmd5 = 0x500;
constexpr uint32_t kExHeader = 128;
constexpr uint32_t kDescriptor = 48;
constexpr uint32_t kMaxGroups = 8;  // one 16-bit entry each in the table's last 16 bytes
constexpr uint32_t kUImage = 0x10, kFsPart = 0x04, kListStart = 0x08, kPage1 = 0x20;

// One FMD 5 region as its descriptor gives it.
struct Region {
    uint32_t first;  // logical block of the descriptor
    uint32_t w0, groups, entries, data, rvd_start, table_size;
    uint32_t Table() const { return first + w0; }
};

struct RemapRec {
    uint32_t region, index, group, next, slot;
};
}  // namespace

class BBMgr_MTK_YXQ : public BBMgr_MTK {
  public:
    explicit BBMgr_MTK_YXQ(BBMGR_CTOR_PARAMS) : BBMgr_MTK(BBMGR_CTOR_ARGS, kFile, "BBMgr_MTK_YXQ") {
        m_first_part = 0;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_MTK_YXQ>(p, 0);
    }
    ~BBMgr_MTK_YXQ() override {
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_dwBlockIndex[n]);
            HostMemFree(m_RemapRec[n]);
            HostMemFree(m_ExHeaderBuf[n]);
        }
        HostMemFree(m_pattern_data);
        HostMemFree(m_regions);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        ose::dbgprintf("BBMgr_MTK_YXQ: Initialize\n");
        const uint32_t fs_start = ReadFormatFeatures();
        ReadPartitionFeatures(fs_start);
        CheckLayout();
        for (int n = 0; n < 4; ++n) {
            m_BlockMap[n] = Take(m_BlockMap[n], m_dev_blocks * 4);
            m_PageBuf[n] = Take(m_PageBuf[n], m_page_sz_bytes);
            if (Fmd5()) m_dwBlockIndex[n] = Take(m_dwBlockIndex[n], m_dev_blocks * 4);
        }
        FlashProgAPI* h = m_flashapi_p;
        for (uint32_t b = 0; b < m_PartStart[0]; ++b) {
            ose::dbgprintf("header_blk = %d does not programmed\n", int(b));
            h->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        }
        h->SectorSelUpdate();
        if (m_FS_Valid) SelectFileSystem();
        for (uint32_t i = 0; i < m_Codepart_num; ++i) {
            h->SectorSelSet(SECTOR_LIST_PROGRAM, m_PartStart[i], true);
            const uint32_t next = i + 1 < m_Codepart_num ? m_PartStart[i + 1] : m_FS_Start_L;
            for (uint32_t b = m_PartStart[i] + m_PartSize[i]; b < next; ++b)
                h->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
            h->SectorSelUpdate();
        }
        if (m_F == 1)
            for (int n = 0; n < 4; ++n) {
                m_ExHeaderBuf[n] = Take(m_ExHeaderBuf[n], kExHeader);
                std::memset(m_ExHeaderBuf[n], 0, kExHeader);
            }
        ose::dbgprintf("end of BBMgr_MTK_YXQ: Initialize\n");
    }

    int BadBlocksReadNotify() override {
        ose::dbgprintf("BBMgr_MTK_YXQ: BadBlocksReadNotify\n");
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        // Under FMD 5 the regions are the image's, not 256-block ranges: the
        // placement itself refuses a socket whose reserved blocks run out.
        const bool fs_check = m_FS_Valid && m_F != 1 && !Fmd5();
        if (CheckBadCounts(fs_check, m_FS_Start_P, m_FS_Start_P + m_FS_Num_P)) result = 1;
        if (result != 0) return result;
        result = Fmd5() ? FMD5MapBlocks() : FMD4MapBlocks();
        if (result == 0 && SharedBlocks()) result = 1;
        if (result == 0 && m_F == 1) MakeExHeaderPage();
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        const uint8_t* image = data[0];
        const Kind k = KindOf(block, page);
        if (k.what == NONE) return;
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) {
            uint8_t* p = m_PageBuf[n];
            std::memcpy(p, k.what == HEADER ? m_pattern_data : image, m_page_sz_bytes);
            Exchange(p);
            if (Build(n, k, page, p)) {
                uint32_t value = 0;
                if (k.what == HEADER) value = le32(p + 64);
                WriteSpare(p, p + m_mainarea_sz_bytes, k.what == HEADER || k.what == TABLE, value);
            }
            Exchange(p);
            data[n] = p;
        }
    }

  protected:
    enum What { NONE, BOOT, LIST, LIST_HEADER, SPACE, BLOCK_LIST, EX_HEADER, HEADER, TABLE };
    struct Kind {
        What what = NONE;
        uint32_t part = 0, first = 0, count = 0, index = 0;
    };

    bool Fmd5() const { return m_FMD_Version == kFmd5; }

    uint32_t Value(int n, uint32_t logical) const override {
        if (!Fmd5()) return Map(n, logical);
        if (logical >= m_dev_blocks) return 0;
        return m_dwBlockIndex[n][logical];
    }

    void WriteSpare(uint8_t* p, uint8_t* spare, bool header, uint32_t value) override {
        MtkSpareGeometry g = Geometry();
        g.header_sectors = 4;
        g.header_value = !Fmd5();
        if (m_ECC_Version == 2) {
            SetSpareAreaValues_Ver2(g, p, spare, header, 0);
        } else {
            SetSpareAreaValues(g, p, spare, header, int(value));
        }
    }

    uint32_t Pattern(uint32_t k) override {
        return ImageWord(uint64_t(m_MapTableOffset) + 4 + 4ull * k);
    }

  private:
    void Feature(const char* name, uint32_t* value) { m_flashapi_p->SFValueGet(name, value); }

    // The format features and the ex-header or file-system start they name;
    // the file-system start feature (mtk::kNone when there is none).
    uint32_t ReadFormatFeatures() {
        Feature("FMD Version", &m_FMD_Version);
        Feature("ECC Version", &m_ECC_Version);
        Feature("Feature set", &m_Feature);
        Feature("Map Table Offset", &m_MapTableOffset);
        ose::dbgprintf("m_Feature = 0x%4X\n", unsigned(m_Feature));
        ose::dbgprintf("FMD Version = 0x%4X\n", unsigned(m_FMD_Version));
        m_F = m_Feature & 3;
        // Format 0 maps no code block at all: every page would go to the
        // device's last block.
        if (m_F == 0) OutOfRange("Feature set", __LINE__);
        uint32_t fs_start = mtk::kNone;
        if (m_F == 1) {
            uint32_t ex = 0;
            Feature("Ex-Header Block", &ex);
            Feature("Ex-Header Addr", &m_ex_addr);
            m_ex_header0 = ex & 0xFFFF;
            m_ex_header1 = ex >> 16;
        } else {
            Feature("FielSystem Start Block", &fs_start);
        }
        return fs_start;
    }

    // The partitions' features, the code partitions among them and where
    // the file system starts.
    void ReadPartitionFeatures(uint32_t fs_start) {
        uint32_t parts = 0;
        Feature("Max Partitions", &parts);
        if (parts == 0)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Image Error: Number of Partitions set to 0.");
        if (parts > mtk::kParts) OutOfRange("Max Partitions", __LINE__);
        m_parts = parts;
        m_Codepart_num = parts;
        bool fs_part = false;
        for (uint32_t i = 0; i < parts; ++i) {
            Feature(Name(i, "Start"), &m_PartStart[i]);
            Feature(Name(i, "Size"), &m_PartSize[i]);
            Feature(Name(i, "Attribute"), &m_Attr[i]);
            Feature(Name(i, "Max Blks"), &m_MaxBlks[i]);
            if (m_PartStart[i] > m_dev_blocks && m_PartStart[i] != mtk::kNone)
                Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Partition Address exceeds device size.");
            if (m_F == 1 && !fs_part && (m_Attr[i] & kFsPart)) {
                fs_part = true;
                m_Codepart_num = i;
            }
        }
        if (m_F == 1) {
            m_FS_Valid = fs_part;
            m_FS_Start_L = fs_part ? m_PartStart[m_Codepart_num] : m_dev_blocks;
        } else {
            m_FS_Valid = fs_start != mtk::kNone;
            m_FS_Start_L = m_FS_Valid ? fs_start : m_dev_blocks;
            if (m_FS_Valid) {
                Feature("FielSystem Start Physical Block", &m_FS_Start_P);
                Feature("FileSystem Physical number of Blocks", &m_FS_Num_P);
            }
        }
        m_FS_Start = m_FS_Start_L;
    }

    // The file system's blocks in the program list and its per-socket records.
    void SelectFileSystem() {
        FlashProgAPI* h = m_flashapi_p;
        if (Fmd5()) {
            MakeFSData();
        } else {
            for (uint32_t r = 0; r < m_region_num; ++r)
                h->SectorSelSet(SECTOR_LIST_PROGRAM, m_FS_Start_L + m_logical_blk_num + r, true);
            h->SectorSelUpdate();
            for (uint32_t b = m_FS_Start_L + m_logical_blk_num + m_region_num; b < m_dev_blocks;
                 ++b)
                h->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
            h->SectorSelUpdate();
        }
        for (int n = 0; n < 4; ++n) {
            if (Fmd5()) {
                m_RemapRec[n] = Take(m_RemapRec[n], RemapCapacity() * uint32_t(sizeof(RemapRec)));
            } else {
                m_BadBlksInRegion[n] = Take(m_BadBlksInRegion[n], m_region_num * 4);
            }
        }
    }

    [[noreturn]] void OutOfRange(const char* name, uint16_t line) {
        ThrowF(ERR_ALG_GENERAL, line, m_file, "Parameter out of range: %s", name);
    }

    uint64_t Bpb() const { return uint64_t(m_page_sz_bytes) * m_pages_per_blk; }

    // A little-endian 32-bit value of the image as the target reads it (on a
    // 16-bit bus the bytes of each bus word exchanged); past the image: 41.
    uint32_t ImageWord(uint64_t off) {
        uint8_t v[4];
        uint8_t* p = v;
        if (off + 4 > 0xFFFFFFFFull || m_flashapi_p->ImageBufGet(uint32_t(off), &p, 4) != 4)
            Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        if (p != v) std::memcpy(v, p, 4);
        if (m_dev_word_size == 2) std::swap(v[0], v[1]), std::swap(v[2], v[3]);
        return le32(v);
    }

    // A value at a main-area byte address of the image (spare areas not
    // counted).
    uint32_t MainWord(uint64_t a) {
        return ImageWord(a + (a / m_mainarea_sz_bytes) * m_spare_sz_bytes);
    }
    // Map-table entry i, behind the table's count.
    uint32_t GetBlkDataInFile(uint32_t i) {
        return MainWord(uint64_t(m_MapTableOffset) + 4 + 4ull * i);
    }
    // Entries up to the end of the image.
    uint64_t MapTableEntries() const {
        const uint64_t main = uint64_t(m_image_blocks) * m_pages_per_blk * m_mainarea_sz_bytes;
        const uint64_t first = uint64_t(m_MapTableOffset) + 4;
        return main > first ? (main - first) / 4 : 0;
    }

    uint32_t RemapCapacity() const { return m_blk_bad_max + 1; }

    bool UImageLast() const { return m_Codepart_num > 0 && (m_Attr[m_Codepart_num - 1] & kUImage); }

    // Every setting and image count a table, a selection or a page below
    // relies on, before anything is selected.
    void CheckLayout() {
        const uint32_t c = m_Codepart_num;
        // The list and FOTA pages count partitions from 1 (format 3), 2 or 3.
        const uint32_t need = m_F == 3 ? 1 : m_F == 2 ? 2 : UImageLast() ? 4 : 3;
        if (c < need) OutOfRange(Name(0, m_F == 1 ? "Attribute" : "Start"), __LINE__);
        uint32_t end = 0;
        for (uint32_t i = 0; i < c; ++i) {
            if (m_PartStart[i] == mtk::kNone || m_PartStart[i] < end)
                OutOfRange(Name(i, "Start"), __LINE__);
            if (m_PartSize[i] == 0 || m_PartSize[i] > m_FS_Start_L - m_PartStart[i] ||
                m_PartStart[i] >= m_FS_Start_L)
                OutOfRange(Name(i, "Size"), __LINE__);
            end = m_PartStart[i] + m_PartSize[i];
            if (m_F == 1 && i + 1 < c && (m_Attr[i] & kUImage))
                Throw(ERR_ALG_GENERAL, __LINE__, m_file, "U-Image is not the last code image");
        }
        if (m_F == 1) {
            if (m_ex_header0 >= m_FS_Start_L) OutOfRange("Ex-Header Block", __LINE__);
            if (m_ex_header1 >= m_FS_Start_L) OutOfRange("Ex-Header Block", __LINE__);
            const uint32_t mb = m_mainarea_sz_bytes;
            // The ex-header is read from its page and the next.
            if (m_ex_addr / mb + 1 >= m_pages_per_blk) OutOfRange("Ex-Header Addr", __LINE__);
            if (m_ex_header0 >= m_image_blocks) Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        }
        if (!m_FS_Valid) return;
        if (m_FS_Start_L >= m_dev_blocks || m_FS_Start_L < end)
            OutOfRange(m_F == 1 ? Name(c, "Start") : "FielSystem Start Block", __LINE__);
        if (Fmd5()) {
            if (m_F != 1) {
                m_logical_blk_num = MainWord(m_MapTableOffset);
                if (m_logical_blk_num == 0 ||
                    uint64_t(m_FS_Start_L) + m_logical_blk_num > m_image_blocks)
                    Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
            }
            for (uint32_t i = c; i < m_parts && m_F == 1; ++i)
                if (m_PartStart[i] != mtk::kNone &&
                    (m_PartSize[i] == 0 ||
                     uint64_t(m_PartStart[i]) + m_PartSize[i] > m_image_blocks))
                    OutOfRange(Name(i, "Size"), __LINE__);
            ReadRegions();
            return;
        }
        if (m_F == 1) return;  // refused per socket at power up
        m_region_num = m_FS_Num_P / mtk::kRegionBlocks;
        if (m_region_num == 0 || uint64_t(m_FS_Start_P) + uint64_t(m_FS_Num_P) > m_dev_blocks ||
            uint64_t(m_FS_Start_P) + uint64_t(mtk::kRegionBlocks) * m_region_num > m_dev_blocks)
            OutOfRange("FileSystem Physical number of Blocks", __LINE__);
        if (m_MapTableOffset < m_page_sz_bytes) OutOfRange("Map Table Offset", __LINE__);
        m_logical_blk_num = ImageWord(m_MapTableOffset);
        if (m_logical_blk_num > mtk::kRegionData * m_region_num ||
            uint64_t(m_FS_Start_L) + m_logical_blk_num + m_region_num > m_dev_blocks)
            Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        if (m_logical_blk_num) Pattern(m_logical_blk_num - 1);  // the table lies in the image
        m_pattern_data = static_cast<uint8_t*>(HostMemAlloc(m_page_sz_bytes));
        if (!m_pattern_data) Throw(ERR_NO_MEMORY, __LINE__, m_file);
        uint8_t* p = m_pattern_data;
        const uint32_t from = m_MapTableOffset - m_page_sz_bytes;
        if (m_flashapi_p->ImageBufGet(from, &p, m_page_sz_bytes) != m_page_sz_bytes)
            Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        if (p != m_pattern_data) std::memcpy(m_pattern_data, p, m_page_sz_bytes);
        ose::dbgprintf("Make m_pattern_data : %4X\n", unsigned(from));
    }

    // ---- FMD 4 ----------------------------------------------------------
    uint32_t Shift(int n, uint32_t logical, uint32_t k) const {
        return SkipBlockGet(n, logical - m_PartStart[0] + k, 0);
    }

    int FMD4MapBlocks() {
        ose::dbgprintf("BBMgr_MTK_YXQ: FMD4MapBlocks\n");
        int result = 0;
        char line[120];
        for (int n = 0; n < 4; ++n) {
            uint32_t* map = m_BlockMap[n];
            std::memset(map, 0xFF, m_dev_blocks * 4);
            const uint32_t c = m_Codepart_num, s0 = m_PartStart[0];
            uint32_t f = c, limit = m_FS_Start_L, p3 = m_FS_Start_L;
            if (m_F != 3) {
                for (f = m_F == 1 ? 4 : 2; f < c && m_MaxBlks[f] == 0; ++f) {
                }
                if (f > c) f = c;
                limit = f < c ? m_PartStart[f] : m_FS_Start_L;
                if (m_F == 1 && c > 3) p3 = std::min(m_PartStart[3], limit);
            }
            if (m_F == 1 && c <= 3) p3 = limit;
            bool refused = false;
            for (uint32_t l = s0; l < limit; ++l) {
                const uint32_t p = Shift(n, l, l < p3 ? 0 : 5);
                if (p < m_dev_blocks) map[l] = p;
            }
            // Gaps may run past the device; a partition's blocks may not.
            for (uint32_t i = 0; i < f && !refused; ++i)
                if (map[m_PartStart[i] + m_PartSize[i] - 1] == mtk::kNone &&
                    RefuseReserved(n, i, refused))
                    result = 1;
            if (!refused && PlaceReserved(n, f, c, m_MaxBlks, refused)) result = 1;
            if (refused || !m_FS_Valid) continue;
            // Format 1 reads no physical start for a file system: the check
            // below has nothing to compare.
            if (m_F == 1) {
                for (int m = n; m < 4; ++m)
                    if (RefuseSocket(m, "Format 3 does not use FMD4x \n")) result = 1;
                break;
            }
            const int s = int(SocketNumChange(uint32_t(n) + 1));
            uint32_t lc = 0;
            for (uint32_t l = s0; l < m_FS_Start_L; ++l)
                if (map[l] != mtk::kNone) lc = std::max(lc, map[l]);
            if (m_FS_Start_P <= lc) {
                std::snprintf(line, sizeof line,
                              "FS Image start after %d, on DUT%d, currently %d \n",
                              int(m_FS_Start_P), s, int(lc));
                if (RefuseSocket(n, line)) result = 1;
                continue;
            }
            if (MapRegions(n, m_FS_Start_L, m_FS_Start_P)) result = 1;
        }
        return result;
    }

    // ---- FMD 5 ----------------------------------------------------------
    struct Disk {
        uint32_t start, size;
    };
    uint32_t Disks(Disk* d) const {
        if (m_F != 1) {
            d[0] = {m_FS_Start_L, m_logical_blk_num};
            return 1;
        }
        uint32_t k = 0;
        for (uint32_t i = m_Codepart_num; i < m_parts; ++i)
            if (m_PartStart[i] != mtk::kNone) d[k++] = {m_PartStart[i], m_PartSize[i]};
        return k;
    }

    Region Descriptor(uint32_t first) {
        Region r{};
        r.first = first;
        const uint64_t at = Bpb() * first;
        r.w0 = ImageWord(at);
        r.groups = ImageWord(at + 4);
        r.entries = ImageWord(at + 8);
        r.data = ImageWord(at + 12);
        r.rvd_start = ImageWord(at + 20);
        r.table_size = ImageWord(at + 28);
        return r;
    }

    uint32_t Entry(const Region& r, uint32_t k) {
        return ImageWord(Bpb() * r.first + kDescriptor + 4ull * k);
    }

    // A descriptor this scheme can follow: its blocks lie in its disk, its
    // list in the blocks in front of the mapping table, its groups fit the
    // table's last 16 bytes, which lie in one page behind the data entries,
    // and every entry names a block of the device in one of its groups.
    void CheckRegion(const Region& r, uint64_t room) {
        const uint32_t mb = m_mainarea_sz_bytes;
        const uint64_t t = r.table_size;
        const bool ok =
            r.w0 > 0 && uint64_t(r.w0) + r.data + 1 <= room && r.groups > 0 &&
            r.groups <= kMaxGroups && r.data <= r.rvd_start && r.rvd_start <= r.entries &&
            kDescriptor + 4ull * r.entries <= Bpb() * r.w0 && t >= 16 && 2ull * r.data <= t - 16 &&
            t <= uint64_t(mb) * m_pages_per_blk && (t - 16) % mb <= mb - 16 && t % 2 == 0;
        if (!ok) Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        for (uint32_t k = 0; k < r.entries; ++k) {
            const uint32_t e = Entry(r, k);
            if ((e >> 8) >= m_dev_blocks || (e & 0xFF) >= r.groups)
                Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        }
    }

    // The regions of every disk, each descriptor checked.
    void ReadRegions() {
        Disk disks[mtk::kParts];
        const uint32_t nd = Disks(disks);
        std::vector<Region> all;
        for (uint32_t d = 0; d < nd; ++d) {
            ose::dbgprintf("disk_start = %d, disk_num_blks = %d, \n", int(disks[d].start),
                           int(disks[d].size));
            for (uint32_t o = 0; o < disks[d].size;) {
                const Region r = Descriptor(disks[d].start + o);
                CheckRegion(r, disks[d].size - o);
                all.push_back(r);
                o += r.w0 + r.data + 1;
            }
        }
        m_region_num = uint32_t(all.size());
        ose::dbgprintf("m_region_num = %d \n", int(m_region_num));
        m_regions = static_cast<Region*>(HostMemAlloc(uint32_t(all.size() * sizeof(Region)) + 4));
        if (!m_regions) Throw(ERR_NO_MEMORY, __LINE__, m_file);
        std::copy(all.begin(), all.end(), m_regions);
    }

    void MakeFSData() {
        ose::dbgprintf("BBMgr_MTK_YXQ: MakeFSData\n");
        FlashProgAPI* h = m_flashapi_p;
        for (uint32_t q = 0; q < m_region_num; ++q) {
            const Region& r = m_regions[q];
            for (uint32_t b = r.first; b < r.Table(); ++b)
                h->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
            h->SectorSelUpdate();
            h->SectorSelSet(SECTOR_LIST_PROGRAM, r.Table(), true);
            h->SectorSelUpdate();
            ose::dbgprintf("m_logical_remap_blk[%d].log_blk_num = %d \n", int(q), int(r.Table()));
        }
    }

    int FMD5MapBlocks() {
        ose::dbgprintf("BBMgr_MTK_YXQ: FMD5MapBlocks\n");
        int result = 0;
        for (int n = 0; n < 4; ++n) {
            bool refused = false;
            if (MapCode5(n, refused)) result = 1;
            if (!refused && m_FS_Valid && MapRegions5(n)) result = 1;
        }
        return result;
    }

    int RefuseMapTable(int n, uint32_t part) {
        char line[96];
        std::snprintf(line, sizeof line, "Map table has no block for partition %u on DUT%d \n",
                      unsigned(part), int(SocketNumChange(uint32_t(n) + 1)));
        return RefuseSocket(n, line);
    }

    int MapCode5(int n, bool& refused) {
        uint32_t* map = m_BlockMap[n];
        uint32_t* index = m_dwBlockIndex[n];
        std::memset(map, 0xFF, m_dev_blocks * 4);
        std::memset(index, 0xFF, m_dev_blocks * 4);
        const uint32_t s0 = m_PartStart[0];
        for (uint32_t k = 0; k < m_PartSize[0]; ++k) {
            const uint32_t p = SkipBlockGet(n, k, 0);
            if (p >= m_dev_blocks) return RefuseReserved(n, 0, refused);
            map[s0 + k] = p;
        }
        // The map table is searched up to the end of the image.
        const uint32_t last = map[s0 + m_PartSize[0] - 1];
        const uint64_t entries = MapTableEntries();
        uint64_t x = 0;
        while (x < entries && GetBlkDataInFile(uint32_t(x)) != last) ++x;
        if (x == entries) {
            refused = true;
            return RefuseMapTable(n, 0);
        }
        ++x;
        for (uint32_t j = 1; j < m_Codepart_num; ++j) {
            if (j >= 2 && m_MaxBlks[j - 1] > 0) {
                const uint32_t prev = m_PartStart[j - 1];
                const uint64_t next = uint64_t(index[prev]) + m_MaxBlks[j - 1];
                // The previous partition must end inside its reservation.
                if (index[prev + m_PartSize[j - 1] - 1] >= next)
                    return RefuseReserved(n, j - 1, refused);
                x = next;
            }
            if (m_parts > 3 && m_PartStart[j - 1] + m_PartSize[j - 1] == m_PartStart[3]) x += 5;
            for (uint32_t l = m_PartStart[j]; l < m_PartStart[j] + m_PartSize[j]; ++l, ++x) {
                uint32_t b = mtk::kNone;
                while (x < entries && IsListedBad(n, b = GetBlkDataInFile(uint32_t(x)))) ++x;
                if (x >= entries) {
                    refused = true;
                    return RefuseMapTable(n, j);
                }
                if (b >= m_dev_blocks) Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
                map[l] = b;
                index[l] = uint32_t(x);
            }
        }
        return 0;
    }

    int MapRegions5(int n) {
        uint32_t* map = m_BlockMap[n];
        RemapRec* rec = m_RemapRec[n];
        std::memset(rec, 0xFF, RemapCapacity() * sizeof(RemapRec));
        m_records[n] = 0;
        const int s = int(SocketNumChange(uint32_t(n) + 1));
        char line[120];
        for (uint32_t q = 0; q < m_region_num; ++q) {
            const Region& r = m_regions[q];
            const uint32_t M = r.Table();
            uint32_t cursor[kMaxGroups];
            for (uint32_t g = 0; g < r.groups; ++g) cursor[g] = r.rvd_start;
            for (uint32_t i = 0; i < r.data; ++i) {
                const uint32_t e = Entry(r, i);
                uint32_t b = e >> 8;
                const uint32_t g = e & 0xFF;
                while (IsListedBad(n, b)) {
                    while (cursor[g] < r.entries && (Entry(r, cursor[g]) & 0xFF) != g) ++cursor[g];
                    if (cursor[g] == r.entries || m_records[n] == RemapCapacity()) {
                        std::snprintf(line, sizeof line,
                                      "Found too many bad blocks on DUT%d, Can not replace FS "
                                      "block %d \n",
                                      s, int(M + 1 + i));
                        return RefuseSocket(n, line);
                    }
                    b = Entry(r, cursor[g]) >> 8;
                    rec[m_records[n]++] = {q, i, g, cursor[g] / r.groups + 1, cursor[g] / r.groups};
                    ++cursor[g];
                }
                map[M + 1 + i] = b;
                if (q == 0 && i == 0 && m_FS_Start_P > b) {
                    std::snprintf(line, sizeof line,
                                  "FS Image start after %d, on DUT%d, currently %d \n",
                                  int(m_FS_Start_P), s, int(b));
                    return RefuseSocket(n, line);
                }
            }
            // The mapping table takes the last good entry of group 0 above
            // the reserved entries in use.
            uint32_t k = r.entries, e = 0;
            bool found = false;
            while (k > cursor[0] + 1 && !found) {
                e = Entry(r, --k);
                found = !IsListedBad(n, e >> 8) && (e & 0xFF) == 0;
            }
            if (!found) {
                std::snprintf(line, sizeof line,
                              "Found too many bad blocks on DUT%d, Can not allocate FS remap "
                              "block \n",
                              s);
                return RefuseSocket(n, line);
            }
            map[M] = e >> 8;
            ose::dbgprintf("FS map block : m_dwBlockMap[%d][%d] = %d  \n", n, int(M), int(map[M]));
        }
        return 0;
    }

    void MakeMappingTablePage(uint8_t* buf, int n, uint32_t p, uint32_t q) {
        const uint32_t lo = p * m_mainarea_sz_bytes, hi = lo + m_mainarea_sz_bytes;
        const uint32_t t = m_regions[q].table_size;
        for (uint32_t k = 0; k < m_records[n]; ++k) {
            const RemapRec& r = m_RemapRec[n][k];
            if (r.region != q) continue;
            if (lo <= 2 * r.index && 2 * r.index < hi)
                put_le16(buf + 2 * r.index - lo, uint16_t(r.slot));
            if (lo <= t - 16 && t - 16 < hi)
                put_le16(buf + t - 16 - lo + 2 * r.group, uint16_t(r.next));
        }
    }

    // No two logical blocks of a socket on one physical block, and no block
    // on a bad one: a socket whose placement would do either is refused.
    int SharedBlocks() {
        int result = 0;
        std::vector<uint8_t> used(m_dev_blocks);
        char line[96];
        for (int n = 0; n < 4; ++n) {
            std::fill(used.begin(), used.end(), 0);
            for (uint32_t l = 0; l < m_dev_blocks; ++l) {
                const uint32_t p = m_BlockMap[n][l];
                if (p == mtk::kNone) continue;
                if (p < m_dev_blocks && !used[p] && !IsListedBad(n, p)) {
                    used[p] = 1;
                    continue;
                }
                std::snprintf(line, sizeof line,
                              "Block %d placed twice or on a bad block on DUT%d \n", int(p),
                              int(SocketNumChange(uint32_t(n) + 1)));
                if (RefuseSocket(n, line)) result = 1;
                break;
            }
        }
        return result;
    }

    // ---- pages ----------------------------------------------------------
    Kind KindOf(uint32_t block, uint32_t page) const {
        Kind k;
        const uint32_t c = m_Codepart_num;
        if (block == m_PartStart[0] && page == 0) {
            k.what = BOOT;
        } else if (block < m_FS_Start_L) {
            uint32_t from = 2;
            const uint32_t fota = m_F == 2 ? 1 : 2;
            if (m_F == 3) {
                if (c > 1 && block == m_PartStart[1] && page == m_pages_per_blk - 1) k.what = LIST;
            } else if (m_F == 1 && (block == m_ex_header0 || block == m_ex_header1)) {
                const uint32_t mb = m_mainarea_sz_bytes;
                const uint32_t p0 = m_ex_addr / mb, p1 = (m_ex_addr + kExHeader) / mb;
                if (page == p0 || page == p1) k.what = EX_HEADER;
                return k;
            } else if (block == m_PartStart[fota] && page <= 2) {
                k.what = page == 0 ? LIST_HEADER : page == 1 ? SPACE : LIST;
            }
            if (m_F != 3) from = m_F == 2 ? 3 : 4;
            if (k.what != NONE) return k;
            const uint32_t e = m_mainarea_sz_bytes / 4;
            for (uint32_t j = from; j < c; ++j)
                if (m_PartStart[j] == block && (m_Attr[j] & 1)) {
                    uint32_t p = page;
                    if (m_F == 1 && (m_Attr[j] & kPage1)) {
                        if (page == 0) break;
                        p = page - 1;
                    }
                    const uint32_t first = p * e;
                    if (first <= m_PartSize[j]) {
                        k.what = BLOCK_LIST;
                        k.part = j;
                        k.first = first;
                        k.count = std::min(e, m_PartSize[j] - first);
                    }
                    break;
                }
        } else if (m_FS_Valid && Fmd5()) {
            for (uint32_t q = 0; q < m_region_num; ++q)
                if (block == m_regions[q].Table() &&
                    uint64_t(page) * m_mainarea_sz_bytes < m_regions[q].table_size) {
                    k.what = TABLE;
                    k.index = q;
                    break;
                }
        } else if (m_FS_Valid && m_F != 1 && page == 0 &&
                   block >= m_FS_Start_L + m_logical_blk_num &&
                   block < m_FS_Start_L + m_logical_blk_num + m_region_num) {
            k.what = HEADER;
            k.index = block - (m_FS_Start_L + m_logical_blk_num);
        }
        return k;
    }

    // The fields of page p of DUT n on the target's view; whether its spare
    // is made anew.
    bool Build(int n, const Kind& k, uint32_t page, uint8_t* p) {
        const uint32_t c = m_Codepart_num;
        switch (k.what) {
            case BOOT: {
                uint32_t x = 0;
                if (m_F == 1)
                    for (uint32_t w = 0; w < kExHeader / 4; ++w)
                        x ^= le32(m_ExHeaderBuf[n] + 4 * w);
                const uint32_t s0 = m_PartStart[0];
                const uint32_t next = c > 1 ? m_PartStart[1] : m_FS_Start_L;
                for (uint32_t chunk = 0; chunk < 8; ++chunk) {
                    uint8_t* q = p + 64 * chunk;
                    if (m_F == 1) put_le32(q + 24, le32(q + 24) ^ x);
                    for (uint32_t j = 1; j <= 6; ++j)
                        put_le16(q + 50 + 2 * (j - 1),
                                 uint16_t(s0 + j < next ? Map(n, s0 + j) : 0));
                }
                return true;
            }
            case LIST:
                ListPage(n, p);
                return true;
            case LIST_HEADER:
                std::memcpy(p, mtk::kFotaHeader, sizeof mtk::kFotaHeader - 1);
                return false;
            case SPACE: {
                uint32_t a = m_F == 2 ? 2 : 3, u = c;
                if (m_F == 1 && UImageLast()) u = c - 1;
                uint8_t gap[16];
                std::memset(gap, 0xFF, sizeof gap);
                if (m_F == 1 && UImageLast()) {
                    const uint32_t last = c - 1;
                    put_le32(gap, Value(n, m_PartStart[last]));
                    put_le32(gap + 4, Value(n, m_PartStart[last] + m_PartSize[last] - 1));
                }
                SpacePage(n, p, a, u, u - a, m_MaxBlks, gap);
                return true;
            }
            case BLOCK_LIST:
                for (uint32_t m = 0; m < k.count; ++m)
                    put_le32(p + 4 * m, Value(n, m_PartStart[k.part] + 1 + k.first + m));
                return true;
            case EX_HEADER: {
                const uint32_t mb = m_mainarea_sz_bytes, o = m_ex_addr % mb;
                const uint32_t p0 = m_ex_addr / mb, p1 = (m_ex_addr + kExHeader) / mb;
                const uint32_t head = p0 == p1 ? kExHeader : mb - o;
                if (page == p0) std::memcpy(p + o, m_ExHeaderBuf[n], head);
                if (page == p1 && p0 != p1)
                    std::memcpy(p, m_ExHeaderBuf[n] + head, kExHeader - head);
                return true;
            }
            case HEADER: {
                const uint32_t v = m_BadBlksInRegion[n][k.index] + mtk::kHeaderBias;
                put_le32(p + 64, v);
                put_le32(p + 320, v);
                return true;
            }
            case TABLE:
                MakeMappingTablePage(p, n, page, k.index);
                return true;
            case NONE:
                break;
        }
        return false;
    }

    // Records a .. a + 9 from main byte 0: the partition's start at 8 (the
    // last with bit 3 also in record a's field), its tag at 12; the count at
    // 160.
    void ListPage(int n, uint8_t* p) {
        const uint32_t c = m_Codepart_num;
        uint32_t a = m_F == 3 ? 1 : 2, u = c;
        if (m_F == 1 && UImageLast()) u = c - 1;
        uint32_t w = u - a;
        for (uint32_t j = a; j < a + 10; ++j) {
            uint8_t* rec = p + 16 * (j - a);
            const bool written = j < u && !(j == a && m_F == 1);
            const uint32_t v = written ? Value(n, m_PartStart[j]) : 0;
            put_le32(rec + 8, v);
            if (written && (m_Attr[j] & kListStart)) put_le32(p + 8, v);
            if (j < m_parts && (m_Attr[j] & 1)) {
                std::memcpy(rec + 12, "ENFB", 4);
            } else if (j < m_parts && (m_Attr[j] & 2)) {
                std::memcpy(rec + 12, "RESB", 4);
            }
        }
        put_le32(p + 160, w);
    }

    // The image's ex-header as the target reads it, with the blocks of
    // partition 1 in it.
    void MakeExHeaderPage() {
        const uint32_t mb = m_mainarea_sz_bytes;
        const uint32_t p0 = m_ex_addr / mb, o = m_ex_addr % mb;
        std::vector<uint8_t> two(2 * size_t(m_page_sz_bytes), 0xFF);
        for (uint32_t k = 0; k < 2; ++k) {
            uint8_t* dst = two.data() + k * m_page_sz_bytes;
            uint8_t* src = dst;
            const uint64_t at = Bpb() * m_ex_header0 + uint64_t(p0 + k) * m_page_sz_bytes;
            if (m_flashapi_p->ImageBufGet(uint32_t(at), &src, m_page_sz_bytes) != m_page_sz_bytes)
                Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
            if (src != dst) std::memcpy(dst, src, m_page_sz_bytes);
            Exchange(dst);
        }
        uint8_t ex[kExHeader];
        const uint32_t head = std::min(kExHeader, mb - o);
        std::memcpy(ex, two.data() + o, head);
        std::memcpy(ex + head, two.data() + m_page_sz_bytes, kExHeader - head);
        const uint32_t s = m_ex_header0 == 0 ? 0 : m_PartStart[1];
        const uint32_t t = m_PartStart[1] + m_PartSize[1] - 1;
        for (int n = 0; n < 4; ++n) {
            uint8_t* b = m_ExHeaderBuf[n];
            std::memcpy(b, ex, kExHeader);
            for (uint32_t i = 0; i < 10 && s + i <= t; ++i)
                put_le32(b + 32 + 8 * i, Value(n, s + i));
            put_le32(b + 108, Value(n, t));
        }
    }

    uint32_t m_FMD_Version = 0, m_ECC_Version = 0, m_Feature = 0, m_F = 0, m_MapTableOffset = 0;
    uint32_t m_ex_header0 = 0, m_ex_header1 = 0, m_ex_addr = 0;
    uint32_t m_FS_Start_L = 0, m_FS_Start_P = 0, m_FS_Num_P = 0, m_parts = 0;
    uint32_t m_Attr[mtk::kParts] = {}, m_MaxBlks[mtk::kParts] = {};
    uint32_t* m_dwBlockIndex[4] = {};
    RemapRec* m_RemapRec[4] = {};
    uint32_t m_records[4] = {};
    uint8_t* m_ExHeaderBuf[4] = {};
    uint8_t* m_pattern_data = nullptr;
    Region* m_regions = nullptr;
};

BBMGR_REGISTER_SCHEME("MTK YXQ/JX4/PD7 Style", kFile, 0xB2, BBMgr_MTK_YXQ::Construct)
