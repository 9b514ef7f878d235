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
        return PlaceReserved(n, f, e, m_PartMaxBlk, refused);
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
            std::memcpy(p, mtk::kFotaHeader, sizeof mtk::kFotaHeader - 1);
            return false;
        }
        if (page == 2) {
            ListPage(n, p, 2, c - 2, true);
            return true;
        }
        uint8_t gap[16];
        std::memset(gap, 0xFF, sizeof gap);
        SpacePage(n, p, 2, c, c - 2, m_PartMaxBlk, gap);
        return true;
    }

    uint32_t m_PartMaxBlk[mtk::kParts] = {};
    uint32_t m_Version = 0, m_FeatureSet = 0;
};

BBMGR_REGISTER_SCHEME("MTK NAND FDM 4.5", kFile, 0x9D, BBMgr_MTK_FDM45::Construct)
