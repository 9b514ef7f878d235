// "Brevant NAND": the image spans the device; its last "BB: max allowed"
// blocks are not programmed, and the 5 logical blocks below them are table
// blocks written per socket to its 5 highest good blocks: a flash-information
// block, two bad-block tables (2 bits a block) and two bad-block maps (a
// 16-bit entry a block). Bad data blocks are replaced upwards from the bottom
// of the reserve. Table pages carry a word-wise Hamming code per 512 bytes,
// page 0 of each table block a marker at the end of its spare area.
#include <cstdio>
#include <cstring>

#include "BBMgr_ReserveCommon.h"
#include "ecc/WordHammingEcc.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Brevant_NAND";
constexpr uint32_t kTableBlocks = 5;
constexpr uint32_t kCodesAt = 40;  // spare byte of the first sector's code
constexpr uint32_t kSector = 512;
constexpr uint32_t kMarkEntries = 64;
}  // namespace

class BBMgr_Brevant_NAND : public BadBlockMgr {
  public:
    static const char BBM1_MARKER[5], BBM0_MARKER[5], BBT1_MARKER[5], BBT0_MARKER[5], NFI_MARKER[5];

    explicit BBMgr_Brevant_NAND(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS), m_last_data_blk(m_dev_blocks - m_blk_bad_max - 1) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Brevant_NAND>(p, 0);
    }
    ~BBMgr_Brevant_NAND() override {
        FreeTables();
        HostMemFree(m_blank_page);
        m_blank_page = nullptr;
    }

    void Initialize() override;
    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_special_mark; }
    int BadBlocksReadNotify() override;
    // Logical blocks from N on are the image's unprogrammed last blocks.
    uint32_t NumBlocksProgGet() override {
        const uint32_t n = reserve::BlocksBelowReserve(*this, m_blk_bad_max);
        return n < N() ? n : N();
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

    uint8_t* m_blank_page = nullptr;
    uint32_t m_bbt_pages = 0;
    uint32_t m_bbm_pages = 0;
    const uint16_t m_marker_len = 4;
    const uint32_t m_last_data_blk;
    uint8_t* m_bbt_buf[4] = {};
    uint8_t* m_bbm_buf[4] = {};
    uint8_t* m_out_page[4] = {};
    uint16_t* m_special_mark = nullptr;

  private:
    uint32_t N() const { return m_image_blocks - m_blk_bad_max; }
    uint32_t R0() const { return m_dev_blocks - m_blk_bad_max - kTableBlocks; }
    uint32_t MainBytes() const { return m_page_size * m_dev_word_size; }
    void MapTableGenerate();
    uint32_t FindReplacement(uint32_t block, uint32_t index, int dut) {
        (void)block;
        return reserve::GoodBlockUp(*this, dut, R0(), index);
    }
    void UPDATE_BBT(uint32_t block, uint8_t* buf);
    void UPDATE_BBM(uint32_t block, uint8_t* buf, uint32_t replacement);
    void InsertTableMarker(uint32_t block, uint8_t* page);
    void AddCodes(uint8_t* page);
    void BuildSpecialMark();
    void FreeTables() {
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_bbt_buf[n]);
            HostMemFree(m_bbm_buf[n]);
            HostMemFree(m_out_page[n]);
            m_bbt_buf[n] = m_bbm_buf[n] = m_out_page[n] = nullptr;
        }
    }
};

const char BBMgr_Brevant_NAND::BBM1_MARKER[5] = "m1Bb";
const char BBMgr_Brevant_NAND::BBM0_MARKER[5] = "bB0m";
const char BBMgr_Brevant_NAND::BBT1_MARKER[5] = "t1Bb";
const char BBMgr_Brevant_NAND::BBT0_MARKER[5] = "bB0t";
const char BBMgr_Brevant_NAND::NFI_MARKER[5] = "fN0i";

void BBMgr_Brevant_NAND::Initialize() {
    BadBlockMgr::Initialize();
    const uint32_t main = MainBytes();
    m_bbt_pages = (m_dev_blocks + 4 * main - 1) / (4 * main);
    const uint32_t q = 2 * m_dev_blocks / main;
    m_bbm_pages = q + (q < 1024 && m_page_size > 512 ? 1 : 0);
    // Every map entry within the map's pages.
    if (uint64_t(m_bbm_pages) * main < 2 * uint64_t(m_dev_blocks))
        m_bbm_pages = (2 * m_dev_blocks + main - 1) / main;
    // The codes, and the marker after them, within the spare area; on a
    // 16-bit bus the sectors are coded in pairs.
    const uint32_t sectors = main / kSector;
    if (kCodesAt + 3 * sectors + m_marker_len > m_spare_sz_bytes || main % kSector != 0 ||
        (m_dev_word_size == 2 && sectors % 2 != 0))
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "The table page codes do not fit this page");

    HostMemFree(m_blank_page);
    m_blank_page = reserve::HostBuffer(*this, m_page_sz_bytes, __LINE__, kFile,
                                       "Unable to allocate Blank Page memory");
    FreeTables();
    for (int n = 0; n < 4; ++n) {
        m_bbm_buf[n] = reserve::HostBuffer(*this, m_bbm_pages * m_page_sz_bytes, __LINE__, kFile,
                                           "Unable to allocate BBM table memory");
        m_bbt_buf[n] = reserve::HostBuffer(*this, m_bbt_pages * m_page_sz_bytes, __LINE__, kFile,
                                           "Unable to allocate BBT table memory");
        m_out_page[n] = reserve::HostBuffer(*this, m_page_sz_bytes, __LINE__, kFile);
    }
    if (m_image_blocks > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Image blks exceed device blks");
    // The table blocks are the 5 below the image's last "BB: max allowed"
    // blocks: they must exist and lie in the host's request.
    if (m_image_blocks < m_blk_bad_max + kTableBlocks + 1)
        ThrowF(ERR_IMAGE_SIZE, __LINE__, kFile,
               "Image of %u blocks leaves no room for the %u table blocks",
               unsigned(m_image_blocks), unsigned(kTableBlocks));
    if (m_special_mark == nullptr) BuildSpecialMark();
}

void BBMgr_Brevant_NAND::BuildSpecialMark() {
    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    // The last entry ends the table.
    if (valid && offset >= kMarkEntries - 1)
        ThrowF(ERR_ALG_GENERAL, __LINE__, kFile,
               "'Bad Block Marker Offset' = %u lies past the %u entries of the mark table",
               unsigned(offset), unsigned(kMarkEntries - 1));
    uint16_t* t = SpecialBBmarkAlloc(kMarkEntries, __LINE__, kFile);
    t[kMarkEntries - 1] = SBBM_END;
    if (m_dev_word_size == 1) {
        t[0] = SBBM_BYTE1_FF;
        if (m_page_size == 512) t[5] = SBBM_BYTE1_FF;
        if (valid) t[offset] = SBBM_BYTE1_FF;
    } else {
        t[0] = SBBM_WORD_FF;
        if (m_page_size == 256) t[5] = SBBM_WORD_FF;
        if (valid) {
            t[offset] = SBBM_WORD_FF;
            const uint16_t code = masks == 1   ? uint16_t(SBBM_BYTE1_FF)
                                  : masks == 2 ? uint16_t(SBBM_BYTE0_FF)
                                               : uint16_t(0);
            if (code) {
                t[offset] = t[0] = code;
                if (m_page_size == 256) t[5] = code;
            }
        }
    }
    SpecialBBmarkAnyPosition(t, kMarkEntries);
    m_special_mark = t;
}

int BBMgr_Brevant_NAND::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r == 0) {
        if (N() >= kTableBlocks)
            for (uint32_t b = N() - kTableBlocks; b < N(); ++b)
                m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, true);
        for (uint32_t b = m_last_data_blk + 1; b < m_dev_blocks; ++b) {
            m_flashapi_p->SectorSelSet(SECTOR_LIST_ERASE, b, true);
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        }
        MapTableGenerate();
    }
    m_flashapi_p->SectorSelUpdate();
    return r;
}

void BBMgr_Brevant_NAND::MapTableGenerate() {
    if (m_dev_blocks > 8192)
        Throw(ERR_ALG_GENERAL, __LINE__, kFile, "BBM table is larger than one block");
    for (int i = 0; i < 4; ++i) {
        std::memset(m_bbm_buf[i], 0xFF, m_bbm_pages * m_page_sz_bytes);
        std::memset(m_bbt_buf[i], 0xFF, m_bbt_pages * m_page_sz_bytes);
        for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
            BadBlkTable& e = m_bad_blk_table[i][k];
            UPDATE_BBT(e.bad_blk, m_bbt_buf[i]);
            if (e.bad_blk + kTableBlocks <= m_last_data_blk) {
                e.rep_blk = FindReplacement(e.bad_blk, k, i);
                UPDATE_BBM(e.bad_blk, m_bbm_buf[i], e.rep_blk);
            }
        }
    }
}

void BBMgr_Brevant_NAND::UPDATE_BBT(uint32_t a, uint8_t* buf) {
    const uint32_t main = MainBytes();
    uint8_t* page = buf + (a / (4 * main)) * m_page_sz_bytes;
    if (m_dev_word_size == 1) {
        page[(a / 4) % main] = uint8_t(page[(a / 4) % main] & ~(3u << (2 * (a % 4))));
        return;
    }
    // A 16-bit word of 8 blocks, stored high byte first.
    uint8_t* w = page + 2 * ((a % (4 * main)) / 8);
    const uint32_t bit = 2 * (a % 8);
    w[bit < 8 ? 1 : 0] = uint8_t(w[bit < 8 ? 1 : 0] & ~(3u << (bit % 8)));
}

void BBMgr_Brevant_NAND::UPDATE_BBM(uint32_t a, uint8_t* buf, uint32_t replacement) {
    const uint32_t main = MainBytes();
    uint8_t* at = buf + (a / (main / 2)) * m_page_sz_bytes + (2 * a) % main;
    const uint16_t v = uint16_t(replacement - R0());
    if (m_dev_word_size == 1) {
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
    } else {
        at[0] = uint8_t(v >> 8);
        at[1] = uint8_t(v);
    }
}

void BBMgr_Brevant_NAND::InsertTableMarker(uint32_t block, uint8_t* page) {
    const char* marker = block == N() - 1   ? BBM1_MARKER
                         : block == N() - 2 ? BBM0_MARKER
                         : block == N() - 3 ? BBT1_MARKER
                         : block == N() - 4 ? BBT0_MARKER
                                            : NFI_MARKER;
    page[MainBytes() + 1] = 0x00;
    std::memcpy(page + m_page_sz_bytes - m_marker_len, marker, m_marker_len);
}

void BBMgr_Brevant_NAND::AddCodes(uint8_t* page) {
    uint8_t* spare = page + MainBytes();
    const uint32_t sectors = MainBytes() / kSector;
    if (m_dev_word_size == 1) {
        for (uint32_t j = 0; j < sectors; ++j)
            ECC_Hamming_3BYTE(page + kSector * j, spare + kCodesAt + 3 * j, 1);
        return;
    }
    for (uint32_t j = 0; j + 1 < sectors; j += 2) {
        uint8_t a[3], b[3];
        ECC_Hamming_3BYTE(page + kSector * j, a, 2);
        ECC_Hamming_3BYTE(page + kSector * (j + 1), b, 2);
        const uint8_t packed[6] = {a[1], a[0], b[0], a[2], b[2], b[1]};
        std::memcpy(spare + kCodesAt + 3 * j, packed, 6);
    }
}

void BBMgr_Brevant_NAND::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    const uint32_t first_table = N() - kTableBlocks;
    if (logical >= N()) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
    for (int n = 0; n < 4; ++n) {
        if (logical >= first_table)
            phys[n] = reserve::GoodBlockDown(*this, n, m_dev_blocks - 1, logical - first_table);
        else if (!reserve::ReplacementOf(*this, n, logical, &phys[n]))
            phys[n] = logical;
    }
}

void BBMgr_Brevant_NAND::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[4], ImagePageInfo& info) {
    if (block + kTableBlocks < N() || block >= N()) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page >= m_pages_per_blk) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
    mode = DATA_MODE_PER_SOCKET;
    const bool bbm = block + 2 >= N();
    const uint32_t pages = bbm ? m_bbm_pages : m_bbt_pages;
    for (int n = 0; n < 4; ++n) {
        if (page >= pages) {
            data[n] = m_blank_page;
            continue;
        }
        // A copy per socket: the table blocks share their tables, each page
        // handed out keeps its own marker.
        uint8_t* out = m_out_page[n];
        std::memcpy(out, (bbm ? m_bbm_buf[n] : m_bbt_buf[n]) + page * m_page_sz_bytes,
                    m_page_sz_bytes);
        AddCodes(out);
        if (page == 0) InsertTableMarker(block, out);
        data[n] = out;
    }
}

BBMGR_REGISTER_SCHEME("Brevant NAND", kFile, 0xAE, BBMgr_Brevant_NAND::Construct)
