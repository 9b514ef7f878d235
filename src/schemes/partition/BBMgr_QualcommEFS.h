// The EFS partition schemes: a code partition skipped from block 0 and an
// embedded file-system partition skipped from a fixed device block, whatever
// the bad blocks before it; the image blocks between the two (the padding)
// are not programmed. MSM6100 EFS style is the base; MSM6280 EFS style
// replaces only the bad-block check; EFS Skip places the padding blocks too.
#pragma once
#include <cstdint>
#include <cstdio>

#include "ose.h"
#include "schemes/partition/BBMgr_PartitionCommon.h"
#include "schemes/skip/BBMgr_Qualcomm.h"
#include "schemes/skip/BBMgr_SkipCommon.h"

// The members and the placement the EFS schemes share.
class BBMgr_EFSCommon : public BBMgr_Qualcomm {
  public:
    ~BBMgr_EFSCommon() override {
        for (auto*& map : m_blk_map) {
            HostMemFree(map);
            map = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_flashapi_p->SFValueGet(m_spec_func_dev_fs_start, &m_dev_fs_start_blk);
        m_flashapi_p->SFValueGet(m_spec_func_img_fs_start, &m_img_fs_start_blk);
        m_flashapi_p->SFValueGet(m_spec_func_code_part_size, &m_code_part_size);
        if (m_img_fs_start_blk > m_dev_fs_start_blk)
            Throw(ERR_ALG_GENERAL, m_order_line, m_efs_file,
                  "Device FS start is less than the Image FS start.");
        // A code partition reaching into the file system would give its
        // blocks two places, and wrap the padding round; a file system
        // starting past the device has no block at all.
        if (m_code_part_size > m_img_fs_start_blk)
            partcommon::OutOfRange(*this, m_spec_func_code_part_size, __LINE__, m_efs_file);
        if (m_dev_fs_start_blk >= m_dev_blocks)
            partcommon::OutOfRange(*this, m_spec_func_dev_fs_start, __LINE__, m_efs_file);
        m_padding_blks = m_dev_fs_start_blk - m_code_part_size;
        for (auto*& map : m_blk_map)
            if (map == nullptr)
                map = partcommon::MapAlloc(*this, m_dev_blocks, __LINE__, m_efs_file);
        for (uint32_t a = m_code_part_size; a < m_img_fs_start_blk; ++a)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, a, false);
        // Committed at once: the host's program walk reads the committed
        // list, and a padding block left in it would be programmed onto the
        // block of the last padding entry.
        m_flashapi_p->SectorSelUpdate();
    }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t a, uint32_t phys[4]) override {
        if (a >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, m_efs_file);
        const uint16_t active = ActiveDUTMask();
        for (int n = 0; n < 4; ++n) {
            phys[n] = m_blk_map[n][a];
            if (phys[n] == partcommon::kUnmapped && m_img_fs_start_blk > 0)
                phys[n] = m_blk_map[n][m_img_fs_start_blk - 1];
            // A file system that runs off the end of the device.
            if (phys[n] != partcommon::kUnmapped && phys[n] >= m_dev_blocks && (active >> n & 1))
                Throw(ERR_ADDR_RANGE, __LINE__, m_efs_file);
        }
    }

    // The common checks, then the scheme's check of each socket; when no
    // socket stops the power up, the maps.
    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result) return result;
        for (int n = 0; n < 4; ++n)
            result |= SocketCheck(n, SocketNumChange(uint32_t(n) + 1), m_bad_blk_listed[n]);
        if (result == 0) MapBlocks(m_place_padding);
        return result;
    }

    uint32_t m_img_fs_start_blk = 1023;
    uint32_t m_dev_fs_start_blk = 1023;
    uint32_t m_padding_blks = 0;
    uint32_t m_code_part_size = 900;
    const char* const m_spec_func_dev_fs_start = "EFS: Device Start block";
    const char* const m_spec_func_img_fs_start = "EFS: Image Start block";
    const char* const m_spec_func_code_part_size = "EFS: Boot/Code Partition Size";
    uint32_t* m_blk_map[4] = {};

  protected:
    BBMgr_EFSCommon(BBMGR_CTOR_PARAMS, const char* file, uint16_t order_line, bool place_padding)
        : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
          m_efs_file(file),
          m_order_line(order_line),
          m_place_padding(place_padding) {}

    // Socket n (socket number s, listed bad blocks listed) fails the first
    // of the scheme's checks it does not pass; nonzero when the host then
    // asked to stop.
    virtual int SocketCheck(int n, uint32_t s, uint32_t listed) = 0;

    // Fails socket n with the formatted line; nonzero when the host asked to stop.
    int Fail(int n, const char* fmt, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
        char msg[160];
        std::snprintf(msg, sizeof msg, fmt, int(a), int(b), int(c));
        return RefuseSocket(n, msg);
    }
    static constexpr const char* kTooMany =
        "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n";
    static constexpr const char* kBeforeFs =
        "There are too many bad blocks before the FS start on the device need:%d blocks of "
        "padding on DUT%d \n";

    // Listed bad blocks of DUT n below the file-system start (or at it too).
    uint32_t BadBeforeFs(int n, bool at_start_too) const {
        return skipcommon::CountListedIn(*this, n, 0,
                                         uint64_t(m_dev_fs_start_blk) + (at_start_too ? 1 : 0));
    }

    // The four maps from the lists (ascending, as the engine reports them).
    // place_padding: the padding blocks continue the code partition's skip
    // up to the file-system start; otherwise they get no block.
    void MapBlocks(bool place_padding) {
        const uint32_t c = m_code_part_size, i = m_img_fs_start_blk, d = m_dev_fs_start_blk;
        bool erase_edited = false;
        for (int n = 0; n < 4; ++n) {
            const BadBlkTable* list = m_bad_blk_table[n];
            const uint32_t listed = m_bad_blk_listed[n];
            uint32_t* map = m_blk_map[n];
            uint32_t j = 0;
            uint64_t p = 0;
            for (uint32_t a = 0; a < c; ++a) {
                while (j < listed && list[j].bad_blk == p) ++j, ++p;
                map[a] = Clamp(p++);
            }
            for (uint32_t a = c; a < i; ++a) {
                if (!place_padding) {
                    map[a] = partcommon::kUnmapped;
                    continue;
                }
                while (j < listed && list[j].bad_blk == p && p < d) ++j, ++p;
                if (p >= d) {
                    map[a] = partcommon::kUnmapped;
                    m_flashapi_p->SectorSelSet(SECTOR_LIST_ERASE, a, false);
                    erase_edited = true;
                } else {
                    map[a] = uint32_t(p);
                }
                ++p;
            }
            // Bad blocks before the file-system start are passed, not
            // matched: they must not stop the skip inside the file system.
            p = d;
            for (uint32_t a = i; a < NumBlocksProgGet() && a < m_dev_blocks; ++a) {
                while (j < listed && list[j].bad_blk < p) ++j;
                while (j < listed && list[j].bad_blk == p) ++j, ++p;
                map[a] = Clamp(p++);
            }
        }
        if (erase_edited) m_flashapi_p->SectorSelUpdate();
    }

  private:
    static uint32_t Clamp(uint64_t p) { return p >= 0xFFFFFFFFu ? 0xFFFFFFFEu : uint32_t(p); }
    const char* const m_efs_file;
    const uint16_t m_order_line;
    const bool m_place_padding;
};

// MSM6100 EFS style (0x09).
class BBMgr_QualcommEFS : public BBMgr_EFSCommon {
  public:
    BBMgr_QualcommEFS(BBMGR_CTOR_PARAMS)
        : BBMgr_EFSCommon(BBMGR_CTOR_ARGS, "..\\BBMgr_QualcommEFS", 129, false) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_QualcommEFS>(p, 0);
    }
    ~BBMgr_QualcommEFS() override { ose::dbgprintf("BBMgr_QualcommEFS: dtor\n"); }

  protected:
    int SocketCheck(int n, uint32_t s, uint32_t listed) override {
        if (listed > m_blk_bad_max) return Fail(n, kTooMany, listed, s, m_blk_bad_max);
        if (IsListedBad(n, m_dev_fs_start_blk))
            return Fail(n, "Device FS Start block is bad on DUT %d.", s);
        if (BadBeforeFs(n, false) > m_padding_blks) return Fail(n, kBeforeFs, m_padding_blks, s);
        return 0;
    }
};
