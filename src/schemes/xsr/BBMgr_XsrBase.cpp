#include "schemes/xsr/BBMgr_XsrBase.h"

#include <cstdio>
#include <cstring>

#include "ecc/HammingEcc.h"
#include "include/byteorder.h"
#include "ose.h"
#include "schemes/partition/BBMgr_PartitionCommon.h"

namespace {

const char* const kUnlockedStart = "Unlocked area: Start block";
const char* const kOsStart = "OS: Start block";
const char* const kOsBlocks = "OS: Number of blocks";
const char* const kLpcbLocation = "LPCB location in image file";
const char* const kBootCodeBlocks = "BootCode SizeBlock";
const char* const kNumPartEntries = "NumOfPartEntry";
const char* const kPartFormat = "Partition Table Format start size";
const char* const kEpiaId = "EPIAID";
const char* const kEpiaSize = "EPIASize";
const char* const kEpiaInf[2] = {"EPIAInf1", "EPIAInf2"};
const char* const kPartKinds[4] = {"ID", "Attribute", "Start", "Length"};

constexpr uint32_t kSlot = 16;
constexpr uint32_t kLargeData = 2048;
constexpr uint32_t kEpiaTextBytes = 252;

void PutHeader(uint8_t* buf, const char* sig, uint32_t block) {
    std::memcpy(buf, sig, 8);
    put_le16(buf + 8, 1);
    put_le16(buf + 10, uint16_t(block));
    std::memset(buf + 12, 0, 8);
}

// One source of a sector of an assembled large page.
struct Sector {
    const uint8_t* buf;
    uint32_t part = 0;         // the source's 512-byte sector
    bool header_only = false;  // a blank sector with the source's first four bytes
};

// [S0, S1, S2, S3 | P0, P1, P2, P3] into out.
void Assemble(uint8_t* out, const uint8_t* blank, const Sector (&s)[4],
              const uint8_t* const (&slot)[4]) {
    for (uint32_t k = 0; k < 4; ++k) {
        uint8_t* to = out + k * BBMgr_XsrBase::kSector;
        if (s[k].header_only) {
            std::memcpy(to, blank, BBMgr_XsrBase::kSector);
            std::memcpy(to, s[k].buf, 4);
        } else {
            std::memcpy(to, s[k].buf + s[k].part * BBMgr_XsrBase::kSector, BBMgr_XsrBase::kSector);
        }
        std::memcpy(out + kLargeData + k * kSlot, slot[k] + kLargeData, kSlot);
    }
}

}  // namespace

BBMgr_XsrBase::BBMgr_XsrBase(BBMGR_CTOR_PARAMS, XSR_FAMILY_E family, const char* file)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_family(family),
      m_file(file),
      m_k1(family == XSR_GBBM2 || family == XSR_GBBM2_UPCB ? 2 : 4),
      m_k2(family == XSR_GBBM2 || family == XSR_GBBM2_UPCB ? 1 : 2),
      m_bus_bits(dev_word_bits) {}

BBMgr_XsrBase::~BBMgr_XsrBase() { FreeBuffers(); }

// ---- buffers ------------------------------------------------------------------

void BBMgr_XsrBase::FreeBuffers() {
    delete[] m_heap;
    m_heap = nullptr;
    delete[] m_part_entries;
    m_part_entries = nullptr;
    delete[] m_epia_info;
    m_epia_info = nullptr;
}

void BBMgr_XsrBase::AllocBuffers() {
    FreeBuffers();
    m_page_bytes = m_page_sz_bytes;
    const bool gbbm22 = m_family == XSR_GBBM22;
    // Per socket: the control pages (in the host's work space for GBBM 2.2)
    // and the output page; common: the blank page, the empty remap page
    // and a page for image pages fetched from the host.
    const uint32_t control_kinds = gbbm22 ? 7 : 5;
    const uint32_t heap_pages = (gbbm22 ? 0 : 4 * control_kinds) + 4 + 3;
    m_heap = new uint8_t[size_t(heap_pages) * m_page_bytes];
    std::memset(m_heap, 0xFF, size_t(heap_pages) * m_page_bytes);
    uint8_t* next = m_heap;
    auto take = [&](uint8_t*& p) {
        p = next;
        next += m_page_bytes;
    };
    for (int d = 0; d < 4; ++d) take(m_out_page[d]);
    take(m_blank_page);
    take(m_empty_map_buf);
    take(m_extra_page);
    if (gbbm22) {
        void* area = nullptr;
        const uint32_t have = m_flashapi_p->WorkspaceGet(&area);
        const uint64_t need = uint64_t(4) * control_kinds * m_page_bytes;
        // The control pages are carved from the work space; one that is too
        // small would be written past its end.
        if (!area || have < need)
            ThrowF(ERR_WORKSPACE, __LINE__, m_file,
                   "Work space too small for the control pages (%u bytes, %u needed)",
                   unsigned(have), unsigned(need));
        next = static_cast<uint8_t*>(area);
        std::memset(next, 0xFF, size_t(need));
    }
    uint8_t** per_dut[] = {m_upcb_buf,       m_partinfo_buf, m_lpcb_buf, m_unlocked_map_buf,
                           m_locked_map_buf, m_upcb2_buf,    m_epia_buf};
    for (uint32_t k = 0; k < control_kinds; ++k)
        for (int d = 0; d < 4; ++d) take(per_dut[k][d]);
    m_part_entries = new PartInfoEntry[kMaxPartitions]();
    m_epia_info = new uint8_t[kSector];
    std::memset(m_epia_info, 0xFF, kSector);
}

// ---- initialisation -------------------------------------------------------------

void BBMgr_XsrBase::Initialize() {
    const bool adi = m_family == XSR_ADI;
    const bool gbbm2 = m_family == XSR_GBBM2 || m_family == XSR_GBBM2_UPCB;
    if (adi) ose::dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    if (!gbbm2) InitializePartInfo();

    SFValueGetPrivate(kUnlockedStart, &m_UnlockedAreaStartBlk, __LINE__, m_file);
    uint32_t rba_blocks = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rba_blocks, __LINE__, m_file);
    // The bad-block lists are sized from the RBA: a size past the device is
    // refused before anything is allocated from it.
    if (rba_blocks > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA area exceeds device size.");
    // The lists hold the RBA less its control blocks: a smaller RBA would
    // wrap that count.
    if (rba_blocks < NumControlBlocks())
        ThrowF(ERR_ALG_GENERAL, __LINE__, m_file, "%s is below the %u control blocks",
               m_spec_func_RBA_size, unsigned(NumControlBlocks()));
    m_blk_bad_max = rba_blocks - NumControlBlocks();
    BadBlockMgr::Initialize();
    AllocBuffers();

    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, m_file);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, m_file);
    if (adi) {
        SFValueGetPrivate(kBootCodeBlocks, &m_dwBootLoaderBlks, __LINE__, m_file);
        LogF("m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d", int(m_usRBAStartNo),
             int(m_usRBABlkAmount), int(m_dwBootLoaderBlks));
    } else {
        LogF("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo), int(m_usRBABlkAmount));
        SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, m_file);
        LogF("m_usUBAStartNo=%d", int(m_usUBAStartNo));
    }
    if (gbbm2) {
        uint32_t unused = 0;
        SFValueGetPrivate(kOsStart, &unused, __LINE__, m_file);
        SFValueGetPrivate(kOsBlocks, &unused, __LINE__, m_file);
    }
    LogF("m_UnlockedAreaStartBlk=%d", int(m_UnlockedAreaStartBlk));

    if (m_family == XSR_GBBM2_UPCB) {
        SFValueGetPrivate(kLpcbLocation, &m_LPCB_Location, __LINE__, m_file);
        static const char* const kWhere[] = {
            "m_LPCB_Location=0, Next block after UPCB#2",
            "m_LPCB_Location=1, Last block of device image",
            "m_LPCB_Location=2, Last block of device image (DLL handle)"};
        if (m_LPCB_Location <= 2) {
            m_flashapi_p->EvtLogPost(kWhere[m_LPCB_Location]);
        } else {
            LogF("Error: m_LPCB_Location = %d is larger than 2", int(m_LPCB_Location));
            m_LPCB_Location = 0;
        }
    }
    if (m_family == XSR_GBBM22) {
        SFValueGetPrivate(kEpiaId, &m_epia_id, __LINE__, m_file);
        SFValueGetPrivate(kEpiaSize, &m_epia_size, __LINE__, m_file);
        std::memset(m_epia_info, 0xFF, kSector);
        for (int k = 0; k < 2; ++k) {
            // A missing or short text leaves zeros, not whatever the buffer
            // held before.
            char text[FlashProgAPI::SF_STRING_MAX];
            std::memset(text, 0, sizeof text);
            m_flashapi_p->SFStringGet(kEpiaInf[k], text);
            std::memcpy(m_epia_info + k * kEpiaTextBytes, text, kEpiaTextBytes);
        }
    }

    CheckAreas();
    if (adi) {
        m_usUBABlkAmount = m_image_blocks - m_usRBABlkAmount;
    } else {
        const uint32_t below =
            m_usUBAStartNo + (m_usRBAStartNo > m_usUBAStartNo ? m_usRBABlkAmount : 0);
        if (m_image_blocks < below)
            ThrowF(ERR_IMAGE_SIZE, __LINE__, m_file, "Image blks end below the RBA area");
        m_usUBABlkAmount = m_image_blocks - below;
    }
    SelectControlBlocks();
}

void BBMgr_XsrBase::CheckAreas() {
    const uint32_t rba_end = m_usRBAStartNo + m_usRBABlkAmount;
    const bool rba_past = uint64_t(m_usRBAStartNo) + m_usRBABlkAmount > m_dev_blocks;
    if (m_family == XSR_ADI) {
        uint32_t first = 0;
        SFValueGetPrivate(m_spec_func_RBA_size, &first, __LINE__, m_file);
        if (m_usRBABlkAmount != first)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA block number does not match");
        if (m_image_blocks > m_dev_blocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Image blks exceed device blks");
        if (rba_past) Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA area exceeds device size.");
        // The control blocks are counted from the RBA start in translation
        // and from the image's user blocks in page supply: the two agree only
        // when the RBA ends the device and the image covers it.
        if (rba_end != m_dev_blocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA area is not at the end of the device");
        if (m_image_blocks != m_dev_blocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Image blks do not cover the device blks");
        if (m_UnlockedAreaStartBlk < kBootBlocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file,
                  "Start of second partition is below UBA start");
        if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file,
                  "Start of second partition overlaps with RBA area");
        if (m_dwBootLoaderBlks >= kBootBlocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file,
                  "bootloader block size overlaps with XSR area");
        return;
    }
    if (m_image_blocks > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Image blks exceed device blks");
    if (m_usUBAStartNo >= m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file, "UBA area exceeds device size.");
    if (rba_past) Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA area exceeds device size.");
    if (rba_end != m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA area is not at the end of the device");
    if (m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rba_end)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file, "UBA start block is in RBA area.");
    if (m_UnlockedAreaStartBlk < m_usUBAStartNo)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Start of second partition is below UBA start");
    if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file,
              "Start of second partition overlaps with RBA area");
}

void BBMgr_XsrBase::SelectControlBlocks() {
    FlashProgAPI* h = m_flashapi_p;
    if (m_family == XSR_ADI) {
        for (uint32_t b = m_dwBootLoaderBlks; b < kBootBlocks; ++b)
            h->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        for (uint32_t b = m_usRBAStartNo; b < m_usRBAStartNo + 6; ++b)
            h->SectorSelSet(SECTOR_LIST_PROGRAM, b, true);
        for (uint32_t b = m_usRBAStartNo + 6; b < m_dev_blocks; ++b)
            h->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        // The control blocks are programmed, so they must be erased too,
        // whatever the user's erase selection holds.
        for (uint32_t b = m_usRBAStartNo; b < m_usRBAStartNo + 6; ++b)
            h->SectorSelSet(SECTOR_LIST_ERASE, b, true);
    } else {
        // The logical control blocks (GBBM2_UPCB reads them back, so its
        // range is empty and only the commit is made).
        const uint32_t first = m_family == XSR_GBBM2 || m_family == XSR_GBBM2_UPCB
                                   ? NumBlocksReadGet()
                                   : m_usUBABlkAmount;
        for (uint32_t n = first; n < NumBlocksProgGet(); ++n) {
            h->SectorSelSet(SECTOR_LIST_PROGRAM, n, true);
            h->SectorSelSet(SECTOR_LIST_ERASE, n, true);
        }
    }
    h->SectorSelUpdate();
}

// ---- partitions --------------------------------------------------------------------

void BBMgr_XsrBase::InitializePartInfo() {
    char name[64];
    auto read = [&](uint32_t n, uint32_t* values[4]) {
        for (int k = 0; k < 4; ++k) {
            std::snprintf(name, sizeof name, "Partition %u %s", unsigned(n), kPartKinds[k]);
            SFValueGetPrivate(name, values[k], __LINE__, m_file);
        }
    };
    if (m_family == XSR_GBBM22) {
        SFValueGetPrivate(kNumPartEntries, &m_part_count, __LINE__, m_file);
        if (m_part_count > kMaxPartitions)
            ThrowF(ERR_ALG_GENERAL, __LINE__, m_file, "%s exceeds %u partitions", kNumPartEntries,
                   unsigned(kMaxPartitions));
        for (uint32_t n = 1; n <= m_part_count; ++n) {
            uint32_t* v[4] = {&m_part_id[n - 1], &m_part_attribute[n - 1], &m_part_start[n - 1],
                              &m_part_length[n - 1]};
            read(n, v);
            // The target takes the partition table as it stands: every
            // partition must lie on the device.
            const uint32_t start = m_part_start[n - 1];
            const char* kind = nullptr;
            if (start >= m_dev_blocks)
                kind = kPartKinds[2];
            else if (uint64_t(start) + m_part_length[n - 1] > m_dev_blocks)
                kind = kPartKinds[3];
            if (kind) {
                std::snprintf(name, sizeof name, "Partition %u %s", unsigned(n), kind);
                partcommon::OutOfRange(*this, name, __LINE__, m_file);
            }
        }
        return;
    }
    // Scan: the first partition with a missing feature ends the list; the
    // host's error report for it is the end mark.
    uint32_t n = 1;
    for (; n <= kMaxPartitions; ++n) {
        uint32_t* v[4] = {&m_part_id[n - 1], &m_part_attribute[n - 1], &m_part_start[n - 1],
                          &m_part_length[n - 1]};
        try {
            read(n, v);
        } catch (...) {
            break;
        }
    }
    m_part_found = n - 1;
    if (n <= kMaxPartitions) {
        LogF("Partition info number is %d \n", int(m_part_found));
        const uint32_t i = m_part_found ? m_part_found - 1 : 0;
        const bool any = m_part_found != 0;
        LogF("Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
             int(m_part_found), any ? unsigned(m_part_id[i]) : 0u,
             any ? unsigned(m_part_attribute[i]) : 0u, any ? unsigned(m_part_start[i]) : 0u,
             any ? unsigned(m_part_length[i]) : 0u);
    }
    if (m_family == XSR_ADI) {
        m_partition_num = uint8_t(m_part_found);
    } else {
        uint32_t count = 1;
        for (uint32_t k = 0; k < m_part_found; ++k)
            if (m_part_start[k] && m_part_length[k]) ++count;
        // Partition 1 counts whatever its start: never more entries than
        // partitions were read.
        m_partition_num = uint8_t(count < m_part_found ? count : m_part_found);
    }
    ose::dbgprintf("m_partition_num = %d\n", int(m_partition_num));
}

uint32_t BBMgr_XsrBase::FillPartEntries() {
    if (m_family == XSR_GBBM22) {
        for (uint32_t k = 0; k < m_part_count; ++k)
            m_part_entries[k] = {m_part_id[k], m_part_attribute[k], m_part_start[k],
                                 m_part_length[k]};
        return m_part_count;
    }
    const uint32_t block_bytes = m_pages_per_blk * m_page_size * m_dev_word_size;
    for (uint32_t k = 0; k < m_partition_num; ++k) {
        uint32_t in_bytes = 0;
        SFValueGetPrivate(kPartFormat, &in_bytes, __LINE__, m_file);
        PartInfoEntry& e = m_part_entries[k];
        e.id = m_part_id[k];
        e.attribute = m_part_attribute[k];
        e.start = in_bytes ? m_part_start[k] / block_bytes : m_part_start[k];
        e.length = in_bytes ? m_part_length[k] / block_bytes : m_part_length[k];
    }
    return m_partition_num;
}

// ---- counts and translation ------------------------------------------------------------

uint32_t BBMgr_XsrBase::NumBlocksProgGet() { return m_usUBABlkAmount + NumControlBlocks(); }

uint32_t BBMgr_XsrBase::NumBlocksReadGet() {
    if (m_family == XSR_GBBM2 || m_family == XSR_GBBM22) return m_usUBABlkAmount;
    return NumBlocksProgGet();
}

uint32_t BBMgr_XsrBase::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    if (block < m_usUBABlkAmount && !m_prog_spare_area) return m_page_size;
    return m_page_size + m_spare_sz;
}

uint32_t BBMgr_XsrBase::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_prog_spare_area ? m_page_size + m_spare_sz : m_page_size;
}

void BBMgr_XsrBase::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (logical >= NumBlocksProgGet()) Throw(ERR_ADDR_RANGE, __LINE__, m_file);
    if (m_family == XSR_ADI) {
        if (logical < kBootBlocks) {
            // Boot code skips the bad blocks of its socket; block 0 is never
            // skipped.
            for (int d = 0; d < 4; ++d) {
                uint32_t p = logical, lo = 0, count;
                do {
                    count = 0;
                    for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i) {
                        const uint32_t b = m_bad_blk_table[d][i].bad_blk;
                        if (b != 0 && b >= lo && b <= p) ++count;
                    }
                    lo = p + 1;
                    p += count;
                } while (count);
                phys[d] = p;
            }
            return;
        }
        if (logical >= m_usRBAStartNo) {
            const uint32_t c = logical - m_usRBAStartNo;
            if (c >= 6) Throw(ERR_ADDR_RANGE, __LINE__, m_file);
            for (int d = 0; d < 4; ++d) phys[d] = m_ctl[c][d];
            return;
        }
    } else if (logical >= m_usUBABlkAmount) {
        const uint32_t c = logical - m_usUBABlkAmount;
        for (int d = 0; d < 4; ++d) phys[d] = m_ctl[c][d];
        return;
    }
    uint32_t p = logical;
    if (m_family != XSR_ADI) {
        p += m_usUBAStartNo;
        if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
    }
    for (int d = 0; d < 4; ++d) phys[d] = p;
    for (int d = 0; d < 4; ++d) {
        if (p >= m_dev_blocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "effective block number exceeds device size");
        for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i)
            if (m_bad_blk_table[d][i].bad_blk == p) {
                phys[d] = m_bad_blk_table[d][i].rep_blk;
                break;
            }
    }
}

// ---- control and replacement blocks ----------------------------------------------------

uint32_t BBMgr_XsrBase::CalculateReplacementBlks() {
    const uint32_t locked_from = m_family == XSR_ADI ? kBootBlocks : 0;
    for (int d = 0; d < 4; ++d) {
        auto bad = [&](uint32_t b) { return IsListedBad(d, b); };
        uint32_t t = m_dev_blocks - 1;
        for (uint32_t i = 0; i < m_k2; ++i) {
            while (bad(t)) --t;
            m_ctl[m_k1 + i][d] = t--;
        }
        uint32_t u = m_usRBAStartNo;
        for (uint32_t i = 0; i < m_k1; ++i) {
            while (bad(u)) ++u;
            m_ctl[i][d] = u++;
        }
        for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i) {
            BadBlkTable& e = m_bad_blk_table[d][i];
            const uint32_t b = e.bad_blk;
            if (b >= m_usRBAStartNo) {
                e.rep_blk = b;
            } else if (b >= m_UnlockedAreaStartBlk) {
                while (bad(u)) ++u;
                e.rep_blk = u++;
            } else if (b >= locked_from) {
                while (bad(t)) --t;
                e.rep_blk = t--;
            }
        }
        if (m_k1 == 4)
            ose::dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", d,
                           int(m_ctl[2][d]), d, int(m_ctl[4][d]));
        if (u - 1 >= t + 1) Throw(ERR_ALG_INTERNAL, __LINE__, m_file, "RBA table overflow");
    }
    return 0;
}

int BBMgr_XsrBase::BadBlocksReadNotify() {
    if (m_family == XSR_ADI) ose::dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    int r = BadBlockMgr::BadBlocksReadNotify();
    if (r) return r;
    if (m_family == XSR_ADI) {
        char line[160];
        for (int d = 0; d < 4; ++d) {
            uint32_t below = 0;
            for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i)
                if (m_bad_blk_table[d][i].bad_blk < kBootBlocks) ++below;
            if (below > kBootBlocks - m_dwBootLoaderBlks) {
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks in BootLoader Area on the device "
                              "need:%d blocks of padding on DUT%d \n",
                              2, int(SocketNumChange(uint32_t(d) + 1)));
                if (RefuseSocket(d, line)) r = 1;
            }
        }
        // A refused socket the host lets go on still leaves the others to be
        // built: without their control blocks every control block would
        // translate to block 0.
        if (r) return r;
    }
    return int(PCBBufferGenerate());
}

// ---- control pages ------------------------------------------------------------------------

uint32_t BBMgr_XsrBase::RemapLimit() const {
    return m_family == XSR_GBBM22 ? 2 * kRemapPerSector : kRemapPerSector;
}

uint8_t BBMgr_XsrBase::LastKind() const {
    switch (m_family) {
        case XSR_ADI:
            return 5;
        case XSR_GBBM22:
            return 6;
        default:
            return 4;
    }
}

uint8_t* BBMgr_XsrBase::KindBuffer(int d, uint8_t kind) {
    switch (kind) {
        case SB_UPCB:
            return m_upcb_buf[d];
        case SB_PARTINFO:
            return m_partinfo_buf[d];
        case SB_LPCB:
            return m_lpcb_buf[d];
        case SB_UNLOCKED_MAP:
            return m_unlocked_map_buf[d];
        case SB_LOCKED_MAP:
            return m_locked_map_buf[d];
        case 5:
            return m_family == XSR_ADI ? m_empty_map_buf : m_upcb2_buf[d];
        default:
            return m_epia_buf[d];
    }
}

bool BBMgr_XsrBase::Exchanging() {
    return m_dev_word_size == 2 && !m_flashapi_p->HostFlagGet(HOST_FLAG_WORD_ORDER);
}

uint32_t BBMgr_XsrBase::PCBBufferGenerate(bool report) {
    uint32_t entries = 0;
    if (m_family != XSR_GBBM2 && m_family != XSR_GBBM2_UPCB) entries = FillPartEntries();
    const uint32_t r0 = CalculateReplacementBlks();
    if (r0) return r0;
    uint32_t result = 0;
    const bool six = m_k1 == 4;
    char line[96];
    for (int d = 0; d < 4; ++d) {
        std::memset(m_unlocked_map_buf[d], 0xFF, m_page_bytes);
        std::memset(m_locked_map_buf[d], 0xFF, m_page_bytes);
        if (m_family != XSR_GBBM2 && m_family != XSR_GBBM2_UPCB)
            std::memset(m_partinfo_buf[d], 0xFF, m_page_bytes);
        if (m_family == XSR_GBBM22) std::memset(m_epia_buf[d], 0xFF, m_page_bytes);
        if (m_bad_blk_listed[d] > RemapLimit()) {
            if (report) {
                std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n",
                              int(m_bad_blk_listed[d]), d + 1);
                if (RefuseSocket(d, line)) result = 1;
            }
            continue;
        }
        for (uint8_t kind = 0; kind <= LastKind(); ++kind) {
            uint8_t* buf = KindBuffer(d, kind);
            std::memset(buf, 0xFF, m_page_bytes);
            switch (kind) {
                case SB_UPCB:
                    PutHeader(buf, "ULOCKPCH", m_ctl[six ? 3 : 1][d]);
                    break;
                case SB_PARTINFO:
                    if (m_family == XSR_GBBM2 || m_family == XSR_GBBM2_UPCB) break;
                    std::memcpy(buf, "XSRPARTI", 8);
                    put_le32(buf + 8, m_family == XSR_ADI ? 0x00010000u : 0x00011000u);
                    put_le32(buf + 12, entries);
                    for (uint32_t k = 0; k < entries; ++k) {
                        uint8_t* e = buf + 16 + 16 * k;
                        put_le32(e, m_part_entries[k].id);
                        put_le32(e + 4, m_part_entries[k].attribute);
                        put_le32(e + 8, m_part_entries[k].start);
                        put_le32(e + 12, m_part_entries[k].length);
                    }
                    break;
                case SB_LPCB: {
                    const bool own =
                        m_family == XSR_GBBM2 || m_family == XSR_GBBM2_UPCB || m_family == XSR_PIA;
                    PutHeader(buf, "LOCKPCHD", m_ctl[own ? m_k1 : m_k1 + 1][d]);
                    break;
                }
                case SB_UNLOCKED_MAP:
                case SB_LOCKED_MAP:
                    WriteRemap(d, buf, kind == SB_LOCKED_MAP);
                    break;
                case 5:
                    if (m_family == XSR_ADI)
                        put_le32(buf, 0x0001FCFEu);
                    else
                        PutHeader(buf, "ULOCKPCH", m_ctl[2][d]);
                    break;
                default:
                    put_le32(buf, m_epia_id);
                    put_le32(buf + 4, m_epia_size);
                    std::memcpy(buf + 8, m_epia_info, kSector - 8);
                    break;
            }
            WriteSpare(buf, kind);
            if (Exchanging()) BBMgr_SwapEndian(buf, m_page_bytes, buf, 16);
        }
    }
    return result;
}

void BBMgr_XsrBase::WriteRemap(int d, uint8_t* buf, bool locked) {
    const uint32_t locked_from = m_family == XSR_ADI ? kBootBlocks : 0;
    const bool four = m_family == XSR_GBBM22;
    // Sectors of the four-sector remap page that the page's data area holds
    // (all four from 2048 data bytes up).
    uint32_t sectors = four ? m_mainarea_sz_bytes / kSector : 1;
    if (sectors > 4) sectors = 4;
    if (sectors == 0) sectors = 1;
    for (uint32_t s = 0; s < sectors; ++s) put_le32(buf + s * kSector, 0x0001FCFEu);
    const uint32_t listed = m_bad_blk_listed[d];
    const uint32_t looked = four ? listed : (listed < kRemapPerSector ? listed : kRemapPerSector);
    uint32_t j = 0;
    for (uint32_t i = 0; i < looked; ++i) {
        const BadBlkTable& e = m_bad_blk_table[d][i];
        const bool in = locked
                            ? (e.bad_blk >= locked_from && e.bad_blk < m_UnlockedAreaStartBlk)
                            : (e.bad_blk >= m_UnlockedAreaStartBlk && e.bad_blk < m_usRBAStartNo);
        if (!in) continue;
        const uint32_t s = j / kRemapPerSector;
        if (s >= sectors) break;
        uint8_t* at = buf + s * kSector + 4 + 4 * (j % kRemapPerSector);
        put_le16(at, uint16_t(e.bad_blk));
        put_le16(at + 2, uint16_t(e.rep_blk - m_usRBAStartNo));
        ++j;
    }
}

bool BBMgr_XsrBase::GeometryServed() const {
    // The control pages are laid out for 512 or 2048 data bytes with their
    // spare area; a page of another shape would be written past its buffer.
    if (m_page_size == 512) return m_spare_sz_bytes >= 16 * m_dev_word_size;
    if (m_page_size == 1024 || m_page_size == 2048)
        return m_mainarea_sz_bytes == kLargeData && m_spare_sz_bytes >= 4 * kSlot;
    return false;
}

void BBMgr_XsrBase::WriteSpare(uint8_t* buf, uint8_t kind) {
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    if (!GeometryServed()) PageSizeError(__LINE__);
    switch (m_page_size) {
        case 512:
            if (m_bus_bits == 8 || m_family == XSR_GBBM2_UPCB) {
                SetSpareAreaValues(buf, spare, kind);
            } else if (m_family != XSR_GBBM2) {
                std::memset(spare, 0xFF, 21);
                spare[5] = 0xFE;
                spare[21] = 0xFE;
            }
            return;
        case 1024:
        case 2048:
            SetSpareAreaValuesLargeDW(buf, spare, kind);
            return;
        default:
            PageSizeError(__LINE__);
    }
}

void BBMgr_XsrBase::PageSizeError(uint16_t line) {
    if (m_page_size == 256) Throw(ERR_ALG_INTERNAL, line, m_file, "Under development.");
    ose::dbgprintf("m_page_size = %d\n", int(m_page_size));
    Throw(ERR_ALG_INTERNAL, line, m_file, "Not defined spare area.");
}

void BBMgr_XsrBase::SetSpareAreaValues(uint8_t* page, uint8_t* spare, uint8_t special_block) {
    EccGen3(page, false);
    if (special_block == SB_PARTINFO) return;
    uint32_t at = 0;
    uint32_t v = 0;
    bool has_value = true;
    switch (special_block) {
        case SB_UPCB:
            v = m_usRBAStartNo * m_pages_per_blk;
            break;
        case SB_LPCB:
            v = (m_dev_blocks - 1) * m_pages_per_blk;
            break;
        case SB_UNLOCKED_MAP:
            v = m_usRBAStartNo * m_pages_per_blk + 2;
            break;
        default:
            has_value = false;
    }
    if (has_value) {
        spare[0] = uint8_t(v);
        spare[1] = uint8_t(v >> 8);
        spare[2] = uint8_t(v >> 16);
        at = 3;
    }
    const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00,
                              0x00, 0xFF, 0xFF, 0xFF,       0xFF,       0xFF};
    std::memcpy(spare + at, tail, sizeof tail);
}

void BBMgr_XsrBase::SetSpareAreaValuesLargeDW(uint8_t* page, uint8_t* spare,
                                              uint8_t special_block) {
    if (m_family == XSR_ADI) {
        uint8_t e[3];
        AdiGetECC(page, e, m_dev_word_size);
        const uint8_t s[15] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                               e[0], e[1], e[2], 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(spare, s, sizeof s);
        return;
    }
    if (special_block > LastKind()) {
        ose::dbgprintf("special_block = %d\n", int(special_block));
        Throw(ERR_ALG_INTERNAL, __LINE__, m_file, "Not a special block.");
    }
    const uint8_t head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(spare, head, sizeof head);
    if (m_family == XSR_PIA) {
        PiaGetECC(page, spare + 8);
        std::memset(spare + 12, 0xFF, 4);
    }
}

// ---- codes ------------------------------------------------------------------------------------

void BBMgr_XsrBase::AdiGetECC(const uint8_t* data, uint8_t ecc[3], uint32_t word_size) {
    const HammingParity p = HammingParityOf(data, kSector);
    const uint8_t cp = HammingColumnBits(p.column);
    // Bit numbers: 0-17 LP0-LP17, 18-23 CP0-CP5; listed from bit 7 of byte 0.
    auto bit = [&](int n) -> uint32_t {
        if (n >= 18) return (cp >> (n - 18)) & 1;
        return ((n & 1 ? p.odd : p.even) >> (n / 2)) & 1;
    };
    static const int kX8[24] = {11, 10, 9,  8,  7, 6, 5, 4, 19, 18, 17, 16,
                                15, 14, 13, 12, 3, 2, 1, 0, 23, 22, 21, 20};
    static const int kX16[24] = {13, 12, 11, 10, 9, 8, 7, 6, 21, 20, 19, 18,
                                 17, 16, 15, 14, 5, 4, 3, 2, 1,  0,  23, 22};
    const int* order = word_size == 2 ? kX16 : kX8;
    for (int b = 0; b < 3; ++b) {
        uint8_t v = 0;
        for (int k = 0; k < 8; ++k) v = uint8_t(v << 1 | (bit(order[b * 8 + k]) ^ 1));
        ecc[b] = v;
    }
}

void BBMgr_XsrBase::PiaGetECC(const uint8_t* data, uint8_t code[4]) {
    EccGen_S(data, code);
    uint8_t x = 0;
    for (uint32_t i = 0; i < kSector; ++i) x ^= data[i];
    x ^= uint8_t(x >> 4);
    x ^= uint8_t(x >> 2);
    x ^= uint8_t(x >> 1);
    code[3] = (x & 1) ? 0xA0 : 0xF0;
}

// ---- page supply
// ---------------------------------------------------------------------------------

uint8_t* BBMgr_XsrBase::PageDataGetExtra(uint32_t block, uint32_t page, ImagePageInfo& info,
                                         bool for_read) {
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    const uint64_t size = uint64_t(m_image_blocks) * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= size || page >= m_pages_per_blk) Throw(ERR_ADDR_RANGE, __LINE__, m_file);
    const uint64_t window =
        info.buf_last >= info.buf_start ? uint64_t(info.buf_last - info.buf_start) + 1 : 0;
    if (offset >= info.buf_image_offset &&
        offset - info.buf_image_offset + m_page_sz_bytes <= window)
        return info.buf_start + (offset - info.buf_image_offset);
    // A read stores into the page it is given: one outside the window would
    // never reach the image.
    if (for_read) Throw(ERR_ADDR_RANGE, __LINE__, m_file);
    uint8_t* p = m_extra_page;
    if (m_flashapi_p->ImageBufGet(uint32_t(offset), &p, m_page_sz_bytes) != m_page_sz_bytes)
        Throw(ERR_ADDR_RANGE, __LINE__, m_file);
    return p;
}

void BBMgr_XsrBase::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                                    ImagePageInfo& info) {
    if (m_family == XSR_GBBM2_UPCB && m_LPCB_Location == 1 && block == m_usUBABlkAmount + 2) {
        data = PageDataGetExtra(m_dev_blocks - 1, page, info, true);
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, data, info);
}

void BBMgr_XsrBase::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        Throw(ERR_ADDR_RANGE, __LINE__, m_file);
    if (m_rebuild_at_start && block == 0 && page == 0) PCBBufferGenerate(false);
    if (block < m_usUBABlkAmount) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    const uint32_t c = block - m_usUBABlkAmount;
    if (c >= NumControlBlocks()) Throw(ERR_ADDR_RANGE, __LINE__, m_file);
    if (!GeometryServed()) PageSizeError(__LINE__);
    if (m_k1 == 2)
        PageDataGbbm2(c, block, page, mode, data, info);
    else
        PageDataSix(c, page, mode, data);
}

namespace {

void Blank(BadBlockMgr::DATA_MODE_E& mode, uint8_t* data[4], uint8_t* blank, bool common) {
    mode = common ? BadBlockMgr::DATA_MODE_COMMON : BadBlockMgr::DATA_MODE_PER_SOCKET;
    for (int d = 0; d < 4; ++d) data[d] = blank;
}

void PerSocket(BadBlockMgr::DATA_MODE_E& mode, uint8_t* data[4], uint8_t* const bufs[4]) {
    mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    for (int d = 0; d < 4; ++d) data[d] = bufs[d];
}

}  // namespace

void BBMgr_XsrBase::PageDataGbbm2(uint32_t c, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                  uint8_t* data[4], ImagePageInfo& info) {
    const bool upcb = m_family == XSR_GBBM2_UPCB;
    if (m_page_size == 512) {
        if (c == 1) return Blank(mode, data, m_blank_page, false);
        if (page < 2) return PerSocket(mode, data, c == 0 ? m_upcb_buf : m_lpcb_buf);
        if (page < 4) {
            if (c == 0) return Blank(mode, data, m_blank_page, false);
            return BadBlockMgr::PageDataGet(block, page, mode, data, info);
        }
        return PerSocket(mode, data, c == 0 ? m_unlocked_map_buf : m_locked_map_buf);
    }
    if (m_page_size != 1024 && !(upcb && m_page_size == 2048)) {
        if (m_page_size == 2048) Throw(ERR_ALG_INTERNAL, __LINE__, m_file, "Under development.");
        PageSizeError(__LINE__);
    }
    if (page >= 2 || (c == 1 && !upcb)) return Blank(mode, data, m_blank_page, upcb);
    uint8_t* const* map = c == 2 ? m_locked_map_buf : m_unlocked_map_buf;
    if (page == 1) {
        for (int d = 0; d < 4; ++d) {
            const Sector s[4] = {{map[d]}, {map[d]}, {map[d], 0, true}, {map[d], 0, true}};
            const uint8_t* const slot[4] = {map[d], map[d], map[d], map[d]};
            Assemble(m_out_page[d], m_blank_page, s, slot);
        }
        return PerSocket(mode, data, m_out_page);
    }
    // Page 0: built whole, or the image page with the header in sectors and
    // slots 0-1.
    uint8_t* const* head = c == 2 ? m_lpcb_buf : m_upcb_buf;
    const uint8_t* src = nullptr;
    if (!(c == 0 && !upcb)) {
        if (upcb && c == 2 && m_LPCB_Location != 0) {
            src = PageDataGetExtra(m_dev_blocks - 1, 0, info);
        } else {
            uint8_t* img[4];
            DATA_MODE_E m;
            BadBlockMgr::PageDataGet(block, page, m, img, info);
            src = img[0];
        }
    }
    for (int d = 0; d < 4; ++d) {
        uint8_t* out = m_out_page[d];
        if (src) {
            std::memcpy(out, src, m_page_bytes);
            for (uint32_t k = 0; k < 2; ++k) {
                std::memcpy(out + k * kSector, head[d], kSector);
                std::memcpy(out + kLargeData + k * kSlot, head[d] + kLargeData, kSlot);
            }
        } else {
            const Sector s[4] = {{head[d]}, {head[d]}, {m_blank_page}, {m_blank_page}};
            const uint8_t* const slot[4] = {head[d], head[d], m_blank_page, m_blank_page};
            Assemble(out, m_blank_page, s, slot);
        }
        if (upcb && c == 1) {
            // The second UPCB names the first.
            uint8_t v[2];
            put_le16(v, uint16_t(m_ctl[0][d]));
            if (Exchanging()) std::swap(v[0], v[1]);
            for (uint32_t at : {10u, 522u}) {
                out[at] = v[0];
                out[at + 1] = v[1];
            }
        }
    }
    PerSocket(mode, data, m_out_page);
}

void BBMgr_XsrBase::PageDataSix(uint32_t c, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]) {
    if (c == 0 || c == 1) return Blank(mode, data, m_blank_page, true);
    if (m_page_size == 512 && (m_bus_bits == 8 || m_bus_bits == 16))
        return PageDataSixSmall(c, page, mode, data);
    if (m_page_size != 1024 && m_page_size != 2048) PageSizeError(__LINE__);
    if (m_family == XSR_ADI || m_family == XSR_PIA) return PageDataSixAdiPia(c, page, mode, data);
    PageDataSixGbbm22(c, page, mode, data);
}

BBMgr_XsrBase::SixBufs BBMgr_XsrBase::SixBuffers(uint32_t c) const {
    const bool lpcb = c == 4;
    return {lpcb, lpcb ? m_lpcb_buf : m_upcb_buf, lpcb ? m_locked_map_buf : m_unlocked_map_buf};
}

void BBMgr_XsrBase::PageDataSixSmall(uint32_t c, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[4]) {
    const auto [lpcb, head, map] = SixBuffers(c);
    if (c == 3 || c == 5) return Blank(mode, data, m_blank_page, false);
    uint8_t* const* src = nullptr;
    if (m_bus_bits == 8) {
        src = page < 2 ? head : page < 4 ? (lpcb ? m_partinfo_buf : nullptr) : map;
        if (!src) return Blank(mode, data, m_blank_page, false);
        return PerSocket(mode, data, src);
    }
    if (page >= 4) return Blank(mode, data, m_blank_page, true);
    src = page == 0 ? head : page == 1 ? (lpcb ? m_partinfo_buf : nullptr) : map;
    if (!src) return Blank(mode, data, m_blank_page, false);
    for (int d = 0; d < 4; ++d) {
        std::memcpy(m_out_page[d], src[d], m_page_bytes);
        std::memcpy(m_out_page[d] + kSector, src[d], kSector);
    }
    PerSocket(mode, data, m_out_page);
}

void BBMgr_XsrBase::PageDataSixAdiPia(uint32_t c, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[4]) {
    const auto [lpcb, head, map] = SixBuffers(c);
    if (c == 3 || c == 5 || page >= 2) return Blank(mode, data, m_blank_page, false);
    for (int d = 0; d < 4; ++d) {
        const bool adi = m_family == XSR_ADI;
        if (page == 0) {
            uint8_t* rest = lpcb ? m_partinfo_buf[d] : m_blank_page;
            const Sector s[4] = {{head[d]}, {head[d]}, {rest}, {rest}};
            const uint8_t* const slot[4] = {head[d], head[d], rest, rest};
            Assemble(m_out_page[d], m_blank_page, s, slot);
        } else if (adi) {
            const Sector s[4] = {{map[d]}, {map[d]}, {m_empty_map_buf}, {m_empty_map_buf}};
            const uint8_t* const slot[4] = {map[d], map[d], m_empty_map_buf, m_empty_map_buf};
            Assemble(m_out_page[d], m_blank_page, s, slot);
        } else {
            const Sector s[4] = {{map[d]}, {map[d]}, {map[d], 0, true}, {map[d], 0, true}};
            const uint8_t* const slot[4] = {map[d], map[d], map[d], map[d]};
            Assemble(m_out_page[d], m_blank_page, s, slot);
        }
    }
    PerSocket(mode, data, m_out_page);
}

// GBBM 2.2: the second UPCB and the EPIA page reach the device only with
// 2048-word pages.
void BBMgr_XsrBase::PageDataSixGbbm22(uint32_t c, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[4]) {
    const auto [lpcb, head, map] = SixBuffers(c);
    const bool big = m_page_size == 2048;
    const uint32_t last_page = big ? 2 : 1;
    if (c == 5 || page > last_page || (c == 3 && !big))
        return Blank(mode, data, m_blank_page, false);
    if (page == 2) {
        bool any = false;
        for (int d = 0; d < 4; ++d) {
            if (m_bad_blk_listed[d] <= RemapLimit()) {
                data[d] = m_blank_page;
                continue;
            }
            const Sector s[4] = {{map[d], 2}, {map[d], 2}, {map[d], 3}, {map[d], 3}};
            const uint8_t* const slot[4] = {map[d], map[d], map[d], map[d]};
            Assemble(m_out_page[d], m_blank_page, s, slot);
            data[d] = m_out_page[d];
            any = true;
        }
        mode = DATA_MODE_PER_SOCKET;
        if (!any) return;
    } else {
        for (int d = 0; d < 4; ++d) {
            if (page == 1) {
                const Sector s[4] = {{map[d], 0}, {map[d], 0}, {map[d], 1}, {map[d], 1}};
                const uint8_t* const slot[4] = {map[d], map[d], map[d], map[d]};
                Assemble(m_out_page[d], m_blank_page, s, slot);
            } else if (lpcb) {
                const Sector s[4] = {
                    {head[d]}, {head[d]}, {m_partinfo_buf[d]}, {m_partinfo_buf[d]}};
                const uint8_t* const slot[4] = {head[d], head[d], m_partinfo_buf[d],
                                                m_partinfo_buf[d]};
                Assemble(m_out_page[d], m_blank_page, s, slot);
            } else {
                uint8_t* first = c == 3 ? m_upcb2_buf[d] : head[d];
                uint8_t* rest = big ? m_epia_buf[d] : m_blank_page;
                const Sector s[4] = {{first}, {first}, {rest}, {rest}};
                const uint8_t* const slot[4] = {head[d], head[d], big ? head[d] : m_blank_page,
                                                big ? head[d] : m_blank_page};
                Assemble(m_out_page[d], m_blank_page, s, slot);
            }
            data[d] = m_out_page[d];
        }
        mode = DATA_MODE_PER_SOCKET;
    }
    // Every slot whose sector carries data gets the complemented code of
    // that sector (on a 16-bit bus with the word-order flag off, over the
    // exchanged sector, stored as it comes).
    for (int d = 0; d < 4; ++d) {
        if (data[d] != m_out_page[d]) continue;
        uint8_t* out = m_out_page[d];
        for (uint32_t s = 0; s < 4; ++s) {
            const bool from_blank = page == 0 && !lpcb && !big && s >= 2;
            if (from_blank) continue;
            EccGen_S(out + s * kSector, out + kLargeData + s * kSlot + 8);
        }
    }
}
