// "MTK NAND FDM 4.5": the File Trans layout for version 4.5 of the target's
// device manager. Per partition a "Max blocks" reservation as well; a list
// record is tagged RESB for a flag of 2; "Version" 2 chooses the second spare
// layout. With bit 0 of "Feature set" clear (the FOTA layout) the code
// partitions from the first one with a reservation on take reserved physical
// ranges, and the start block of partition 2 carries the FOTA super block: a
// list header page, a space page and a list page.
#include "BBMgr_MTK.h"

namespace {
const char* const kFile = "..\\BBMgr_MTK_FDM45";
const char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
}  // namespace

class BBMgr_MTK_FDM45 : public BBMgr_MTK {
  public:
    explicit BBMgr_MTK_FDM45(BBMGR_CTOR_PARAMS)
        : BBMgr_MTK(BBMGR_CTOR_ARGS, kFile, "BBMgr_MTK_FDM45") {
        m_resb_tags = true;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_MTK_FDM45>(p, 0);
    }

  protected:
    void ReadPartitionFlags(uint32_t i) override {
        SFValueGetPrivate(Name(i, "MRFlag"), &m_PartMFlag[i], __LINE__, m_file);
        SFValueGetPrivate(Name(i, "Max blocks"), &m_PartMaxBlk[i], __LINE__, m_file);
        if (i + 1 == mtk::kParts) {
            SFValueGetPrivate("Version", &m_Version, __LINE__, m_file);
            SFValueGetPrivate("Feature set", &m_FeatureSet, __LINE__, m_file);
        }
    }
    uint32_t DataBlocksOf(uint32_t fs) const override { return m_PartMaxBlk[fs]; }

    void WriteSpare(uint8_t* p, uint8_t* spare, bool header, uint32_t value) override {
        if (m_Version == 2) {
            SetSpareAreaValues_Ver2(Geometry(), p, spare, header, 0);
        } else {
            SetSpareAreaValues(Geometry(), p, spare, header, int(value));
        }
    }

    bool Fota() const { return (m_FeatureSet & 1) == 0; }

    // The run of managed partitions f .. e - 1 of the FOTA layout.
    void ManagedRun(uint32_t& f, uint32_t& e) const {
        e = 2;
        while (e < m_Codepart_num && m_PartCodeFlag[e] == 1) ++e;
        f = 2;
        while (f < e && m_PartMaxBlk[f] == 0) ++f;
    }

    // Blocks from the first managed partition up to the file system that
    // belong to no managed partition get no block of their own: they are not
    // programmed.
    void SelectMore() override {
        if (!Fota()) return;
        uint32_t f, e;
        ManagedRun(f, e);
        if (f == e) return;
        for (uint32_t b = m_PartStart[f]; b < m_FS_Start; ++b) {
            bool inside = false;
            for (uint32_t j = f; j < e && !inside; ++j)
                inside = b >= m_PartStart[j] && b < m_PartStart[j] + m_PartSize[j];
            if (!inside) m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        }
    }

    int MapCodeArea(int n, bool& refused) override {
        if (!Fota()) return BBMgr_MTK::MapCodeArea(n, refused);
        refused = false;
        uint32_t* map = m_BlockMap[n];
        uint32_t f, e;
        ManagedRun(f, e);
        const uint32_t limit = f < e ? m_PartStart[f] : m_FS_Start;
        for (uint32_t u = 0; u < limit; ++u) {
            const uint32_t p = SkipBlockGet(n, u, 0);
            if (p < m_dev_blocks) map[u] = p;
        }
        for (uint32_t j = f; j < e; ++j) {
            const uint32_t prev = j - 1;
            const uint32_t prev_first = map[m_PartStart[prev]];
            const uint32_t prev_last =
                map[m_PartStart[prev] + (m_PartSize[prev] ? m_PartSize[prev] - 1 : 0)];
            if (prev_first == mtk::kNone || prev_last == mtk::kNone)
                return Refuse(n, prev, refused);
            uint32_t p = m_PartMaxBlk[prev] ? prev_first + m_PartMaxBlk[prev] : prev_last + 1;
            // A reservation too small for its partition's blocks would hand
            // the next partition's blocks out twice.
            if (m_PartMaxBlk[prev] && prev_last >= p) return Refuse(n, prev, refused);
            for (uint32_t l = m_PartStart[j]; l < m_PartStart[j] + m_PartSize[j]; ++l, ++p) {
                while (p < m_dev_blocks && IsListedBad(n, p)) ++p;
                if (p >= m_dev_blocks) return Refuse(n, j, refused);
                map[l] = p;
            }
        }
        if (e > f && m_PartMaxBlk[e - 1]) {
            const uint32_t last = e - 1;
            if (map[m_PartStart[last] + (m_PartSize[last] ? m_PartSize[last] - 1 : 0)] >=
                map[m_PartStart[last]] + m_PartMaxBlk[last])
                return Refuse(n, last, refused);
        }
        return 0;
    }

    int Refuse(int n, uint32_t part, bool& refused) {
        char line[96];
        std::snprintf(line, sizeof line, "Partition %u runs past its reserved blocks on DUT%d \n",
                      unsigned(part + 1), int(SocketNumChange(uint32_t(n) + 1)));
        refused = true;
        return RefuseSocket(n, line);
    }

    bool ListPageAt(uint32_t, uint32_t) const override { return false; }

    bool CodePageWanted(uint32_t block, uint32_t page) const override {
        if (m_Codepart_num < 2 || block != m_PartStart[1]) return false;
        return Fota() ? page <= 2 : page == m_pages_per_blk - 1;
    }

    bool CodePage(int n, uint32_t, uint32_t page, uint8_t* p) override {
        const uint32_t c = m_Codepart_num;
        if (!Fota()) {
            ListPage(n, p, 1, c - 1, true);
            return true;
        }
        if (page == 0) {
            std::memcpy(p, kFotaHeader, sizeof kFotaHeader - 1);
            return false;
        }
        if (page == 2) {
            ListPage(n, p, 2, c - 2, true);
            return true;
        }
        put_le32(p + 4, c - 2);
        for (uint32_t j = 2; j < 16; ++j) {
            uint8_t* rec = p + 8 + 12 * (j - 2) + (j >= 12 ? 16 : 0);
            uint32_t first = 0, last = 0, end = 0;
            if (j < c) {
                first = Map(n, m_PartStart[j]);
                last = Map(n, m_PartStart[j] + (m_PartSize[j] ? m_PartSize[j] - 1 : 0));
                end = m_PartMaxBlk[j] ? first + m_PartMaxBlk[j] - 1 : last;
            }
            put_le32(rec, first);
            put_le32(rec + 4, last);
            put_le32(rec + 8, end);
        }
        std::memset(p + 128, 0xFF, 16);
        std::memset(p + 192, 0, 76);
        uint32_t sum = 0;
        for (uint32_t w = 0; w < 67; ++w) sum += le32(p + 4 * w);
        put_le32(p + 268, sum);
        return true;
    }

    uint32_t m_PartMaxBlk[mtk::kParts] = {};
    uint32_t m_Version = 0, m_FeatureSet = 0;
};

BBMGR_REGISTER_SCHEME("MTK NAND FDM 4.5", kFile, 0x9D, BBMgr_MTK_FDM45::Construct)
