// "TI X-Loader and FFX3.0": two boot images at configurable start blocks,
// each written with its bad blocks skipped inside its own area, followed by
// a FlashFX 3.0 partition up to the top of the device. The partition's
// block map describes the partition (its remap entries are partition
// blocks with an odd-parity bit 31) and its reserve is the one it declares,
// Q = 3A / 128 of its A blocks.
#include "BBMgr_FfxBmp.h"

namespace {
const char* const kSchemeFile = "..\\BBMgr_TI_XL_FFX3";
constexpr uint32_t kUnset = 0xFFFFFFFFu;
}  // namespace

class BBMgr_TI_XL_FFX3 : public BBMgr_FfxBmp {
  public:
    explicit BBMgr_TI_XL_FFX3(BBMGR_CTOR_PARAMS)
        : BBMgr_FfxBmp(BBMGR_CTOR_ARGS, kSchemeFile, "BBMgr_TI_XL_FFX3") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_TI_XL_FFX3>(p, 0);
    }
    ~BBMgr_TI_XL_FFX3() override {
        for (uint32_t*& map : m_blk_map) {
            HostMemFree(map);
            map = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_img1_start = 0;
        m_img2_start = 53;
        m_ffx_start = 165;
        m_img1_size = 52;
        m_img2_size = 56;
        uint32_t* const values[5] = {&m_img1_start, &m_img2_start, &m_ffx_start, &m_img1_size,
                                     &m_img2_size};
        for (int i = 0; i < 5; ++i) m_flashapi_p->SFValueGet(m_feature_names[i], values[i]);
        LogF("1st ptn, start at blk #%d, total #%d blks\n", int(m_img1_start), int(m_img1_size));
        LogF("2nd ptn, start at blk #%d, total #%d blks\n", int(m_img2_start), int(m_img2_size));
        LogF("FFX ptn, start at blk #%d\n", int(m_ffx_start));
        // Each image must fit before the next area starts (its slack would
        // wrap otherwise), and the partition must lie on the device.
        if (!(m_img1_start < m_img2_start && m_img2_start < m_ffx_start) ||
            uint64_t(m_img1_start) + m_img1_size > m_img2_start ||
            uint64_t(m_img2_start) + m_img2_size > m_ffx_start || m_ffx_start >= m_dev_blocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Image 1 followed by 2 then File System");
        m_img1_slack = m_img2_start - m_img1_start - m_img1_size;
        m_img2_slack = m_ffx_start - m_img2_start - m_img2_size;
        for (uint32_t*& map : m_blk_map) {
            if (map == nullptr) map = static_cast<uint32_t*>(HostMemAlloc(m_dev_blocks * 4));
            if (map == nullptr)
                Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Malloc is not successful.");
            for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnset;
        }
        for (uint32_t b = m_img1_start + m_img1_size; b < m_img2_start; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        for (uint32_t b = m_img2_start + m_img2_size; b < m_ffx_start; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        LayoutInitialize(Reserve());
    }

    int BadBlocksReadNotify() override {
        for (bool& built : m_map_built) built = false;
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base) return base;
        bool failed = false;
        for (int n = 0; n < 4; ++n) {
            const uint32_t listed = m_bad_blk_listed[n];
            const int s = int(SocketNumChange(uint32_t(n) + 1));
            if (listed > m_blk_bad_max) {
                LogF("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(listed),
                     s, int(m_blk_bad_max));
            } else {
                uint32_t c1 = 0, c2 = 0;
                for (uint32_t k = 0; k < listed; ++k) {
                    const uint32_t b = m_bad_blk_table[n][k].bad_blk;
                    if (b < m_img2_start)
                        ++c1;
                    else if (b < m_ffx_start)
                        ++c2;
                }
                if (m_img1_slack < c1)
                    LogF(
                        "There are too many bad blocks in Image 1 on the device need:%d blocks "
                        "of padding on DUT%d \n",
                        int(c1), s);
                else if (m_img2_slack < c2)
                    LogF(
                        "There are too many bad blocks in Image 2 on the device need:%d blocks "
                        "of padding on DUT%d \n",
                        int(c2), s);
                else
                    continue;
            }
            if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 1) == 0)
                failed = true;
        }
        if (failed) return 1;
        MapBlocks();
        return BMPBufferGenerate() ? 1 : 0;
    }

    bool BMPBufferGenerate() override { return SweepBuffersGenerate(); }

    // Per socket, the physical block of each logical block below the
    // partition: the images skip their bad blocks inside their own areas,
    // the blocks before image 1 inside theirs; a block that finds no place
    // there, and every slack block, stays unset.
    void MapBlocks() {
        for (int n = 0; n < 4; ++n) {
            uint32_t* map = m_blk_map[n];
            for (uint32_t l = 0; l < m_ffx_start; ++l) map[l] = kUnset;
            Place(n, 0, m_img1_start, 0, m_img1_start);
            Place(n, m_img1_start, m_img1_size, m_img1_start, m_img2_start);
            Place(n, m_img2_start, m_img2_size, m_img2_start, m_ffx_start);
        }
    }

    uint32_t* m_blk_map[4] = {};
    uint32_t m_img1_slack = 0, m_img2_slack = 0;
    uint32_t m_img1_start = 0, m_img2_start = 53, m_ffx_start = 165;
    uint32_t m_img1_size = 52, m_img2_size = 56;
    const char* m_feature_names[5] = {
        "TI Parition: 1st Image Start Block", "TI Partition: 2nd Image Start Block",
        "TI Partition: FS Image Start Block", "TI Partition: 1st Image Code Size (blocks)",
        "TI Partition: 2nd Image Code Size (blocks)"};

  protected:
    // An unset block translates to block 0 and is given to no socket.
    void UserBlockTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (logical >= m_ffx_start) {
            BBMgr_FfxBmp::UserBlockTranslate(logical, phys);
            return;
        }
        for (int n = 0; n < 4; ++n) {
            const uint32_t p = m_blk_map[n][logical];
            phys[n] = p == kUnset ? 0 : p;
        }
    }
    void UserPageFilter(uint32_t block, DATA_MODE_E& mode, uint8_t* data[4]) override {
        if (block >= m_ffx_start) return;
        for (int n = 0; n < 4; ++n)
            if (m_blk_map[n][block] == kUnset) {
                mode = DATA_MODE_PER_SOCKET;
                data[n] = nullptr;
            }
    }

    uint32_t SweepAreaStart() const override { return m_ffx_start; }
    uint32_t RemapEntry(uint32_t b) override {
        uint32_t entry = b - m_ffx_start;
        InsertParityBit(entry, 1, 31);
        return entry;
    }

    Header HeaderFields() override {
        const uint32_t a = m_dev_blocks - m_ffx_start, q = Reserve();
        uint16_t code = uint16_t(m_page_size * m_pages_per_blk);
        InsertParityBit(code, 1, 15);
        return {a - q, code, uint16_t(q)};
    }

  private:
    uint32_t Reserve() const { return 3 * (m_dev_blocks - m_ffx_start) / 128; }

    void Place(int n, uint32_t first, uint32_t count, uint32_t p, uint32_t bound) {
        for (uint32_t l = first; l < first + count; ++l) {
            while (p < bound && IsListedBad(n, p)) ++p;
            if (p >= bound) return;
            m_blk_map[n][l] = p++;
        }
    }
};

BBMGR_REGISTER_SCHEME("TI X-Loader and FFX3.0", kSchemeFile, 0x8D, BBMgr_TI_XL_FFX3::Construct)
