// What the simple skip schemes share: the block counts and range-checked
// translation of the plain skip placement under a scheme's own file and line,
// the large-page check, the refusal of bad blocks in a fixed range, and the
// 1024-block zones.
#pragma once
#include <cstdint>
#include <cstdio>

#include "BadBlockMgr.h"
#include "ose.h"

// The image from block 0 over the good blocks of each socket, as many logical
// blocks as the device holds less the maximum of bad blocks. Every socket,
// active or not, is translated and range-checked.
class BBMgr_SkipCommon : public BadBlockMgr {
  public:
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        BlockNumTranslate(logical, phys, 0);
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t avail = m_dev_blocks - m_blk_bad_max;
        return m_image_blocks < avail ? m_image_blocks : avail;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
        SkipTranslate(logical, phys, start, m_range_line, m_scheme_file, false);
    }

  protected:
    BBMgr_SkipCommon(BBMGR_CTOR_PARAMS, const char* file, uint16_t range_line)
        : BadBlockMgr(BBMGR_CTOR_ARGS), m_scheme_file(file), m_range_line(range_line) {}

    // Takes only a spare area of 64 bus words per page (32 on this x16 part).
    void LargePageOnly(uint16_t line) {
        if (m_spare_sz != 64)
            Throw(ERR_ALG_GENERAL, line, m_scheme_file,
                  "Only Large page devices supportted by this BBM now");
    }

    const char* const m_scheme_file;
    const uint16_t m_range_line;
};

// The plain skip placement with no bad block allowed inside the refused range
// [start, start + size), which the scheme sets at Initialize: a bad block
// reported there fails the socket and stays unlisted, so the translation does
// not step over it. Counted as found either way.
class BBMgr_SkipRefusingCommon : public BBMgr_SkipCommon {
  public:
    // Nonzero when the host asked to stop.
    int ReportBadBlock(uint16_t dut_mask, uint32_t block) override {
        if (!m_bb_initialized) Throw(ERR_ASSERT, m_assert_line, m_scheme_file, "not intialized");
        int result = 0;
        // A range that ends past 2^32 must not wrap round onto the first blocks.
        const bool refused = block >= m_refused_blk_start &&
                             uint64_t(block) < uint64_t(m_refused_blk_start) + m_refused_blk_size;
        for (int n = 0; n < 4; ++n) {
            if (!(dut_mask & (1u << n))) continue;
            if (!refused) {
                ListBadBlock(n, block);
                continue;
            }
            ose::dbgprintf(
                "%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not "
                "allowed\n",
                m_class_name, int(block), int(m_refused_blk_start),
                int(m_refused_blk_start + m_refused_blk_size - 1));
            if (!m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n),
                                          block * 4096 + 2048, 0))
                result = 1;
            ++m_bad_blk_found[n];
        }
        return result;
    }

  protected:
    BBMgr_SkipRefusingCommon(BBMGR_CTOR_PARAMS, const char* file, uint16_t range_line,
                             uint16_t assert_line, const char* class_name)
        : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, file, range_line),
          m_assert_line(assert_line),
          m_class_name(class_name) {}

    uint32_t m_refused_blk_start = 0;
    uint32_t m_refused_blk_size = 0;

  private:
    const uint16_t m_assert_line;
    const char* const m_class_name;
};

namespace skipcommon {

// Listed bad blocks of one socket with lo <= b < hi.
inline uint32_t CountListedIn(const BadBlockMgr& m, int dut, uint64_t lo, uint64_t hi) {
    const BadBlockMgr::BadBlkTable* list = m.m_bad_blk_table[dut];
    if (list == nullptr) return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < m.m_bad_blk_listed[dut]; ++i)
        if (list[i].bad_blk >= lo && list[i].bad_blk < hi) ++count;
    return count;
}

// Zones of 1024 blocks, each holding 1000 logical blocks and 24 spare ones.
constexpr uint32_t kZoneBlocks = 1024;
constexpr uint32_t kZoneLogical = 1000;
constexpr uint32_t kZoneSpare = kZoneBlocks - kZoneLogical;

// Every socket from the same first block of zone, stepping over the bad blocks
// from the zone's start on only.
inline void ZoneTranslate(BadBlockMgr& m, uint32_t first, uint32_t zone, uint32_t phys[4],
                          uint16_t line, const char* file) {
    m.SkipTranslate(first, phys, kZoneBlocks * zone, line, file, false);
}

// Fails, once, each socket with a zone holding more than max listed bad
// blocks; nonzero when the host asked to stop on any of them.
inline int ZoneCheck(BadBlockMgr& m, uint32_t zones, uint32_t max) {
    int result = 0;
    for (int n = 0; n < 4; ++n) {
        for (uint32_t z = 0; z < zones; ++z) {
            const uint32_t count =
                CountListedIn(m, n, uint64_t(kZoneBlocks) * z, uint64_t(kZoneBlocks) * (z + 1));
            if (count <= max) continue;
            m.LogF("Too many bad blocks in DUT%d (Zone %d: %d blks)", n + 1, int(z), int(count));
            if (!m.m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 1))
                result = 1;
            break;
        }
    }
    return result;
}

}  // namespace skipcommon

// The MLC page-skip schemes: the plain skip placement, and no data for the
// listed pages of the image's first logical block, which the target leaves
// unprogrammed.
class BBMgr_SkipMLCCommon : public BBMgr_SkipCommon {
  public:
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != 0) return;
        for (uint32_t i = 0; i < m_skip_count; ++i)
            if (m_skip_pages[i] == page) {
                for (int n = 0; n < 4; ++n) data[n] = nullptr;
                return;
            }
    }

  protected:
    BBMgr_SkipMLCCommon(BBMGR_CTOR_PARAMS, const char* file, const uint8_t* skip_pages,
                        uint32_t skip_count)
        : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, file, 239),
          m_skip_pages(skip_pages),
          m_skip_count(skip_count) {}

    const uint8_t* const m_skip_pages;
    const uint32_t m_skip_count;
};

namespace skipcommon {
inline constexpr uint8_t kMLCPages[] = {2, 3, 4, 5, 126, 127};
inline constexpr uint8_t kMLC2Pages[] = {4, 5, 6, 7, 8, 9, 126, 127};
}  // namespace skipcommon

// The boot-area schemes without map: the image stays inside a boot area at
// the start of the device, sized by the page geometry; a bad block of the
// area's usable part is replaced on its own socket by a good block taken from
// the top of the area downwards.
class BBMgr_QIRCommon : public BadBlockMgr {
  public:
    ~BBMgr_QIRCommon() override {
        for (auto*& map : m_boot_map) {
            delete[] map;
            map = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        InitializeAllowed();
        // Left uncommitted: the host takes the edits with its next update.
        for (uint32_t b = m_boot_area_blocks - m_boot_area_reserve; b < m_dev_blocks; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    }
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (logical >= m_boot_area_blocks) Throw(ERR_ADDR_RANGE, __LINE__, m_scheme_file);
        for (int n = 0; n < 4; ++n) phys[n] = m_boot_map[n][logical];
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t usable = m_boot_area_blocks - m_boot_area_reserve;
        return m_image_blocks < usable ? m_image_blocks : usable;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        for (int n = 0; n < 4; ++n) {
            const bool failed = CountCheckFails(n);
            if (failed && !m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 1))
                result = 1;
            BuildMap(n, failed);
        }
        return result;
    }

    uint32_t m_boot_area_blocks = 0;
    uint32_t m_boot_area_reserve = 0;
    uint32_t* m_boot_map[4] = {};

  protected:
    struct BootRow {
        uint32_t page_size, pages_per_blk, blocks, reserve;
    };
    static constexpr BootRow findNumBootBlocks[] = {
        {512, 32, 1024, 32},
        {2048, 64, 512, 32},
        {4096, 64, 256, 16},
    };

    BBMgr_QIRCommon(BBMGR_CTOR_PARAMS, const char* file, uint16_t lookup_line,
                    uint16_t replace_line)
        : BadBlockMgr(BBMGR_CTOR_ARGS), m_scheme_file(file), m_replace_line(replace_line) {
        const BootRow* row = nullptr;
        for (const BootRow& r : findNumBootBlocks)
            if (r.page_size == page_size && r.pages_per_blk == pages_per_blk) {
                row = &r;
                break;
            }
        if (row == nullptr)
            Throw(ERR_ADDR_RANGE, lookup_line, file,
                  "Device with these parameters is not found in table");
        m_boot_area_blocks = row->blocks;
        m_boot_area_reserve = row->reserve;
        // Each block maps to itself until the first power up builds the maps.
        for (auto*& map : m_boot_map) {
            map = new uint32_t[m_boot_area_blocks];
            for (uint32_t j = 0; j < m_boot_area_blocks; ++j) map[j] = j;
        }
    }

    virtual void InitializeAllowed() {}
    // Posts the socket's message when it holds more bad blocks than allowed.
    virtual bool CountCheckFails(int dut) = 0;

    // The lowest bad block of the usable part takes the highest good block of
    // the reserve, the next one the next good block below it, and so on.
    void BuildMap(int n, bool socket_failed) {
        const uint32_t a = m_boot_area_blocks, u = a - m_boot_area_reserve;
        const BadBlkTable* list = m_bad_blk_table[n];
        const uint32_t listed = m_bad_blk_listed[n];
        uint32_t* map = m_boot_map[n];
        bool out_of_blocks = false;
        for (uint32_t j = 0; j < a; ++j) {
            map[j] = j;
            if (j >= u || out_of_blocks) continue;
            for (uint32_t k = 0; k < listed; ++k) {
                if (list[k].bad_blk != j) continue;
                int64_t f = int64_t(a) - 1 - k;
                for (uint32_t i = listed; i-- > 0;) {
                    const uint32_t g = list[i].bad_blk;
                    if (f >= 0 && g >= uint64_t(f) && g < a) --f;
                }
                if (f < int64_t(u)) {
                    // A socket the count check already failed is out of the
                    // job; only a socket still in it must stop everything.
                    if (socket_failed) {
                        out_of_blocks = true;
                        map[j] = j;
                        break;
                    }
                    Throw(ERR_ADDR_RANGE, m_replace_line, m_scheme_file,
                          "Too many bad blocks in Device");
                }
                map[j] = uint32_t(f);
            }
        }
    }

    const char* const m_scheme_file;
    const uint16_t m_replace_line;
};
