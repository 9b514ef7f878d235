// The Quillarno2 region schemes: a fixed map of regions, each skipping bad
// blocks from its own first block and clamped at its last; a dynamic area
// above block 65 in which small runs of logical blocks go to the first runs
// of good blocks; language groups of 398 blocks at the top of the device,
// each starting with two good pairs; a management page (page 0 of logical
// blocks 0 and 65) per socket with the byte addresses of the places chosen
// there, under the line/column parity code; and per-socket copies of the
// image blocks that hold byte addresses of other blocks, with each address
// moved to where its block went on that socket.
//
// Two layouts: the first (0x33) with seven pairs and a triple in the
// dynamic area and three language groups; version 1.27 (0x41) with a single
// block, seven pairs and two quads and four or five language groups.
#pragma once
#include <cstdint>

#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Quillarno2Common : public BBMgr_Skip {
  public:
    ~BBMgr_Quillarno2Common() override;

    void Initialize() override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

    // The first block at or above block not listed bad on dut.
    uint32_t Search_Valid_Block(int dut, uint32_t block) const;
    // The first start at or above start with count blocks none listed bad on dut.
    uint32_t Assign_Dynamic_Region(int dut, uint32_t start, uint32_t count) const;
    void Store_Address_Into_Managment_Block(int dut, uint32_t index, uint32_t block);
    void Store_ECC_Into_Managment_Block(int dut, int which, uint32_t code);

    static constexpr int kMaxDyn = 10;
    static constexpr int kMaxGroups = 6;
    static constexpr uint32_t kGroupBlocks = 398;

    uint8_t* m_mgmtPage[4] = {};
    uint32_t m_dynStart[4][kMaxDyn] = {};
    uint32_t m_groupPair[4][kMaxGroups][2] = {};
    uint32_t m_languageCnt = 3;
    uint8_t* m_workspace = nullptr;
    uint32_t m_mainBytes, m_spareBytes, m_pageBytes;

  protected:
    BBMgr_Quillarno2Common(BBMGR_CTOR_PARAMS, bool v127);

  private:
    // One image block in the work space: its slot and the first of the
    // per-socket copies, copy_stride slots apart.
    struct Slot {
        uint32_t block, slot, copies, stride;
    };
    uint32_t BlockBytes() const { return m_pageBytes * m_pages_per_blk; }
    uint32_t AddrBlockBytes() const { return m_mainBytes * m_pages_per_blk; }
    uint8_t* SlotAt(uint32_t slot) const { return m_workspace + uint64_t(slot) * BlockBytes(); }
    uint32_t GroupStart(uint32_t g) const;
    uint32_t GroupSlotBase(uint32_t g) const { return (m_v127 ? 20 : 0) + 30 * g; }
    uint32_t SlotsNeeded() const { return m_v127 ? 20 + 30 * m_languageCnt : 100; }
    int SlotList(Slot* out) const;
    const Slot* SlotOf(uint32_t block) const;
    // The skip from start, clamped: own turns false when the clamp acted.
    uint32_t SkipClamped(int dut, uint32_t block, uint32_t start, uint32_t clamp, bool* own);
    static uint32_t ClampOf(uint32_t p, uint32_t clamp, bool* own);
    // The block of one socket; own (when given): whether the logical block
    // has that block to itself.
    uint32_t TranslateOne(int dut, uint32_t block, bool* own = nullptr);
    void Entries(int dut);
    void MoveGroupAddresses(uint32_t g, uint32_t k);
    void MoveSingleAddresses(uint32_t slot_index, uint32_t dyn);

    const bool m_v127;
    const char* const m_file;
    Slot m_slots[4 + 6 * kMaxGroups] = {};
    int m_slot_count = 0;
};
