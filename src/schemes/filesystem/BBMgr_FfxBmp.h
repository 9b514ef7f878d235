// The FlashFX 3.0 block-map layout the 3.0, MarvelECC, X-Loader and 4.1
// schemes share: the top blocks of the device form a reserve area whose good
// blocks replace the user area's bad blocks, socket by socket, and page 0 of
// two adjacent reserve blocks holds the block map (FfxBmpPage, copy 0 below
// copy 1) that tells the file system what each reserve block holds.
//
// FfxBmpPage, in logical byte order, multi-byte fields low byte first:
//   0-7    DB C0 95 77 7A 5C F7 2C
//   8-11   block count, bit 31 its odd-parity bit   16-19 the same
//   12-13  block-size code, bit 15 odd parity        20-21 the same
//   14-15  copy tag: 00 00 copy 0, FF FF copy 1
//   22-23  page-size code 512 or 2048                24-25 FF FF
//   26-27  reserve count, bit 15 odd parity          28-29 the same
//   30-31  FF FF
//   32..   map entry k (4 bytes) describes block dev - 1 - k:
//          FFFFFFFF free, 7FFFFFFE bad, 7FFFFFFF block map, else a replacement
//   spare  FF
// On a x16 device each byte pair of the main area is exchanged, so that the
// bus words read as little-endian 16-bit values.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BadBlockMgr.h"
#include "include/byteorder.h"
#include "ose.h"

class BBMgr_FfxBmp : public BadBlockMgr {
  public:
    static constexpr uint32_t kFree = 0xFFFFFFFFu;
    static constexpr uint32_t kBad = 0x7FFFFFFEu;
    static constexpr uint32_t kMapCopy = 0x7FFFFFFFu;

    ~BBMgr_FfxBmp() override {
        ose::dbgprintf("%s: dtor\n", m_class_name);
        for (auto& socket : m_bmp_page)
            for (uint8_t*& page : socket) {
                HostMemFree(page);
                page = nullptr;
            }
        HostMemFree(m_blank_page);
        m_blank_page = nullptr;
        HostMemFree(m_bbmark_table);
        m_bbmark_table = nullptr;
    }

    void NewImageDataNotify() override {}
    uint32_t NumBlocksProgGet() override { return m_bmp_block + 2; }
    uint32_t NumBlocksReadGet() override { return m_bmp_block; }

    // The block-map blocks always carry their spare area.
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t /*page*/) override {
        if (m_prog_spare_area == 0 && block < m_bmp_block) return m_page_size;
        return m_page_size + m_spare_sz;
    }
    uint32_t NumWordsReadPerPageGet(uint32_t /*block*/, uint32_t /*page*/) override {
        return m_page_size + (m_prog_spare_area ? m_spare_sz : 0);
    }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (logical == m_bmp_block || logical == m_bmp_block + 1) {
            for (int n = 0; n < 4; ++n) phys[n] = m_bmp_phys[n] + (logical - m_bmp_block);
            return;
        }
        UserBlockTranslate(logical, phys);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (block < m_bmp_block) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            UserPageFilter(block, mode, data);
            return;
        }
        if (page != 0) {
            mode = DATA_MODE_COMMON;
            for (int n = 0; n < 4; ++n) data[n] = m_blank_page;
            for (int n = 0; n < 4; ++n)
                if (!m_map_built[n]) {
                    mode = DATA_MODE_PER_SOCKET;
                    data[n] = nullptr;
                }
            return;
        }
        const uint32_t copy = block - m_bmp_block;
        if (copy >= 2)
            Throw(ERR_ASSERT, __LINE__, m_file, "assert failed: bmp_copy<2 && bmp_copy>=0");
        mode = DATA_MODE_PER_SOCKET;
        // A socket whose map could not be placed gets no block-map page.
        for (int n = 0; n < 4; ++n) data[n] = m_map_built[n] ? m_bmp_page[n][copy] : nullptr;
    }

    int BadBlocksReadNotify() override {
        for (bool& built : m_map_built) built = false;
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result) return result;
        return BMPBufferGenerate() ? 1 : 0;
    }

    // Builds every socket's block map and its two pages; true when the host
    // asked to end the operation.
    virtual bool BMPBufferGenerate() = 0;

    // Sets or clears bit `position` so that the value has odd parity (type 1)
    // or even parity (any other type).
    void InsertParityBit(uint16_t& value, int type, int position) {
        uint32_t v = value;
        Parity(v, type, position, 16);
        value = uint16_t(v);
    }
    void InsertParityBit(uint32_t& value, int type, int position) {
        Parity(value, type, position, 32);
    }

    uint32_t m_rba_start = 0;
    uint32_t m_rba_blocks = 0;
    uint32_t m_uba_start = 0;
    uint32_t m_bmp_block = 0;
    uint32_t m_page_bytes = 0;
    uint8_t* m_bmp_page[4][2] = {};
    uint8_t* m_blank_page = nullptr;
    uint16_t* m_bbmark_table = nullptr;
    uint32_t m_last_block;
    uint32_t m_bmp_phys[4] = {};
    bool m_map_built[4] = {};

  protected:
    BBMgr_FfxBmp(BBMGR_CTOR_PARAMS, const char* file, const char* class_name)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_last_block(dev_blocks - 1),
          m_file(file),
          m_class_name(class_name) {}

    uint32_t MainBytes() const { return m_page_size * m_dev_word_size; }
    // Map entries a page holds: (main-area bytes - 32) / 4.
    uint32_t MapEntries() const { return (MainBytes() - 32) / 4; }

    // The header fields that differ between the layouts.
    struct Header {
        uint32_t blocks;      // before its parity bit
        uint16_t block_code;  // with its parity bit
        uint16_t reserve;     // before its parity bit
    };

    // The layout of a reserve of `reserve` top blocks: buffers, the area
    // checks, the block-map blocks' logical numbers and their selection.
    void LayoutInitialize(uint32_t reserve) {
        for (uint32_t& n : m_bad_blk_listed) n = 0;
        m_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
        for (auto& socket : m_bmp_page)
            for (uint8_t*& page : socket)
                if (page == nullptr) page = Alloc(m_page_bytes);
        if (m_blank_page == nullptr) m_blank_page = Alloc(m_page_bytes);
        std::memset(m_blank_page, 0xFF, m_page_bytes);
        m_rba_blocks = reserve;
        m_rba_start = m_dev_blocks - reserve;
        m_uba_start = 0;
        if (m_image_blocks > m_dev_blocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Image blks exceed device blks");
        if (reserve > m_dev_blocks)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA area exceeds device size.");
        if (m_rba_start == 0)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "UBA start block is in RBA area.");
        // The map must describe every reserve block (it is written up to
        // entry reserve - 1), and the reserve must hold the two copies.
        if (MainBytes() < 512 || reserve > MapEntries())
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA area exceeds map table size.");
        if (reserve < 2)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "RBA area too small for the map.");
        // An image of the whole device carries the reserve area's blocks as
        // well, and those are the file system's to fill. A shorter image
        // keeps every block below the reserve but its last two, whose places
        // take the block map (the engine walks only the image's blocks); one
        // reaching into the reserve would lose its last blocks.
        if (m_image_blocks == m_dev_blocks) {
            m_bmp_block = m_rba_start;
        } else if (m_image_blocks >= 2 && m_image_blocks <= m_rba_start + 2) {
            m_bmp_block = m_image_blocks - 2;
            LogF(
                "WARNNING! Blocks #%d and #%d of the data file hold the block map, they have to "
                "be empty!\n",
                int(m_bmp_block), int(m_bmp_block + 1));
        } else {
            ThrowF(ERR_IMAGE_SIZE, __LINE__, m_file,
                   "Image blks %u: 2 to %u, or %u for the whole device", unsigned(m_image_blocks),
                   unsigned(m_rba_start + 2), unsigned(m_dev_blocks));
        }
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_bmp_block, true);
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_bmp_block + 1, true);
        m_flashapi_p->SectorSelUpdate();
    }

    // The user blocks: 1:1, a listed bad block to its replacement on the
    // socket where it is bad.
    virtual void UserBlockTranslate(uint32_t logical, uint32_t phys[4]) {
        for (int n = 0; n < 4; ++n) {
            phys[n] = logical;
            if (!m_map_built[n]) continue;
            for (uint32_t k = 0; k < m_bad_blk_listed[n]; ++k)
                if (m_bad_blk_table[n][k].bad_blk == logical) {
                    phys[n] = m_bad_blk_table[n][k].rep_blk;
                    break;
                }
        }
    }
    // A user page as handed out, for a layout that leaves some sockets out.
    virtual void UserPageFilter(uint32_t /*block*/, DATA_MODE_E& /*mode*/, uint8_t* /*data*/[4]) {}

    virtual Header HeaderFields() {
        Header h;
        h.blocks = m_dev_blocks - m_blk_bad_max;
        uint32_t code = m_page_size * m_pages_per_blk * m_dev_word_size;
        for (uint32_t s = 15; s <= 21; ++s)
            if (code == 1u << s) {
                code = s;
                break;
            }
        InsertParityBit(code, 1, 15);
        h.block_code = uint16_t(code);
        h.reserve = uint16_t(m_blk_bad_max);
        return h;
    }

    // Both copies of socket n's page from the work map.
    void BmpPagesWrite(int n, const uint32_t* map) {
        Header h = HeaderFields();
        uint32_t blocks = h.blocks;
        InsertParityBit(blocks, 1, 31);
        uint16_t reserve = h.reserve;
        InsertParityBit(reserve, 1, 15);
        static const uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
        const uint32_t main = MainBytes();
        for (int copy = 0; copy < 2; ++copy) {
            uint8_t* p = m_bmp_page[n][copy];
            std::memset(p, 0xFF, m_page_bytes);
            std::memcpy(p, kSignature, 8);
            put_le32(p + 8, blocks);
            put_le16(p + 12, h.block_code);
            put_le16(p + 14, copy ? 0xFFFF : 0x0000);
            put_le32(p + 16, blocks);
            put_le16(p + 20, h.block_code);
            put_le16(p + 22, main <= 512 ? 512 : 2048);
            put_le16(p + 26, reserve);
            put_le16(p + 28, reserve);
            for (uint32_t k = 0; k < MapEntries(); ++k) put_le32(p + 32 + 4 * k, map[k]);
            if (m_dev_word_size == 2)
                for (uint32_t i = 0; i + 1 < main; i += 2) std::swap(p[i], p[i + 1]);
        }
    }

    // The two socket checks, made after the map: the reserve must hold the
    // listed blocks and the copies, the map the listed blocks. True when
    // the host asked to stop.
    bool SocketChecks(int n) {
        const uint32_t listed = m_bad_blk_listed[n];
        bool stop = false;
        if (listed > m_blk_bad_max || uint64_t(listed) + 2 > m_rba_blocks)
            stop |= Refuse(n, "Reserved block array too small, need:%d blocks on DUT%d \n", listed);
        if (uint64_t(listed) + 2 > MapEntries())
            stop |= Refuse(n, "Map table is too small for %d blocks on DUT%d \n", listed);
        return stop;
    }
    bool Refuse(int n, const char* fmt, uint32_t listed) {
        LogF(fmt, int(listed), n + 1);
        return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 1) == 0;
    }

    // The block-map pair of the downward sweep: a bad top block is given up
    // alone, a bad block just below the top takes the top with it, any other
    // bad block (or none) ends the sweep. Fills map from entry 0, returns
    // the pair's upper block and leaves k on the next free entry (the pair's
    // first entry when every listed block was consumed) and used on the
    // reserve blocks the sweep took. 0 when the pair would leave the
    // reserve area.
    uint32_t PairSweep(int n, uint32_t* map, uint32_t& k, uint32_t& used) {
        const uint32_t listed = m_bad_blk_listed[n];
        const BadBlkTable* list = m_bad_blk_table[n];
        uint32_t top = m_dev_blocks - 1;
        k = 0;
        used = 2;
        if (listed == 0) {
            map[0] = map[1] = kMapCopy;
            k = 2;
            return top;
        }
        for (uint32_t j = listed; j-- > 0;) {
            const uint32_t b = list[j].bad_blk;
            const uint32_t drop = b == top ? 1 : b == top - 1 ? 2 : 0;
            if (drop == 0) {
                map[k] = map[k + 1] = kMapCopy;
                k += 2;
                break;
            }
            if (top < m_rba_start + 1 + drop) return 0;
            for (uint32_t i = 0; i < drop; ++i) map[k++] = kBad;
            map[k] = map[k + 1] = kMapCopy;
            top -= drop;
            used += drop;
        }
        return top;
    }

    // The block maps of the sweep layouts: per socket the pair sweep, then
    // each bad block of the mapped area (from SweepAreaStart) in list order
    // takes the next reserve block down, the bad reserve blocks met on the
    // way marked bad; then the socket checks and both pages. A socket whose
    // pair or replacements would leave the reserve (onto blocks the image
    // is written to) is refused and gets no map.
    bool SweepBuffersGenerate() {
        std::vector<uint32_t> map(MapEntries());
        bool stop = false;
        for (int n = 0; n < 4; ++n) {
            std::fill(map.begin(), map.end(), kFree);
            const bool placed = SweepMap(n, map.data());
            stop |= SocketChecks(n);
            if (!placed) {
                if (uint64_t(m_bad_blk_listed[n]) + 2 <= m_rba_blocks)
                    stop |= Refuse(n, "Reserved block array too small, need:%d blocks on DUT%d \n",
                                   m_bad_blk_listed[n]);
                continue;
            }
            BmpPagesWrite(n, map.data());
            for (uint8_t* page : m_bmp_page[n]) SweepPageFinish(page);
            m_map_built[n] = true;
        }
        return stop;
    }
    // Bad blocks below it take no replacement (they are skipped in place).
    virtual uint32_t SweepAreaStart() const { return 0; }
    // The map entry of a block replacing bad block b.
    virtual uint32_t RemapEntry(uint32_t b) { return b | 0x80000000u; }
    // A finished block-map page, for a layout that adds to it.
    virtual void SweepPageFinish(uint8_t* /*page*/) {}

    bool SweepMap(int n, uint32_t* map) {
        uint32_t k = 0, used = 0;
        const uint32_t top = PairSweep(n, map, k, used);
        if (top == 0) return false;
        m_bmp_phys[n] = top - 1;
        const uint32_t listed = m_bad_blk_listed[n];
        BadBlkTable* list = m_bad_blk_table[n];
        uint32_t s = 0, low = 0;
        // A bad block at the reserve's first block is a reserve block: it
        // takes no replacement (it would have no map entry).
        for (uint32_t j = 0; j < listed && list[j].bad_blk < m_rba_start; ++j) {
            const uint32_t b = list[j].bad_blk;
            if (b < SweepAreaStart()) {
                ++low;
                continue;
            }
            const uint32_t r = j - low;
            for (uint32_t i = listed; i-- > 0;) {
                if (uint64_t(used) + r + s > m_last_block) return false;
                if (list[i].bad_blk == m_last_block - used - r - s) {
                    ++s;
                    if (k < MapEntries()) map[k++] = kBad;
                }
            }
            if (uint64_t(used) + r + s > m_last_block - m_rba_start) return false;
            list[j].rep_blk = m_last_block - used - r - s;
            map[k++] = RemapEntry(b);
        }
        return true;
    }

    uint8_t* Alloc(uint32_t bytes) {
        auto* p = static_cast<uint8_t*>(HostMemAlloc(bytes));
        if (p == nullptr) Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Malloc is not successful.");
        return p;
    }

    const char* const m_file;
    const char* const m_class_name;

  private:
    void Parity(uint32_t& value, int type, int position, int width) {
        if (position < 0 || position >= width)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "parity bit location invalid");
        const uint32_t bit = 1u << position;
        const int ones = __builtin_popcount(value & ~bit);
        value &= ~bit;
        if ((type == 1) == (ones % 2 == 0)) value |= bit;
    }
};
