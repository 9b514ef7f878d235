// "Qualcomm Multiple Partition style" (0x1A) and the partition map core that
// the QMP, generic and v2.1 partition schemes build on.
#include "schemes/partition/BBMgr_QualcommMPF.h"

#include <algorithm>
#include <cstdio>

#include "ose.h"

// ---- the map core -----------------------------------------------------------

BBMgr_PartitionMapCore::BBMgr_PartitionMapCore(BBMGR_CTOR_PARAMS, const char* file,
                                               const char* not_enough_fmt, PartitionNames names)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_file(file),
      m_not_enough_fmt(not_enough_fmt),
      m_names(names) {}

BBMgr_PartitionMapCore::~BBMgr_PartitionMapCore() {
    for (auto*& map : m_block_map) {
        HostMemFree(map);
        map = nullptr;
    }
    HostMemFree(m_special_bbmark);
    m_special_bbmark = nullptr;
}

void BBMgr_PartitionMapCore::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int n = 0; n < 4; ++n)
        phys[n] = m_block_map[n] && logical < m_dev_blocks ? m_block_map[n][logical] : kNotMapped;
}

void BBMgr_PartitionMapCore::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                         uint8_t* data[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    WithholdUnmapped(block, mode, data);
}

void BBMgr_PartitionMapCore::WithholdUnmapped(uint32_t block, DATA_MODE_E& mode,
                                              uint8_t* data[4]) const {
    bool any = false;
    bool unmapped[4];
    for (int n = 0; n < 4; ++n) {
        unmapped[n] =
            !m_block_map[n] || block >= m_dev_blocks || m_block_map[n][block] >= m_dev_blocks;
        any = any || unmapped[n];
    }
    if (!any) return;
    mode = DATA_MODE_PER_SOCKET;
    for (int n = 0; n < 4; ++n)
        if (unmapped[n]) data[n] = nullptr;
}

int BBMgr_PartitionMapCore::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    return MapBlocks();
}

void BBMgr_PartitionMapCore::PartitionsResize(uint32_t count) {
    m_part_start.resize(count, kUnused);
    m_part_end.resize(count, 0);
    m_part_length.resize(count, 0);
    m_part_size.resize(count, 0);
    m_part_gap.resize(count, 0);
    for (auto& bad : m_part_bad) bad.resize(count, 0);
}

void BBMgr_PartitionMapCore::PartitionSet(uint32_t p, uint32_t start, uint32_t end,
                                          uint32_t length) {
    m_part_start[p] = start;
    m_part_end[p] = end;
    m_part_length[p] = length;
    m_part_size[p] = end - start + 1;
}

std::string BBMgr_PartitionMapCore::PartitionFeature(const char* fmt, uint32_t p) const {
    char name[80];
    std::snprintf(name, sizeof name, fmt, unsigned(p + m_names.first));
    return name;
}

void BBMgr_PartitionMapCore::PartitionRead(uint32_t p) {
    uint32_t start = 0, end = 0, length = 0;
    SFValueGetPrivate(PartitionFeature(m_names.start, p).c_str(), &start, __LINE__, m_file);
    SFValueGetPrivate(PartitionFeature(m_names.end, p).c_str(), &end, __LINE__, m_file);
    SFValueGetPrivate(PartitionFeature(m_names.length, p).c_str(), &length, __LINE__, m_file);
    PartitionSet(p, start, end, length);
    if (end > m_dev_blocks && end != kUnused)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Partition End Address exceeds device size.");
}

void BBMgr_PartitionMapCore::FeatureOutOfRange(uint16_t line, const std::string& feature) {
    ThrowF(ERR_ALG_GENERAL, line, m_file, "Parameter out of range: %s", feature.c_str());
}

void BBMgr_PartitionMapCore::WidthError(uint16_t line, const char* text) {
    Throw(ERR_ALG_GENERAL, line, m_file, text);
}

void BBMgr_PartitionMapCore::LayoutCheck(bool leading) {
    bool unused_seen = false;
    int64_t last = -1;  // the previous used partition in `leading` order
    for (uint32_t p = 0; p < PartitionCount(); ++p) {
        if (!IsPartitionUsed(p)) {
            if (leading && p == 0) FeatureOutOfRange(__LINE__, PartitionFeature(m_names.start, 0));
            unused_seen = true;
            continue;
        }
        const int64_t s = m_part_start[p], e = m_part_end[p], len = m_part_length[p];
        if (leading && unused_seen) FeatureOutOfRange(__LINE__, PartitionFeature(m_names.start, p));
        if (int32_t(m_part_start[p]) < 0 || s > int64_t(m_dev_blocks))
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Partition Start Address is invalid value.");
        // The last block is m_dev_blocks - 1: an End at the block count lies
        // past the device as much as a greater one. Checked here, partition by
        // partition, so that the overlap it causes is not blamed on the next
        // partition's Start.
        if (m_part_end[p] >= m_dev_blocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Partition End Address exceeds device size.");
        if (s + len > int64_t(m_dev_blocks))
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Partition Length is invalid value.");
        // The logical blocks of the data must exist, and the data must fit
        // the partition's range whatever the bad blocks.
        if (len > e - s + 1 || s + len + m_offset_blocks > int64_t(m_dev_blocks))
            FeatureOutOfRange(__LINE__, PartitionFeature(m_names.length, p));
        if (leading && last >= 0) {
            const uint32_t q = uint32_t(last);
            if (s < int64_t(m_part_start[q]) + m_part_length[q] || s <= int64_t(m_part_end[q]))
                FeatureOutOfRange(__LINE__, PartitionFeature(m_names.start, p));
        }
        for (uint32_t q = 0; q < p; ++q) {
            if (!IsPartitionUsed(q)) continue;
            const int64_t qs = m_part_start[q], qe = m_part_end[q];
            if (e >= s && qe >= qs && std::max(s, qs) <= std::min(e, qe))
                FeatureOutOfRange(__LINE__, PartitionFeature(m_names.start, p));
        }
        last = p;
    }
}

uint32_t BBMgr_PartitionMapCore::SwitchOffRun(uint64_t hi, uint64_t lo) {
    if (hi <= lo) return 0;
    for (uint64_t b = hi; b-- > lo;)
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, uint32_t(b), false);
    return uint32_t(hi - lo);
}

void BBMgr_PartitionMapCore::MapsAlloc() {
    for (auto*& map : m_block_map) {
        if (map) continue;
        map = static_cast<uint32_t*>(HostMemAlloc(m_dev_blocks * 4));
        if (!map)
            ThrowF(ERR_NO_MEMORY, __LINE__, m_file, "unable to alloc %u bytes for the block map",
                   unsigned(m_dev_blocks * 4));
        std::fill(map, map + m_dev_blocks, kNotMapped);
    }
}

uint32_t BBMgr_PartitionMapCore::CountListedIn(int dut, uint32_t lo, uint32_t hi) const {
    uint32_t count = 0;
    if (!m_bad_blk_table[dut]) return 0;
    for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i) {
        const uint32_t b = m_bad_blk_table[dut][i].bad_blk;
        if (b >= lo && b <= hi) ++count;
    }
    return count;
}

int BBMgr_PartitionMapCore::PartitionCheck(int dut, uint32_t p, uint32_t taken) {
    const uint32_t count = CountListedIn(dut, m_part_start[p], m_part_end[p]);
    m_part_bad[dut][p] = count;
    if (uint64_t(count) + taken <= m_part_size[p] - m_part_length[p]) return 0;
    char line[128];
    std::snprintf(line, sizeof line, m_not_enough_fmt, int(p), int(SocketNumChange(dut + 1)));
    return RefuseSocket(dut, line);
}

void BBMgr_PartitionMapCore::MapPartition(int dut, uint32_t p) {
    uint32_t* map = m_block_map[dut];
    const uint64_t start = m_part_start[p], end = m_part_end[p];
    uint64_t c = start;
    for (uint64_t l = start + m_offset_blocks; l <= end + m_offset_blocks && l < m_dev_blocks;
         ++l) {
        while (c <= end && IsListedBad(dut, uint32_t(c))) ++c;
        map[l] = c <= end ? uint32_t(c) : kNotMapped;
        ++c;
    }
}

int BBMgr_PartitionMapCore::MapBlocks() { return MapPartitions(kNoPartition, nullptr); }

int BBMgr_PartitionMapCore::MapPartitions(uint32_t own, PartitionPlacer place) {
    int result = 0;
    for (int n = 0; n < 4; ++n) {
        if (!m_block_map[n]) continue;
        std::fill(m_block_map[n], m_block_map[n] + m_dev_blocks, kNotMapped);
        std::fill(m_part_bad[n].begin(), m_part_bad[n].end(), 0u);
        for (uint32_t p = 0; p < PartitionCount(); ++p) {
            if (!IsPartitionUsed(p)) continue;
            if (p == own) {
                PartitionRangeCheck(p);
                if ((this->*place)(n, p)) result = 1;
                continue;
            }
            if (PartitionCheck(n, p)) result = 1;
            PartitionRangeCheck(p);
            MapPartition(n, p);
        }
    }
    return result;
}

void BBMgr_PartitionMapCore::PartitionRangeCheck(uint32_t p) {
    if (m_part_end[p] >= m_dev_blocks)
        Throw(ERR_ASSERT, __LINE__, m_file, "assert failed: endPart<m_dev_blocks");
    if (int32_t(m_part_start[p]) < 0)
        Throw(ERR_ASSERT, __LINE__, m_file, "assert failed: logBlock>=0");
}

void BBMgr_PartitionMapCore::MarkTableFromFeatures(uint32_t entries, const char* width_text) {
    uint16_t* t = SpecialBBmarkNew(entries);
    if (t && entries) t[entries - 1] = SBBM_END;
    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
    m_special_bbmark = t;
    if (!t) return;
    // The offset must name a position before the table's end code.
    if (valid && uint64_t(offset) + 1 >= entries)
        FeatureOutOfRange(__LINE__, "Bad Block Marker Offset");
    const bool small_page = m_mainarea_sz_bytes == 512;
    const auto set = [&](uint32_t i, uint16_t code) {
        if (uint64_t(i) + 1 < entries) t[i] = code;
    };
    if (m_dev_word_size == 1) {
        set(0, SBBM_BYTE1_FF);
        if (small_page) set(5, SBBM_BYTE1_FF);
        if (valid) set(offset, SBBM_BYTE1_FF);
    } else if (m_dev_word_size == 2) {
        set(0, SBBM_WORD_FF);
        if (small_page) set(5, SBBM_WORD_FF);
        if (valid) {
            set(offset, SBBM_WORD_FF);
            const uint16_t code = masks == 1 ? SBBM_BYTE1_FF : masks == 2 ? SBBM_BYTE0_FF : 0;
            if (code) {
                set(offset, code);
                set(0, code);
                if (small_page) set(5, code);
            }
        }
    } else {
        WidthError(__LINE__, width_text);
    }
    SpecialBBmarkAnyPosition(t, entries);
}

void BBMgr_PartitionMapCore::MarkTableFixed(uint32_t entries, const MarkEntry* marks,
                                            uint32_t count, uint32_t end8, uint32_t end16) {
    uint16_t* t = SpecialBBmarkNew(entries);
    m_special_bbmark = t;
    if (!t) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) WidthError(__LINE__);
    const bool narrow = m_dev_word_size == 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t code = narrow ? marks[i].code8 : marks[i].code16;
        if (code) t[marks[i].index] = code;
    }
    t[narrow ? end8 : end16] = SBBM_END;
}

// ---- Qualcomm Multiple Partition style ----------------------------------------

const QmpStyle BBMgr_QualcommMPF::kQmpStyle = {
    "..\\BBMgr_QualcommMPF",
    "BBMgr_QualcommMPF: dtor\n",
    kQmpPartitionNames,
    "Not enough blocks in partition %d on SKT %d \n",
    QmpStyle::TABLE_SPARE_BYTES,
    true,
    true,
    false,
};

BBMgr_QualcommMPF::BBMgr_QualcommMPF(BBMGR_CTOR_PARAMS)
    : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kQmpStyle) {}

BBMgr_QualcommMPF::BBMgr_QualcommMPF(BBMGR_CTOR_PARAMS, const QmpStyle& style)
    : BBMgr_PartitionMapCore(BBMGR_CTOR_ARGS, style.file, style.not_enough_fmt, style.names),
      m_style(style) {}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { ose::dbgprintf("%s", m_style.dtor_line); }

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QualcommMPF>(p, 0);
}

bool BBMgr_QualcommMPF::HasSpecialBBmark() {
    return !m_style.mark_large_pages_only || m_page_size > 512;
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    PartitionsResize(16);
    for (uint32_t p = 0; p < 16; ++p) PartitionRead(p);
    LayoutCheck(true);
    PartitionsReadNotify();
    SwitchOffPass();
    MapsAlloc();
    if (!m_special_bbmark) MarkTableBuild();
}

// With the layout checked, exactly the blocks outside every used
// partition's [Start, Start + Length) are switched off, each run from its
// highest block down.
void BBMgr_QualcommMPF::SwitchOffPass() {
    const uint32_t last = PartitionCount() - 1;
    const auto data_end = [&](uint32_t p) { return uint64_t(m_part_start[p]) + m_part_length[p]; };
    for (uint32_t p = last + 1; p-- > 0;) {
        uint32_t count = 0;
        if (!IsPartitionUsed(p)) {
            if (p >= 1 && IsPartitionUsed(p - 1))
                count = SwitchOffRun(m_dev_blocks, data_end(p - 1));
        } else if (p == 0) {
            count = SwitchOffRun(m_part_start[0], 0);
        } else {
            if (p == last && m_style.tail_after_last)
                count = SwitchOffRun(m_dev_blocks, data_end(p));
            count += SwitchOffRun(m_part_start[p], data_end(p - 1));
        }
        m_part_gap[p] = count;
        if (m_style.commit_each) m_flashapi_p->SectorSelUpdate();
    }
    if (!m_style.commit_each) m_flashapi_p->SectorSelUpdate();
}

void BBMgr_QualcommMPF::MarkTableBuild() {
    const uint32_t spare_bytes = m_dev_word_size * m_spare_sz;
    switch (m_style.table) {
        case QmpStyle::TABLE_SPARE_BYTES:
            MarkTableFromFeatures(spare_bytes);
            return;
        case QmpStyle::TABLE_MAIN_AREA: {
            const uint32_t main = m_mainarea_sz_bytes;
            MarkTableFromFeatures(main == 512    ? 16
                                  : main == 2048 ? 64
                                  : main == 4096 ? 224
                                                 : spare_bytes);
            return;
        }
        case QmpStyle::TABLE_64:
            MarkTableFromFeatures(64);
            return;
        // In the fixed tables a mark at any of the positions makes a block
        // bad. (Several "no mark" entries would take a block as bad only
        // when every one was marked, and so miss this device's factory
        // marks, which sit in spare word 0 alone.)
        case QmpStyle::TABLE_SEVEN: {
            static constexpr MarkEntry kMarks[] = {{0, SBBM_BYTE1_NOT_FF, SBBM_WORD_NOT_FF},
                                                   {5, SBBM_BYTE1_NOT_FF, SBBM_WORD_NOT_FF}};
            MarkTableFixed(9, kMarks, 2, 6, 6);
            return;
        }
        case QmpStyle::TABLE_LARGE_PAGE: {
            static constexpr MarkEntry kMarks[] = {{0, SBBM_BYTE1_NOT_FF, SBBM_WORD_NOT_FF},
                                                   {26, 0, SBBM_WORD_NOT_FF},
                                                   {27, 0, SBBM_WORD_NOT_FF},
                                                   {52, SBBM_BYTE1_NOT_FF, 0},
                                                   {53, SBBM_BYTE1_NOT_FF, 0}};
            MarkTableFixed(55, kMarks, 5, 54, 28);
            return;
        }
    }
}

BBMGR_REGISTER_SCHEME("Qualcomm Multiple Partition style", "..\\BBMgr_QualcommMPF", 0x1A,
                      BBMgr_QualcommMPF::Construct)
