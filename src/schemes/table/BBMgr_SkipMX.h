// The i.MX boot-block copy schemes: the first pages of the image's fourth-last
// block carry a boot header; each socket gets a copy with the header patched
// for its bad blocks, programmed into the first pages of each of its four
// highest good blocks. Every other block is placed by the skip translation
// through a per-socket block map.
//
// The host's work space holds the image's boot window (W bytes) at offset 0
// and one patched copy per DUT index d at W * (d + 1).
#pragma once
#include <cstdint>
#include <cstring>

#include "BBMgr_JvhHeader.h"
#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_SkipMX : public BBMgr_Skip {
  public:
    using BBMgr_Skip::BlockNumTranslate;

    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (logical >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, m_file);
        for (int n = 0; n < 4; ++n) phys[n] = m_blk_map[n][logical];
    }

    // Every power up patches fresh copies of the window.
    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (m_ws == nullptr) return;  // Initialize did not get the window
        for (uint32_t n = 0; n < 4; ++n) std::memcpy(Copy(n), m_ws, m_window);
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result) return result;
        for (uint32_t* map : m_blk_map) std::memset(map, 0xFF, 4 * size_t(m_dev_blocks));
        for (uint32_t l = 0; l < m_dev_blocks - m_blk_bad_max; ++l) {
            SkipTranslate(l, m_phys_tmp, 0, __LINE__, m_file, false);
            for (int n = 0; n < 4; ++n) m_blk_map[n][l] = m_phys_tmp[n];
        }
        // The image's last block on the highest good block, the one before on
        // the next good block below it, and so on.
        for (uint32_t i = m_dev_blocks; i-- > m_dev_blocks - 4;)
            for (int n = 0; n < 4; ++n) {
                uint64_t c = i, h = m_dev_blocks - 1;
                for (;;) {
                    const uint32_t k = CountListed(n, c, h);
                    if (k == 0 || c == 0) break;
                    h = c - 1;
                    c = c >= k ? c - k : 0;
                }
                m_blk_map[n][i] = uint32_t(c);
            }
        if (m_ws)
            for (int n = 0; n < 4; ++n) Patch(n);
        return 0;
    }

    uint32_t m_page_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
    uint32_t m_block_bytes;
    uint32_t* m_blk_map[4] = {};
    uint32_t m_phys_tmp[4] = {};
    uint32_t m_rec_tag[16] = {};
    uint32_t m_rec_blk[16] = {};
    uint8_t* m_ws = nullptr;

  protected:
    BBMgr_SkipMX(BBMGR_CTOR_PARAMS, const char* file, uint32_t window_pages, uint32_t sector_spare)
        : BBMgr_Skip(BBMGR_CTOR_ARGS),
          m_page_main_bytes(page_size * (dev_word_bits / 8)),
          m_spare_bytes(spare_size * (dev_word_bits / 8)),
          m_page_bytes(m_page_main_bytes + m_spare_bytes),
          m_block_bytes(m_page_bytes * pages_per_blk),
          m_file(file),
          m_window_pages(window_pages),
          m_window(window_pages * m_page_bytes),
          m_sector_spare(sector_spare) {}

    uint32_t FirstAfterData() const { return m_dev_blocks - m_blk_bad_max - 4; }  // A
    uint8_t* Copy(uint32_t dut) const { return m_ws + size_t(m_window) * (dut + 1); }

    // The maps, then the program list as the scheme's rule edits it.
    void MapsAllocate() {
        for (uint32_t*& map : m_blk_map) {
            if (map) continue;
            map = static_cast<uint32_t*>(HostMemAlloc(4 * m_dev_blocks));
            if (map == nullptr)
                Throw(ERR_ALG_GENERAL, __LINE__, m_file, "No Enough memory allocated\n");
            std::memset(map, 0xFF, 4 * size_t(m_dev_blocks));
        }
    }

    // The boot window of the image into the work space, which must hold it
    // and the four copies; the header's signature and records from it.
    // Returns false at the first signature byte that differs.
    bool WindowRead() {
        void* ws = nullptr;
        const uint32_t size = m_flashapi_p->WorkspaceGet(&ws);
        if (ws == nullptr || uint64_t(size) < 5 * uint64_t(m_window))
            Throw(ERR_WORKSPACE, __LINE__, m_file);
        m_ws = static_cast<uint8_t*>(ws);
        const uint64_t at = uint64_t(m_block_bytes) * (m_dev_blocks - 4);
        if (at > 0xFFFFFFFFu) Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        // A short image must not leave the signature and records to stale
        // bytes of the work space.
        if (m_flashapi_p->ImageBufGet(uint32_t(at), &m_ws, m_window) < m_window)
            Throw(ERR_IMAGE_SIZE, __LINE__, m_file);
        for (uint32_t i = 0; i < 4; ++i)
            if (m_ws[i] != jvh::kSignatureBytes[i]) return false;
        jvh::Header h(m_ws, m_sector_spare);
        for (uint32_t n = 0; n < jvh::kRecords; ++n) {
            m_rec_tag[n] = h.Get(jvh::RecordTag(n));
            m_rec_blk[n] = h.Get(jvh::RecordBlock(n));
        }
        return true;
    }

    // The scheme's own fields and the sector codes of the copy of DUT dut.
    virtual void PatchOwn(uint8_t* copy) = 0;

    // The pages handed out from the copies: pages below the window's of the
    // four boot blocks; null when the page is not one of them.
    bool BootPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]) {
        if (block < m_dev_blocks - 4 || page >= m_window_pages) return false;
        mode = DATA_MODE_PER_SOCKET;
        for (uint32_t n = 0; n < 4; ++n) data[n] = Copy(n) + size_t(page) * m_page_bytes;
        return true;
    }

    const char* const m_file;
    const uint32_t m_window_pages;
    const uint32_t m_window;  // W
    const uint32_t m_sector_spare;

  private:
    uint32_t CountListed(int n, uint64_t lo, uint64_t hi) const {
        uint32_t k = 0;
        for (uint32_t i = 0; i < m_bad_blk_listed[n]; ++i) {
            const uint32_t b = m_bad_blk_table[n][i].bad_blk;
            if (b >= lo && b <= hi) ++k;
        }
        return k;
    }

    void Patch(int n) {
        uint8_t* copy = Copy(uint32_t(n));
        jvh::Header h(copy, m_sector_spare);
        h.Set(jvh::kStartBlock, m_blk_map[n][FirstAfterData()]);
        h.Set(jvh::kBadBlockCount, m_bad_blk_listed[n]);
        // A record block past the device (an unused record of erased bytes)
        // has no physical block, as a block of the unmapped range has none.
        for (uint32_t i = 0; i < jvh::kRecords; ++i)
            if (m_rec_tag[i] != 255)
                h.Set(jvh::RecordBlock(i),
                      m_rec_blk[i] < m_dev_blocks ? m_blk_map[n][m_rec_blk[i]] : 0xFFFFFFFFu);
        PatchOwn(copy);
    }
};
