// FlashFX Pro 3.3: the image is programmed 1:1, each socket's bad blocks are
// replaced by good blocks of the reserve area at the top of the device, and
// a bad-block header (DbbmHeader) listing the reserve blocks goes into page 0
// of the header block, the second-highest good block, in place of the
// image's logical block img - 2 (which the data file leaves empty). The
// highest good block is kept for the file system's next header.
//
// DbbmHeader (logical byte order, fields low byte first), RA reserve blocks:
//   0-7 "dBBM5.00"  8-11 serial  12-15 12  16-17 pages per block
//   18 page shift   19 0         20-21 RA  22-23 0
//   24-27 dev - RA  28-31 RA     32-35 1   36-38 next-header block  39 0
//   40-43 0         44-47 CRC-32 (IEEE 802.3, over the header with 44-47 0)
//   44 + 4k (k = 1..RA) the slot of block dev - k: FFFFFFFF free, else
//   bits 0-27 a block number and bits 28-31 a flag (1: a header block)
// On x16 each byte pair is exchanged after the CRC.
#pragma once
#include <cstdint>
#include <cstring>

#include "BadBlockMgr.h"
#include "ecc/Crc.h"
#include "include/byteorder.h"
#include "ose.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
  public:
    static constexpr const char* kFile = "..\\BBMgr_Datalight_v33";

    BBMgrDatalight_v33(BBMGR_CTOR_PARAMS, const char* file = kFile)
        : BadBlockMgr(BBMGR_CTOR_ARGS), m_file(file) {
        for (int n = 0; n < 4; ++n) {
            m_HeaderPhyBlock[n] = dev_blocks - 2;
            m_HeaderPhyBlockNext[n] = dev_blocks - 1;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrDatalight_v33>(p, 0);
    }
    ~BBMgrDatalight_v33() override {
        ose::dbgprintf("BBMgrDatalight_v33: dtor\n");
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_hdr_buf[n]);
            m_hdr_buf[n] = nullptr;
            HostMemFree(m_hdr_page[n]);
            m_hdr_page[n] = nullptr;
        }
    }

    void Initialize() override {
        m_blk_bad_max = (m_dev_blocks * 24) / 1024;
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("BB: max allowed", &v) && v < m_dev_blocks) m_blk_bad_max = v;
        m_ReservedAreaBlocks = m_blk_bad_max + 2;
        ose::dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n",
                       unsigned(m_blk_bad_max), unsigned(m_ReservedAreaBlocks));
        // The reserve, with its header pair, must leave a user area below it.
        if (m_ReservedAreaBlocks >= m_dev_blocks)
            ThrowF(ERR_ALG_GENERAL, __LINE__, m_file, "Invalid value of BB: max allowed: %u",
                   unsigned(m_blk_bad_max));
        // The header takes the image's second-to-last block.
        if (m_image_blocks < 2 || m_image_blocks > m_dev_blocks)
            ThrowF(ERR_IMAGE_SIZE, __LINE__, m_file, "Image blks %u: 2 to %u needed",
                   unsigned(m_image_blocks), unsigned(m_dev_blocks));
        m_flashapi_p->SFValueGet("Serial Number", &m_serial_number);
        ose::dbgprintf("Serial Number = 0x%X\n", unsigned(m_serial_number));
        BadBlockMgr::Initialize();
        m_hdr_bytes = 4 * m_ReservedAreaBlocks + 48;
        for (int n = 0; n < 4; ++n) {
            if (m_hdr_buf[n] == nullptr)
                m_hdr_buf[n] = static_cast<uint8_t*>(HostMemAlloc(m_hdr_bytes + m_page_size_bytes));
            if (m_hdr_page[n] == nullptr)
                m_hdr_page[n] = static_cast<uint8_t*>(HostMemAlloc(m_page_size_bytes));
            if (m_hdr_buf[n] == nullptr || m_hdr_page[n] == nullptr)
                Throw(ERR_ALG_GENERAL, __LINE__, m_file, "NO enough memory gotten\n");
            std::memset(m_hdr_buf[n], 0xFF, m_hdr_bytes + m_page_size_bytes);
            std::memset(m_hdr_page[n], 0xFF, m_page_size_bytes);
        }
        const uint32_t img = m_image_blocks, dev = m_dev_blocks;
        if (img < dev)
            LogF(
                "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has "
                "#%d blocks, Please note the block#%dth within your data file have to be empty, "
                "otherwise this BBM CANNOT work properly!\n",
                int(img), int(dev), int(img - 2));
        // The whole reserve the header declares is the file system's: none of
        // its blocks takes image data.
        LogF(
            "Please note the blocks from #%d to #%d of data file will be truncated as this is bad "
            "block reserved area!\n",
            int(dev - m_ReservedAreaBlocks), int(dev - 1));
        for (uint32_t i = 0; i < m_ReservedAreaBlocks; ++i) {
            const uint32_t b = dev - 1 - i;
            if (b < img && b != img - 2) m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        }
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, img - 2, true);
        m_flashapi_p->SectorSelUpdate();
        LogF("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
    }

    void NewImageDataNotify() override {}
    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int BadBlocksReadNotify() override {
        for (bool& built : m_hdr_built) built = false;
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result) return result;
        const uint32_t dev = m_dev_blocks, R = m_blk_bad_max;
        for (int n = 0; n < 4; ++n) {
            // The header pair: the two highest good blocks of the top R.
            uint32_t next = dev - 1;
            while (next > dev - R && IsListedBad(n, next)) --next;
            if (IsListedBad(n, next) || (next != dev - 1 && next <= dev - R)) {
                if (Refuse(n, "FAILED to found m_HeaderPhyBlockNext at dut%d", n)) return 1;
                continue;
            }
            m_HeaderPhyBlockNext[n] = next;
            uint32_t hdr = next - 1;
            while (hdr >= dev - R && IsListedBad(n, hdr)) --hdr;
            if (IsListedBad(n, hdr) || (hdr != next - 1 && hdr < dev - R)) {
                if (Refuse(n, "FAILED to found m_HeaderPhyBlock at dut%d", n)) return 1;
                continue;
            }
            m_HeaderPhyBlock[n] = hdr;
            if (!Replace(n)) {
                if (Refuse(n, "Reserved block array too small, need:%d blocks on DUT%d \n",
                           m_bad_blk_listed[n], n + 1))
                    return 1;
                continue;
            }
            m_hdr_built[n] = true;
        }
        return BMPBufferGenerate() ? 1 : 0;
    }

    virtual bool BMPBufferGenerate() {
        for (int n = 0; n < 4; ++n) {
            if (m_hdr_buf[n] == nullptr)
                Throw(ERR_ALG_GENERAL, __LINE__, m_file, "NO enough memory gotten\n");
            if (m_hdr_built[n]) HeaderBuild(n);
        }
        return false;
    }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int n = 0; n < 4; ++n) phys[n] = logical;
        if (logical == m_image_blocks - 2) {
            for (int n = 0; n < 4; ++n)
                if (m_hdr_built[n]) phys[n] = m_HeaderPhyBlock[n];
            ose::dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n",
                           int(phys[0]), int(phys[1]), int(phys[2]), int(phys[3]));
            return;
        }
        for (int n = 0; n < 4; ++n) {
            if (!m_hdr_built[n]) continue;
            for (uint32_t k = 0; k < m_bad_blk_listed[n]; ++k)
                if (m_bad_blk_table[n][k].bad_blk == logical) {
                    phys[n] = m_bad_blk_table[n][k].rep_blk;
                    break;
                }
        }
    }

    // The header pages: the image page with the header over its main area;
    // the spare area stays the image's.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!IsHeaderPage(block, page)) return;
        const uint32_t main = m_mainarea_sz_bytes;
        uint8_t* const image = data[0];
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) {
            // A socket refused at power up gets no header.
            data[n] = m_hdr_built[n] ? m_hdr_page[n] : nullptr;
            if (data[n] == nullptr) continue;
            std::memcpy(m_hdr_page[n], image, m_page_size_bytes);
            std::memcpy(m_hdr_page[n], m_hdr_buf[n] + page * main, main);
        }
    }

    uint32_t m_hdr_bytes = 0;
    uint8_t* m_hdr_buf[4] = {};
    uint8_t* m_hdr_page[4] = {};
    uint32_t m_ReservedAreaBlocks = 0;
    uint32_t m_serial_number = 0;
    uint32_t m_HeaderPhyBlock[4];
    uint32_t m_HeaderPhyBlockNext[4];
    bool m_hdr_built[4] = {};

  protected:
    bool IsHeaderPage(uint32_t block, uint32_t page) const {
        return block == m_image_blocks - 2 && page <= m_hdr_bytes / m_mainarea_sz_bytes;
    }

    const char* const m_file;

  private:
    bool Refuse(int n, const char* fmt, uint32_t a, int b = 0) {
        LogF(fmt, int(a), b);
        return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 1) == 0;
    }

    // Replacements from the top down past the header pair and the listed
    // bad blocks, never below the reserve: a block below it is the image's.
    // A bad block of the reserve keeps its own number. False when the
    // reserve runs out.
    bool Replace(int n) {
        const uint32_t low = m_dev_blocks - m_ReservedAreaBlocks;
        uint32_t c = m_dev_blocks;
        for (uint32_t j = 0; j < m_bad_blk_listed[n]; ++j) {
            BadBlkTable& e = m_bad_blk_table[n][j];
            if (e.bad_blk >= low) {
                e.rep_blk = e.bad_blk;
                continue;
            }
            do {
                if (c == low) return false;
                --c;
            } while (c == m_HeaderPhyBlockNext[n] || c == m_HeaderPhyBlock[n] || IsListedBad(n, c));
            e.rep_blk = c;
        }
        return true;
    }

    void HeaderBuild(int n) {
        uint8_t* h = m_hdr_buf[n];
        std::memset(h, 0xFF, m_hdr_bytes);
        std::memcpy(h, "dBBM5.00", 8);
        put_le32(h + 8, m_serial_number);
        put_le32(h + 12, 12);
        put_le16(h + 16, uint16_t(m_pages_per_blk));
        uint8_t shift = 1;
        while ((1u << shift) < m_mainarea_sz_bytes) ++shift;
        h[18] = shift;
        h[19] = 0;
        put_le16(h + 20, uint16_t(m_ReservedAreaBlocks));
        put_le16(h + 22, 0);
        put_le32(h + 24, m_dev_blocks - m_ReservedAreaBlocks);
        put_le32(h + 28, m_ReservedAreaBlocks);
        put_le32(h + 32, 1);
        put_le32(h + 36, m_HeaderPhyBlockNext[n] & 0x00FFFFFFu);
        put_le32(h + 40, 0);
        put_le32(h + 44, 0);
        auto slot = [&](uint32_t block) { return h + 44 + 4 * (m_dev_blocks - block); };
        for (uint32_t j = 0; j < m_bad_blk_listed[n]; ++j) {
            const BadBlkTable& e = m_bad_blk_table[n][j];
            put_le32(slot(e.rep_blk), e.bad_blk & 0x0FFFFFFFu);
        }
        put_le32(slot(m_HeaderPhyBlock[n]), m_HeaderPhyBlock[n] | 0x10000000u);
        put_le32(slot(m_HeaderPhyBlockNext[n]), m_HeaderPhyBlockNext[n] | 0x10000000u);
        put_le32(h + 44, Crc32Ieee(h, m_hdr_bytes));
        BBMgr_SwapEndian(h, m_hdr_bytes, nullptr, 0);
    }
};
