// The scheme driver: a test aid that plays the engine's part towards one
// bad-block scheme, on SimHost and four in-memory devices, and records where
// every page went.
//
//   schemetest::SchemeDriver d(schemetest::Geometry::ThisDevice(64));  // 64 blocks
//   d.MakeImage(16);                     // pattern image of 16 blocks (image_blocks = 16)
//   d.SetBadBlocks(0, {3, 7});           // DUT index 0 (socket 4)
//   d.host().SetFeature("...", 1);       // any special feature
//   d.Construct(0x01);                   // "Bad block handling type" = 0x01
//   ASSERT_EQ(d.PowerUp(), 0);           // BadBlocksReadNotify's answer
//   d.Program();
//   EXPECT_EQ(d.placement().blocks.at(3)[0], 4u);
//   EXPECT_TRUE(d.flags().clean());
//
// Set-up (before Construct): the geometry (constructor), params() (the
// BB_SCHEME_PARAMS the engine would build: image_blocks, blk_bad_max 40 by
// default, die sizes, max_avail_size), features, the image, bad blocks per
// DUT index, the sockets present (SetActiveMask), raw device pages
// (SetRawPage, read by the table- and page-check detection), MisCompare
// answers (host().ScriptMisCompare / SetMisCompareDefault) and the host's
// block selection (host().SectorSelSet + SectorSelUpdate; all selected at
// start).
//
// Steps, each in the engine's order of calls:
//  - Construct(id) (or Use(scheme) for a scheme the test built itself):
//    BadBlockMgr::Construct, GetBadBlockMarkOffset,
//    Initialize, NewImageDataNotify, then BB_QueryStyle (only when "bad
//    block detection" is nonzero), BBMDisturbBlankCheck, GetNumBlocksPreProg.
//  - PowerUp(): BB_InitialHandleBBMark; with "bad block detection" set, the
//    table style (BB_TableGetNumPages / BB_TableQueryPage / reading the page
//    as bus words on all four devices / BB_TableAnalyzeResult) or the
//    page-check style, then BB_GetBadBlockInfo (0: with the feature at 1 the
//    scan fails with MisCompare(BB_CHECK), with 2 or more the marks decide);
//    otherwise the bad blocks set with SetBadBlocks on the active sockets;
//    then GetBlocksToMarkBad, NewDevicesNotify, ReportBadBlock per bad block
//    ascending with its DUT mask, ReportBackBadBlock, PostBadBlockInfo,
//    BadBlocksReadNotify (its answer is returned), and the return of
//    pre-programmed blocks to the program list.
//  - Program(first, count, window): on the first call after PowerUp
//    FillBadBlocksWithZeros / EraseBadBlockBeforeFillWithZeros and the
//    pre-program blocks (GetPreProgBlock, through ImageBufGet, deselected);
//    then for every logical block below NumBlocksProgGet in the request and
//    selected in the program list: BlockNumTranslate, QueryExpOnChipECCState,
//    per page NumWordsProgPerPageGet and PageDataGet (both data modes; a
//    null page or socket is skipped), into the active sockets' devices.
//  - Verify(): NumBlocksReadGet, BlockNumTranslate, QueryExpOnChipECCState,
//    NumWordsProgPerPageGet, PageDataGet; returns the pages whose device data
//    differ (main area only when the on-chip ECC answer was nonzero).
//  - Read(dut): NumBlocksReadGet, BlockNumTranslate, NumWordsReadPerPageGet,
//    PageDataGetRead into a read buffer, then NewImageDataNotify; returns the
//    buffer (image size, 0xFF where nothing was read).
//  - BlankCheck(): NumBlocksProgGet, BlockNumTranslate, and with
//    BBMDisturbBlankCheck PageDataGet of page 0; returns the pages not blank.
//  - PowerDown(): CleanUpGetBlocksToMarkBad.
//  - EraseAll(): all devices blank again (the driver erases nothing itself, so
//    a page set with SetRawPage and then programmed counts as programmed twice).
// PowerUp returns -1 when the scheme-driven detection failed and -2 when a
// ReportBadBlock answered nonzero (both fatal in the engine). Blocks
// pre-programmed in a Program call are left out of that call's walk.
// Scheme errors arrive as sim::HostException (the host's ExceptionThrow);
// the driver lets them through. The engine's own event-log lines are not
// posted, so EventLog() holds the scheme's lines only.
//
// Results: placement() (logical block -> physical block per DUT index as
// translated; (logical block, page) -> per DUT the source: image offset or
// the bytes of the scheme's buffer, or nothing), RawPage() per socket,
// host().EventLog(), host().MisCompares(), the selection lists
// (host().Committed / Pending), flags() (a physical page programmed twice, a
// block past the device, a bad block programmed, COMMON pointers that
// differ), special_mark (the scheme's table up to its end code) and the bad-
// block array handed to the scheme.
//
// Memory: the image and the programmed pages are kept in full; keep the image
// small (a few blocks) on large geometries.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BadBlockMgr.h"
#include "host/sim_host.h"

namespace hw {
class MemCtl;
class RamRegion;
}  // namespace hw

namespace schemetest {

struct Geometry {
    uint32_t dev_blocks;
    uint32_t pages_per_blk;
    uint32_t page_size;   // main-area bus words
    uint32_t spare_size;  // spare-area bus words
    uint8_t dev_word_bits;

    uint32_t WordBytes() const { return dev_word_bits / 8; }
    uint32_t PageBytes() const { return (page_size + spare_size) * WordBytes(); }
    uint32_t BlockBytes() const { return PageBytes() * pages_per_blk; }

    // x16, 1024 + 32 words, 64 pages (this device has 2048 blocks).
    static Geometry ThisDevice(uint32_t blocks = 2048) { return {blocks, 64, 1024, 32, 16}; }
    // x8, 2048 + 64 bytes, 64 pages.
    static Geometry X8_2K(uint32_t blocks = 2048) { return {blocks, 64, 2048, 64, 8}; }
    // x8, 4096 + 224 bytes, 128 pages.
    static Geometry X8_4K(uint32_t blocks = 2048) { return {blocks, 128, 4096, 224, 8}; }
};

// Where one socket's data of one logical page came from.
struct PageSource {
    enum Kind { NONE, IMAGE, BUFFER };
    Kind kind = NONE;
    uint64_t image_offset = 0;   // IMAGE: byte offset in the host's image
    std::vector<uint8_t> bytes;  // BUFFER: the bytes handed over
    uint32_t words = 0;          // bus words programmed
    uint32_t phys_block = 0;
};

struct Placement {
    std::map<uint32_t, std::array<uint32_t, 4>> blocks;
    std::map<std::pair<uint32_t, uint32_t>, std::array<PageSource, 4>> pages;
};

struct PageHit {
    int dut;
    uint32_t block;  // physical (past_device: the translated value)
    uint32_t page;
    uint32_t logical;
    bool operator==(const PageHit&) const = default;
};

struct Flags {
    std::vector<PageHit> programmed_twice;
    std::vector<PageHit> past_device;  // a translation past the device on an active socket
    std::vector<PageHit> bad_block_programmed;
    uint32_t common_pointers_differ = 0;
    bool clean() const {
        return programmed_twice.empty() && past_device.empty() && bad_block_programmed.empty() &&
               common_pointers_differ == 0;
    }
};

struct Mismatch {
    int dut;
    uint32_t logical, page;
    bool operator==(const Mismatch&) const = default;
};

class SchemeDriver {
  public:
    explicit SchemeDriver(Geometry g = Geometry::ThisDevice());
    ~SchemeDriver();
    SchemeDriver(const SchemeDriver&) = delete;
    SchemeDriver& operator=(const SchemeDriver&) = delete;

    sim::SimHost& host() { return m_host; }
    const Geometry& geometry() const { return m_geo; }
    BB_SCHEME_PARAMS& params() { return m_params; }

    // ---- set-up ------------------------------------------------------------
    // A pattern image of blocks blocks (every byte a function of its offset,
    // see ImageByte); sets image_blocks.
    void MakeImage(uint32_t blocks);
    static uint8_t ImageByte(uint64_t offset);
    void SetImage(std::vector<uint8_t> image) { m_host.SetImage(std::move(image)); }
    void SetBadBlocks(int dut, std::vector<uint32_t> blocks);
    void SetActiveMask(uint8_t mask);
    uint8_t ActiveMask() const;
    void SetRawPage(int dut, uint32_t block, uint32_t page, std::vector<uint8_t> bytes);

    // ---- the engine's steps ------------------------------------------------
    BadBlockMgr* Construct(uint32_t id);
    // The same initialisation for a scheme built by the test (for example
    // BadBlockMgr::ConstructScheme<MyScheme>(&d.params(), 0)); the driver
    // takes it over and destroys it.
    BadBlockMgr* Use(BadBlockMgr* scheme);
    BadBlockMgr* scheme() { return m_scheme; }
    uint32_t mark_offset() const { return m_mark_offset; }
    BBMARK_STYLE_E style() const { return m_style; }
    int PowerUp();
    // count 0: up to NumBlocksProgGet. window_len 0: the whole image.
    void Program(uint32_t first = 0, uint32_t count = 0, uint32_t window_offset = 0,
                 uint32_t window_len = 0);
    std::vector<Mismatch> Verify();
    std::vector<uint8_t> Read(int dut);
    // Blank check: the pages of the selected logical blocks below
    // NumBlocksProgGet that are not all 0xFF; with BBMDisturbBlankCheck only
    // on the sockets that get data for page 0 of the block.
    std::vector<Mismatch> BlankCheck();
    void PowerDown();
    // Erases every page of every socket (the pages set with SetRawPage too).
    void EraseAll();
    // Destroys the scheme (DeleteObj).
    void Destroy();

    // ---- results -----------------------------------------------------------
    const Placement& placement() const { return m_placement; }
    const Flags& flags() const { return m_flags; }
    // Page bytes as the socket holds them (0xFF where nothing was programmed).
    std::vector<uint8_t> RawPage(int dut, uint32_t block, uint32_t page) const;
    bool Programmed(int dut, uint32_t block, uint32_t page) const;
    const std::vector<uint8_t>& bad_block_array() const { return m_bb_array; }
    std::vector<uint16_t> special_mark;       // up to and including SBBM_END
    int blocks_to_mark_result = 2;            // GetBlocksToMarkBad's answer
    std::vector<uint32_t> blocks_to_mark[4];  // its lists when it answered 0
    int fill_bad_with_zeros = 0, erase_before_fill = 0;
    std::vector<uint32_t> preprogrammed;  // logical blocks pre-programmed
    bool disturb_blank_check = false;
    int preprog_count = 0;
    std::map<uint32_t, bool> onchip_ecc;  // logical block -> QueryExpOnChipECCState
    uint32_t pool_live_at_start() const { return m_pool_start; }

  private:
    void ProgramBlock(uint32_t logical, const uint32_t phys[4], ImagePageInfo& info, bool record);
    void WritePage(int dut, uint32_t phys, uint32_t page, uint32_t logical, const uint8_t* data,
                   uint32_t bytes, bool fill);
    int Detect();
    std::vector<uint16_t> PageWords(int dut, uint32_t block, uint32_t page) const;
    uint64_t Key(uint32_t block, uint32_t page) const {
        return uint64_t(block) * m_geo.pages_per_blk + page;
    }

    Geometry m_geo;
    sim::SimHost m_host;
    BB_SCHEME_PARAMS m_params{};
    std::unique_ptr<hw::MemCtl> m_memctl;
    std::unique_ptr<hw::RamRegion> m_fpga;
    BadBlockMgr* m_scheme = nullptr;
    uint32_t m_mark_offset = 0;
    BBMARK_STYLE_E m_style = BBMARK_DEFAULT;
    uint32_t m_detection = 0;
    std::vector<uint32_t> m_bad[4];
    std::vector<uint8_t> m_bb_array;
    std::map<uint64_t, std::vector<uint8_t>> m_dev[4];
    Placement m_placement;
    Flags m_flags;
    bool m_first_program = true;
    std::vector<uint8_t> m_preprog_flags;
    uint32_t m_pool_start = 0;
};

}  // namespace schemetest
