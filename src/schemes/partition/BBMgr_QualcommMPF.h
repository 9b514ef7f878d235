// Qualcomm Multiple Partition style and what every partition scheme given in
// blocks shares: up to sixteen (or a configured number of) partitions, each a
// range [Start, End] whose first Length logical blocks carry image data and
// whose rest absorbs the partition's bad blocks; per socket a map from
// logical block (= image block) to physical block, rebuilt at every power up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "schemes/skip/BBMgr_Qualcomm.h"

// The names of a family's partition features: printf formats taking the
// partition's number, which is its index plus `first`.
struct PartitionNames {
    const char* start;
    const char* end;
    const char* length;
    uint32_t first;
};

// Partition parameters in blocks as the QMP features give them.
inline constexpr PartitionNames kQmpPartitionNames = {
    "QMP Partition %u Start", "QMP Partition %u End", "QMP Partition %u Length", 1};

// The map core. A logical block's entry is either a physical block inside its
// partition's range or 0xFFFFFFFF: a partition that holds more bad blocks
// than its spare room fails the socket and its last logical blocks stay
// unmapped, so no physical block ever serves two logical blocks and no data
// spills into the next partition. A socket whose entry for a logical block is
// unmapped gets no data for that block's pages.
class BBMgr_PartitionMapCore : public BBMgr_Qualcomm {
  public:
    static constexpr uint32_t kUnused = 0xFFFFFFFF;     // Start of a partition not used
    static constexpr uint32_t kNotMapped = 0xFFFFFFFF;  // map entry of no physical block

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    // The common checks; when they pass, the maps. Nonzero when the host
    // asked to stop after a failed socket.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_special_bbmark; }
    ~BBMgr_PartitionMapCore() override;

    bool IsPartitionUsed(uint32_t p) const {
        return p < m_part_start.size() && m_part_start[p] != kUnused;
    }
    uint32_t PartitionCount() const { return uint32_t(m_part_start.size()); }

    // Per partition index.
    std::vector<uint32_t> m_part_start;
    std::vector<uint32_t> m_part_end;     // inclusive
    std::vector<uint32_t> m_part_length;  // image blocks from Start
    std::vector<uint32_t> m_part_size;    // End - Start + 1, 32-bit
    std::vector<uint32_t> m_part_gap;     // blocks switched off for the partition
    std::vector<uint32_t> m_part_bad[4];  // per DUT index: listed bad blocks in [Start, End]
    uint16_t* m_special_bbmark = nullptr;
    uint32_t* m_block_map[4] = {};  // per DUT index, m_dev_blocks entries
    // Image blocks ahead of the device data: the data of a partition starts
    // at logical Start + m_offset_blocks.
    uint32_t m_offset_blocks = 0;

  protected:
    BBMgr_PartitionMapCore(BBMGR_CTOR_PARAMS, const char* file, const char* not_enough_fmt,
                           PartitionNames names);

    // Entries kept, new ones not used.
    void PartitionsResize(uint32_t count);
    void PartitionSet(uint32_t p, uint32_t start, uint32_t end, uint32_t length);
    // Reads the three required features of partition p and refuses an End
    // past the device (End -1 aside), used or not.
    void PartitionRead(uint32_t p);
    // The feature name of partition p from one of m_names' formats.
    std::string PartitionFeature(const char* fmt, uint32_t p) const;
    // Refuses a layout the maps cannot hold safely: a used partition whose
    // End, Start or data run past the device (or, with an image offset, whose data
    // window runs past the last logical block), whose Length exceeds its
    // range, or whose range overlaps another used partition's; with
    // `leading`, also a first partition not used and a used partition after
    // one not used.
    void LayoutCheck(bool leading);
    // Switches off blocks hi - 1 down to lo (nothing when hi <= lo) in the
    // program list; the count.
    uint32_t SwitchOffRun(uint64_t hi, uint64_t lo);
    // A map for every DUT index that has none; no host memory raises 31.
    void MapsAlloc();

    // Every socket's map over the used partitions; nonzero when the host
    // asked to stop after a socket failed.
    virtual int MapBlocks();
    // Places partition p of one socket in a way of its own; nonzero when the
    // host asked to stop after the socket failed.
    using PartitionPlacer = int (BBMgr_PartitionMapCore::*)(int dut, uint32_t p);
    static constexpr uint32_t kNoPartition = 0xFFFFFFFFu;
    // MapBlocks' walk: each used partition checked against its spare room
    // and mapped in order around the socket's bad blocks, except partition
    // `own` (kNoPartition: none), which `place` puts where it belongs; the
    // range of every one is checked.
    int MapPartitions(uint32_t own, PartitionPlacer place);
    void PartitionRangeCheck(uint32_t p);
    // Counts d's listed bad blocks of partition p, fails the socket when they
    // and `taken` further blocks of the range exceed the spare room; nonzero
    // when the host then asked to stop.
    int PartitionCheck(int dut, uint32_t p, uint32_t taken = 0);
    // Logical Start + offset + i -> the (i + 1)-th good block of d at or
    // after Start, while that block lies in [Start, End].
    void MapPartition(int dut, uint32_t p);
    uint32_t CountListedIn(int dut, uint32_t lo, uint32_t hi) const;
    // Sockets without a block for the logical block get no data.
    void WithholdUnmapped(uint32_t block, DATA_MODE_E& mode, uint8_t* data[4]) const;

    // The text of a bus neither 8 nor 16 bits wide, as the QMP schemes spell it.
    static constexpr const char* kWidthText = "device data width specified niether 16 nor 8!?";

    // The mark table of the QMP features ("Special BB Mark Valid", "Bad Block
    // Marker Offset", "Bad Block Mark Masks") in `entries` entries; a bus
    // neither 8 nor 16 bits wide raises 553 with `width_text`.
    void MarkTableFromFeatures(uint32_t entries, const char* width_text = kWidthText);
    // A table of `entries` entries whose given entries hold code8 (8-bit
    // bus) or code16 (16-bit bus; 0 = none), ended at entry end8 or end16;
    // left out when the host has no memory.
    struct MarkEntry {
        uint32_t index;
        uint16_t code8, code16;
    };
    void MarkTableFixed(uint32_t entries, const MarkEntry* marks, uint32_t count, uint32_t end8,
                        uint32_t end16);
    [[noreturn]] void WidthError(uint16_t line, const char* text = kWidthText);
    [[noreturn]] void FeatureOutOfRange(uint16_t line, const std::string& feature);

    const char* const m_file;
    const char* const m_not_enough_fmt;
    const PartitionNames m_names;
};

// What sets the QMP schemes apart from one another.
struct QmpStyle {
    const char* file;
    const char* dtor_line;
    PartitionNames names;
    const char* not_enough_fmt;
    enum Table : uint8_t {
        TABLE_SPARE_BYTES,  // one entry a spare byte, from the mark features
        TABLE_MAIN_AREA,    // 16, 64 or 224 entries by the main area, from the features
        TABLE_64,           // 64 entries, from the features
        TABLE_SEVEN,        // positions 0 and 5, features not read
        TABLE_LARGE_PAGE,   // positions 0 and 52/53 (8-bit) or 26/27 (16-bit)
    } table;
    bool tail_after_last;        // a used partition 16 switches off the device tail
    bool commit_each;            // the list is committed after each partition, else once
    bool mark_large_pages_only;  // the table is handed over only above 512 main-area words
};

class BBMgr_QualcommMPF : public BBMgr_PartitionMapCore {
  public:
    explicit BBMgr_QualcommMPF(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void Initialize() override;
    bool HasSpecialBBmark() override;
    ~BBMgr_QualcommMPF() override;

    static const QmpStyle kQmpStyle;

  protected:
    BBMgr_QualcommMPF(BBMGR_CTOR_PARAMS, const QmpStyle& style);
    // Between reading the partitions and switching blocks off.
    virtual void PartitionsReadNotify() {}
    void SwitchOffPass();
    void MarkTableBuild();

    const QmpStyle& m_style;
};
