#include <cstring>

#include "ecc/LineColumnParity.h"
#include "include/byteorder.h"
#include "ose.h"
#include "schemes/partition/BBMgr_PartitionCommon.h"
#include "schemes/partition/BBMgr_Quillarno2.h"

namespace {
const char* const kSignature = "Quillarno2";
constexpr uint32_t kLangCntLine = 343;
const char* const kLanguageCnt = "Quillarno2 - language cnt";
}  // namespace

BBMgr_Quillarno2Common::BBMgr_Quillarno2Common(BBMGR_CTOR_PARAMS, bool v127)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_mainBytes(m_page_size * m_dev_word_size),
      m_spareBytes(m_spare_sz * m_dev_word_size),
      m_pageBytes(m_mainBytes + m_spareBytes),
      m_v127(v127),
      m_file(v127 ? "..\\BBMgr_Quillarno2_1_27" : "..\\BBMgr_Quillarno2") {}

BBMgr_Quillarno2Common::~BBMgr_Quillarno2Common() {
    for (auto*& page : m_mgmtPage) {
        HostMemFree(page);
        page = nullptr;
    }
}

uint32_t BBMgr_Quillarno2Common::GroupStart(uint32_t g) const {
    return m_v127 ? m_dev_blocks - kGroupBlocks * (m_languageCnt - g)
                  : m_dev_blocks - 1524 + kGroupBlocks * g;
}

int BBMgr_Quillarno2Common::SlotList(Slot* out) const {
    int n = 0;
    if (m_v127) {
        out[n++] = {80, 0, 2, 2};
        out[n++] = {81, 1, 3, 2};
        out[n++] = {84, 10, 12, 2};
        out[n++] = {85, 11, 13, 2};
    } else {
        out[n++] = {79, 90, 92, 2};
        out[n++] = {80, 91, 93, 2};
    }
    static const uint32_t kGroupOffsets[6] = {0, 1, 2, 3, 68, 69};
    for (uint32_t g = 0; g < m_languageCnt; ++g)
        for (uint32_t k = 0; k < 6; ++k)
            out[n++] = {GroupStart(g) + kGroupOffsets[k], GroupSlotBase(g) + k,
                        GroupSlotBase(g) + 6 + k, 6};
    return n;
}

const BBMgr_Quillarno2Common::Slot* BBMgr_Quillarno2Common::SlotOf(uint32_t block) const {
    for (int i = 0; i < m_slot_count; ++i)
        if (m_slots[i].block == block) return &m_slots[i];
    return nullptr;
}

void BBMgr_Quillarno2Common::Initialize() {
    for (auto*& page : m_mgmtPage) {
        if (page) continue;
        page = static_cast<uint8_t*>(HostMemAlloc(m_pageBytes));
        if (page == nullptr)
            ThrowF(ERR_NO_MEMORY, __LINE__, m_file, "unable to alloc %u bytes for the page",
                   unsigned(m_pageBytes));
    }
    if (m_v127) {
        SFValueGetPrivate(kLanguageCnt, &m_languageCnt, kLangCntLine, m_file);
        if (m_languageCnt != 4 && m_languageCnt != 5)
            Throw(ERR_ALG_GENERAL, 345, m_file,
                  "Parameter out of range: Quillarno2 - language cnt ");
    }
    // The fixed regions and the language groups must lie on the device.
    const uint32_t needed =
        m_v127 ? (kGroupBlocks * m_languageCnt > 450 ? kGroupBlocks * m_languageCnt : 450) : 1524;
    if (m_dev_blocks < needed)
        ThrowF(ERR_ADDR_RANGE, __LINE__, m_file,
               "Device too small for this layout: %u blocks, %u needed", unsigned(m_dev_blocks),
               unsigned(needed));
    // The bad-block entries from byte 256 must fit the management page.
    if (256 + uint64_t(4) * m_blk_bad_max > m_pageBytes)
        partcommon::OutOfRange(*this, "BB: max allowed", __LINE__, m_file);

    m_slot_count = SlotList(m_slots);
    m_workspace =
        partcommon::WorkspaceTake(*this, uint64_t(SlotsNeeded()) * BlockBytes(), __LINE__, m_file);
    for (int i = 0; i < m_slot_count; ++i)
        partcommon::ImageRead(*this, uint64_t(m_slots[i].block) * BlockBytes(),
                              SlotAt(m_slots[i].slot), BlockBytes(), __LINE__, m_file);
    m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, 65, true);
    m_flashapi_p->SectorSelUpdate();
    BadBlockMgr::Initialize();
}

void BBMgr_Quillarno2Common::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (int d = 0; d < 4; ++d) {
        if (!m_mgmtPage[d]) continue;
        std::memset(m_mgmtPage[d], 0xFF, m_pageBytes);
        std::memcpy(m_mgmtPage[d], kSignature, 10);
        Store_Address_Into_Managment_Block(d, 1, 65);
        if (m_v127) {
            Store_Address_Into_Managment_Block(d, 22, 129);
            Store_Address_Into_Managment_Block(d, 24, 385);
            Store_Address_Into_Managment_Block(d, 26, 449);
        } else {
            Store_Address_Into_Managment_Block(d, 19, 193);
            Store_Address_Into_Managment_Block(d, 21, 449);
            Store_Address_Into_Managment_Block(d, 23, 513);
            Store_Address_Into_Managment_Block(d, 24, m_dev_blocks - 330);
            Store_Address_Into_Managment_Block(d, 25, m_dev_blocks);
        }
    }
    if (!m_workspace) return;
    for (int i = 0; i < m_slot_count; ++i)
        for (uint32_t d = 0; d < 4; ++d)
            std::memcpy(SlotAt(m_slots[i].copies + m_slots[i].stride * d), SlotAt(m_slots[i].slot),
                        BlockBytes());
}

uint32_t BBMgr_Quillarno2Common::Search_Valid_Block(int dut, uint32_t block) const {
    while (IsListedBad(dut, block)) ++block;
    return block;
}

uint32_t BBMgr_Quillarno2Common::Assign_Dynamic_Region(int dut, uint32_t start,
                                                       uint32_t count) const {
    // Each round moves start past a listed block, so the lists bound the search.
    for (;;) {
        uint64_t past = 0;
        const BadBlkTable* list = m_bad_blk_table[dut];
        for (uint32_t i = 0; list && i < m_bad_blk_listed[dut]; ++i) {
            const uint32_t b = list[i].bad_blk;
            if (b >= start && uint64_t(b) < uint64_t(start) + count && b + uint64_t(1) > past)
                past = b + uint64_t(1);
        }
        if (past == 0) return start;
        start = uint32_t(past);
    }
}

void BBMgr_Quillarno2Common::Store_Address_Into_Managment_Block(int dut, uint32_t index,
                                                                uint32_t block) {
    uint32_t at;
    if (index < 100)
        at = 10 + 4 * index;
    else if (index < 200)
        at = 128 + 4 * (index - 100);
    else
        at = 256 + 4 * (index - 200);
    if (at + 4 > m_pageBytes) return;
    put_be32(m_mgmtPage[dut] + at, block * AddrBlockBytes());
}

void BBMgr_Quillarno2Common::Store_ECC_Into_Managment_Block(int dut, int which, uint32_t code) {
    put_be32(m_mgmtPage[dut] + (which == 0 ? 124 : 252), code);
}

void BBMgr_Quillarno2Common::Entries(int d) {
    const auto store = [&](uint32_t index, uint32_t block) {
        Store_Address_Into_Managment_Block(d, index, block);
    };
    // A run that does not end on the device has no place for its blocks.
    const auto on_device = [&](uint32_t start, uint32_t count) {
        if (uint64_t(start) + count > m_dev_blocks)
            ThrowF(ERR_ADDR_RANGE, __LINE__, m_file,
                   "No good blocks for a run of %u from block %u on DUT%d", unsigned(count),
                   unsigned(start), int(SocketNumChange(uint32_t(d) + 1)));
        return start;
    };
    uint32_t* dyn = m_dynStart[d];
    // The dynamic runs from s on: run r of count blocks in dyn[first_dyn + r],
    // its start and start + count in the entries from first_entry. Then
    // the first block after the last run.
    const auto runs = [&](uint32_t s, int first_dyn, uint32_t first_entry, int n, uint32_t count) {
        for (int r = 0; r < n; ++r) {
            dyn[first_dyn + r] = s = on_device(Assign_Dynamic_Region(d, s, count), count);
            store(first_entry + 2 * uint32_t(r), s);
            store(first_entry + 2 * uint32_t(r) + 1, s + count);
            s += count;
        }
        return s;
    };
    if (m_v127) {
        store(0, Search_Valid_Block(d, 1));
        store(23, Search_Valid_Block(d, 129));
        store(25, Search_Valid_Block(d, 385));
        dyn[0] = on_device(Search_Valid_Block(d, 65), 1);
        store(2, dyn[0]);
        runs(runs(dyn[0] + 1, 1, 3, 7, 2), 8, 17, 2, 4);
        // The second quad's end goes into entry 21 as well.
        store(21, dyn[9] + 4);
    } else {
        store(0, Search_Valid_Block(d, 1));
        store(20, Search_Valid_Block(d, 193));
        store(22, Search_Valid_Block(d, 449));
        runs(runs(65, 0, 2, 7, 2), 7, 16, 1, 3);
        store(18, dyn[7] + 3);
    }
    uint8_t* page = m_mgmtPage[d];
    std::memset(page + 124, 0xFF, 4);
    Store_ECC_Into_Managment_Block(d, 0, tools_calculate_ecc(page, 128));
    for (uint32_t g = 0; g < m_languageCnt; ++g) {
        const uint32_t gs = GroupStart(g);
        uint32_t* pair = m_groupPair[d][g];
        pair[0] = on_device(Assign_Dynamic_Region(d, gs, 2), 2);
        pair[1] = on_device(Assign_Dynamic_Region(d, pair[0] + 2, 2), 2);
        const uint32_t first = Search_Valid_Block(d, gs + 68);
        store(100 + 6 * g, pair[0]);
        store(101 + 6 * g, pair[1]);
        store(102 + 6 * g, gs + 68);
        store(103 + 6 * g, first);
        store(104 + 6 * g, Search_Valid_Block(d, first + 1));
        store(105 + 6 * g, gs + kGroupBlocks);
    }
    std::memset(page + 252, 0xFF, 4);
    Store_ECC_Into_Managment_Block(d, 1, tools_calculate_ecc(page + 128, 128));
    for (uint32_t k = 0; k < m_bad_blk_listed[d]; ++k)
        store(200 + k, m_bad_blk_table[d][k].bad_blk);
}

int BBMgr_Quillarno2Common::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result) return result;
    for (int d = 0; d < 4; ++d)
        if (m_mgmtPage[d]) Entries(d);
    for (uint32_t g = 0; g < m_languageCnt; ++g)
        for (uint32_t k : {0u, 1u, 4u}) MoveGroupAddresses(g, k);
    if (m_v127) {
        MoveSingleAddresses(0, 8);
        MoveSingleAddresses(2, 9);
    } else {
        MoveSingleAddresses(0, 7);
    }
    return result;
}

// The byte addresses in group block k (Gg, Gg + 1 or Gg + 68) point at
// blocks of the device: on a socket where such a block went elsewhere, the
// copy gets the moved address and the block two slots on its code.
void BBMgr_Quillarno2Common::MoveGroupAddresses(uint32_t g, uint32_t k) {
    const uint32_t base = GroupSlotBase(g), bytes = BlockBytes(), unit = AddrBlockBytes();
    const uint8_t* image = SlotAt(base + k);
    // The code blocks: Gg + 2, Gg + 3 and Gg + 69.
    const uint32_t code_k = k == 4 ? 5 : k + 2;
    for (uint32_t w = 0; w + 4 <= bytes; w += 4) {
        const uint32_t v = be32(image + w);
        if (v == 0xFFFFFFFFu) continue;
        const uint32_t b = v / unit;
        // Not an address on this device: left as the image has it.
        if (b >= m_dev_blocks) continue;
        uint32_t phys[4];
        BlockNumTranslate(b, phys);
        for (uint32_t d = 0; d < 4; ++d) {
            if (phys[d] == b) continue;
            uint8_t* copy = SlotAt(base + 6 + 6 * d + k);
            uint8_t* code = SlotAt(base + 6 + 6 * d + code_k);
            put_be32(copy + w, v + (phys[d] - b) * unit);
            put_be32(code + w, tools_calculate_ecc(copy + w, 4));
        }
    }
}

// Every address in a single patched block (the slot_index-th of the slot
// list, its code block the next one) moves to the third block of dynamic
// run dyn on each socket, offsets kept.
void BBMgr_Quillarno2Common::MoveSingleAddresses(uint32_t slot_index, uint32_t dyn) {
    const Slot& s = m_slots[slot_index];
    const Slot& c = m_slots[slot_index + 1];
    const uint32_t bytes = BlockBytes(), unit = AddrBlockBytes();
    const uint8_t* image = SlotAt(s.slot);
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t target = m_dynStart[d][dyn] + 2;
        uint8_t* copy = SlotAt(s.copies + s.stride * d);
        uint8_t* code = SlotAt(c.copies + c.stride * d);
        for (uint32_t w = 0; w + 4 <= bytes; w += 4) {
            const uint32_t v = be32(image + w);
            if (v == 0xFFFFFFFFu || v / unit == target) continue;
            put_be32(copy + w, target * unit + v % unit);
            put_be32(code + w, tools_calculate_ecc(copy + w, 4));
        }
    }
}

uint32_t BBMgr_Quillarno2Common::SkipClamped(int dut, uint32_t block, uint32_t start,
                                             uint32_t clamp, bool* own) {
    // Every region, the top one too, ends at its clamp: a region short of
    // good blocks piles its last logical blocks on its last block and never
    // reaches past the device.
    return ClampOf(SkipBlockGet(dut, block, start), clamp, own);
}

uint32_t BBMgr_Quillarno2Common::ClampOf(uint32_t p, uint32_t clamp, bool* own) {
    if (p <= clamp) return p;
    *own = false;
    return clamp;
}

uint32_t BBMgr_Quillarno2Common::TranslateOne(int n, uint32_t b, bool* own) {
    bool ignored = true;
    if (own == nullptr) own = &ignored;
    *own = true;
    const uint32_t* dyn = m_dynStart[n];
    const uint32_t g0 = GroupStart(0);
    // The blocks below the one all the unused logical blocks share.
    const uint32_t shared = m_v127 ? 128 : 192;
    const auto run = [&](uint32_t p) {
        *own = p < shared;
        return p;
    };
    if (b == 0) return SkipClamped(n, 0, 0, m_dev_blocks - 1, own);
    if (b <= 64) return SkipClamped(n, b, 1, 64, own);
    if (m_v127) {
        if (b == 65) return run(dyn[0]);
        if (b <= 79) return run(dyn[1 + (b - 66) / 2] + (b - 66) % 2);
        if (b <= 83) return run(dyn[8] + b - 80);
        if (b <= 87) return run(dyn[9] + b - 84);
    } else {
        if (b <= 78) return run(dyn[(b - 65) / 2] + (b - 65) % 2);
        if (b <= 81) return run(dyn[7] + b - 79);
    }
    if (b <= shared) {
        *own = b == shared;
        return shared;
    }
    if (m_v127) {
        if (b <= 384) return SkipClamped(n, b, 129, 384, own);
        if (b <= 448) return SkipClamped(n, b, 385, 448, own);
        if (b < g0) return SkipClamped(n, b, 449, g0 - 1, own);
    } else {
        if (b <= 448) return SkipClamped(n, b, 193, 448, own);
        if (b <= 512) return SkipClamped(n, b, 449, 512, own);
        if (b < g0) return SkipClamped(n, b, 513, g0 - 1, own);
    }
    for (uint32_t g = 0; g < m_languageCnt; ++g) {
        const uint32_t gs = GroupStart(g);
        if (b < gs || b >= gs + kGroupBlocks) continue;
        const uint32_t o = b - gs, p1 = m_groupPair[n][g][0], p2 = m_groupPair[n][g][1];
        if (o < 4) {
            const uint32_t p = o < 2 ? p1 + o : p2 + o - 2;
            *own = p <= gs + 67;
            return p;
        }
        if (o < 68) return ClampOf(SkipBlockGet(n, p2 + o - 2, p2 + 2), gs + 67, own);
        return ClampOf(SkipBlockGet(n, b, gs + 68), gs + kGroupBlocks - 1, own);
    }
    return SkipClamped(n, b, m_dev_blocks - 330, m_dev_blocks - 1, own);
}

void BBMgr_Quillarno2Common::BlockNumTranslate(uint32_t block, uint32_t phys[4]) {
    if (block >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, m_file);
    for (int n = 0; n < 4; ++n) phys[n] = TranslateOne(n, block);
}

void BBMgr_Quillarno2Common::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                         uint8_t* data[4], ImagePageInfo& info) {
    if (page == 0 && (block == 0 || block == 65) && m_mgmtPage[0]) {
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < 4; ++d) data[d] = m_mgmtPage[d];
    } else if (const Slot* s = m_workspace && page < m_pages_per_blk ? SlotOf(block) : nullptr) {
        mode = DATA_MODE_PER_SOCKET;
        for (uint32_t d = 0; d < 4; ++d)
            data[d] = SlotAt(s->copies + s->stride * d) + uint64_t(page) * m_pageBytes;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    // A logical block without a place of its own (one piled onto the last
    // block of a region short of good blocks, or one of the unused blocks
    // that all share a block) gets no data, so that it cannot overwrite the
    // data of the block's own logical block; nor does a socket whose block
    // is bad.
    if (block >= m_dev_blocks) return;
    for (int d = 0; d < 4; ++d) {
        bool own = true;
        const uint32_t phys = TranslateOne(d, block, &own);
        if (own && !IsListedBad(d, phys)) continue;
        if (mode == DATA_MODE_COMMON)
            for (int n = 1; n < 4; ++n) data[n] = data[0];
        mode = DATA_MODE_PER_SOCKET;
        data[d] = nullptr;
    }
}
