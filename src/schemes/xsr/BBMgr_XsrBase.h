// The reserved-block area shared by the XSR and GBBM layout schemes: the
// user area (UBA) with its locked and unlocked parts, the reserved area (RBA)
// at the device end with the control blocks of each socket and the pool of
// replacement blocks, the control pages the target's flash driver reads from
// those blocks (UPCB, LPCB, remap pages, the partition-information page and
// the EPIA page), their spare bytes and codes, and how the pages of the
// control blocks are handed to the engine.
//
// Each scheme configures it with its family: the number of control blocks
// taken from the RBA start and from the device end, how it reads its
// partitions and which pages it writes.
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"

class BBMgr_XsrBase : public BadBlockMgr {
  public:
    enum XSR_FAMILY_E : uint8_t {
        XSR_GBBM2,       // 0x21: three control blocks, pages built whole
        XSR_GBBM2_UPCB,  // 0x1C: three control blocks, first pages mixed with the image
        XSR_ADI,         // 0xAC: boot area 0-7, six control blocks, partition page
        XSR_GBBM22,      // 0x5F, 0x70: six control blocks, four-sector remaps, EPIA
        XSR_PIA,         // 0x4D: six control blocks, scanned partitions, page codes
    };

    // Kinds of control page, in the order a socket's pages are built.
    enum SPECIAL_BLOCK_E : uint8_t {
        SB_UPCB = 0,
        SB_PARTINFO = 1,
        SB_LPCB = 2,
        SB_UNLOCKED_MAP = 3,
        SB_LOCKED_MAP = 4,
        SB_EMPTY_MAP = 5,  // XSR_ADI
        SB_UPCB2 = 5,      // XSR_GBBM22
        SB_EPIA = 6,       // XSR_GBBM22
    };

    struct PartInfoEntry {
        uint32_t id, attribute, start, length;
    };

    static constexpr uint32_t kMaxPartitions = 31;
    static constexpr uint32_t kSector = 512;
    static constexpr uint32_t kRemapPerSector = 127;
    // Blocks 0-7 of XSR_ADI are its boot area.
    static constexpr uint32_t kBootBlocks = 8;

    BBMgr_XsrBase(BBMGR_CTOR_PARAMS, XSR_FAMILY_E family, const char* file);
    ~BBMgr_XsrBase() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                         ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Chooses the control and replacement blocks of every socket; 0 = done.
    uint32_t CalculateReplacementBlks();
    // Builds every socket's control pages: 0 = built, 1 = a socket was failed
    // and the host answered stop. report = false rebuilds without refusing
    // a socket again (its pages stay as they were).
    uint32_t PCBBufferGenerate(bool report = true);
    void SetSpareAreaValues(uint8_t* page, uint8_t* spare, uint8_t special_block);
    void SetSpareAreaValuesLargeDW(uint8_t* page, uint8_t* spare, uint8_t special_block);
    // The page of the image at (block, page), inside the window or fetched
    // from the host into a page of the scheme's own.
    uint8_t* PageDataGetExtra(uint32_t block, uint32_t page, ImagePageInfo& info,
                              bool for_read = false);

    // Reads the partition features in the family's style.
    void InitializePartInfo();
    // Fills m_part_entries from the partition list; returns the entry count.
    uint32_t FillPartEntries();

    // The three-byte code of XSR_ADI's large pages: complemented line and
    // column parities of 512 bytes, packed by bus width (word_size 1 or 2).
    static void AdiGetECC(const uint8_t* data, uint8_t ecc[3], uint32_t word_size);
    // The four-byte code of XSR_PIA: complemented EccGen3, then F0 (even
    // number of one bits) or A0 (odd).
    static void PiaGetECC(const uint8_t* data, uint8_t code[4]);

    // Control block i of DUT index d (the order of the logical control blocks).
    uint32_t ControlBlock(uint32_t i, int d) const { return m_ctl[i][d]; }
    uint32_t NumControlBlocks() const { return m_k1 + m_k2; }

    // ---- data --------------------------------------------------------------
    XSR_FAMILY_E m_family;
    const char* m_file;
    uint32_t m_k1;  // control blocks taken upwards from the RBA start
    uint32_t m_k2;  // control blocks taken downwards from the device end
    uint8_t m_bus_bits;
    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_usUBAStartNo = 0;
    uint32_t m_usUBABlkAmount = 0;
    uint32_t m_UnlockedAreaStartBlk = 0;
    uint32_t m_LPCB_Location = 0;     // XSR_GBBM2_UPCB
    uint32_t m_dwBootLoaderBlks = 0;  // XSR_ADI
    uint32_t m_ctl[6][4] = {};
    // Rebuilds the control pages at block 0, page 0 of every programming pass.
    bool m_rebuild_at_start = false;

    // Partitions: the values as the host gave them, index N - 1 for N.
    uint32_t m_part_id[kMaxPartitions] = {};
    uint32_t m_part_attribute[kMaxPartitions] = {};
    uint32_t m_part_start[kMaxPartitions] = {};
    uint32_t m_part_length[kMaxPartitions] = {};
    uint32_t m_part_count = 0;    // counted style: "NumOfPartEntry"
    uint32_t m_part_found = 0;    // scan style: complete partitions found
    uint8_t m_partition_num = 0;  // scan style: entries of the page
    PartInfoEntry* m_part_entries = nullptr;

    uint32_t m_epia_id = 0;
    uint32_t m_epia_size = 0;
    uint8_t* m_epia_info = nullptr;  // 512 bytes

    uint32_t m_page_bytes = 0;
    uint8_t* m_upcb_buf[4] = {};
    uint8_t* m_partinfo_buf[4] = {};
    uint8_t* m_lpcb_buf[4] = {};
    uint8_t* m_unlocked_map_buf[4] = {};
    uint8_t* m_locked_map_buf[4] = {};
    uint8_t* m_upcb2_buf[4] = {};
    uint8_t* m_epia_buf[4] = {};
    uint8_t* m_out_page[4] = {};
    uint8_t* m_blank_page = nullptr;
    uint8_t* m_empty_map_buf = nullptr;
    uint8_t* m_extra_page = nullptr;  // an image page fetched from the host

  private:
    void AllocBuffers();
    void FreeBuffers();
    void CheckAreas();
    void SelectControlBlocks();
    uint32_t RemapLimit() const;
    uint8_t LastKind() const;
    void BuildPage(int d, uint8_t kind, uint8_t* buf);
    void WriteRemap(int d, uint8_t* buf, bool locked);
    void WriteSpare(uint8_t* buf, uint8_t kind);
    uint8_t* KindBuffer(int d, uint8_t kind);
    bool Exchanging();
    bool GeometryServed() const;
    [[noreturn]] void PageSizeError(uint16_t line);

    void PageDataGbbm2(uint32_t c, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                       uint8_t* data[4], ImagePageInfo& info);
    void PageDataSix(uint32_t c, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]);
    // The buffers of control page kind c: the LPCB's (kind 4) or the UPCB's,
    // and the locked or unlocked map.
    struct SixBufs {
        bool lpcb;
        uint8_t* const* head;
        uint8_t* const* map;
    };
    SixBufs SixBuffers(uint32_t c) const;
    // The control pages of PageDataSix by page size and family.
    void PageDataSixSmall(uint32_t c, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]);
    void PageDataSixAdiPia(uint32_t c, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]);
    void PageDataSixGbbm22(uint32_t c, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]);

    uint8_t* m_heap = nullptr;
};
