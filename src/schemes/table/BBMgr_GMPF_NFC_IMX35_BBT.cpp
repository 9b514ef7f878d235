// "Generic MPF NFC_IMX35_ECC & BBT": the reworked table-partition scheme. Two
// tables are built from scratch per socket, the main table as page 0 of the
// device's last logical block and the mirror as page 0 of the block before,
// each on its own good block at the top of the table partition. A table page
// is two 528-byte controller sectors: blocks 0-2047 in sector 0's data,
// blocks 2048-4095 in sector 1's, the pattern and version in sector 0's free
// spare bytes, each sector's NfcRsEcc code in its last nine bytes. Before a
// table is written, the code of the empty table is checked against the
// stored values. "BB-Table Partition Added" leaves both table pages to the
// image and maps the last partition like the others.
//
// On a 16-bit bus the page is swapped in byte pairs once the pattern, the
// stored check values and the table are in, and the codes are computed over
// the swapped page: byte 518 then holds the first check byte, as the target
// expects.
#include <cstring>

#include "ecc/NfcRsEcc.h"
#include "schemes/FlashBbtPage.h"
#include "schemes/table/BBMgr_ImxBbt.h"

namespace {

const char* const kFile = "..\\BBMgr_GMPF_NFC_IMX35_BBT";
constexpr uint32_t kSector = BbtPage::kSectorBytes;    // 528
constexpr uint32_t kCodeAt = NfcRsEcc::kMessageBytes;  // 519
constexpr uint8_t kMain[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                               0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirror[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

uint32_t SectorByte(uint32_t j) { return j < 512 ? j : j + 16; }

}  // namespace

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_ImxBbt {
  public:
    explicit BBMgr_GMPF_NFC_IMX35_BBT(BBMGR_CTOR_PARAMS)
        : BBMgr_ImxBbt(BBMGR_CTOR_ARGS, kFile, 2, "Malloc is not successful.",
                       "PreProgram (BB-table) Block # %d ") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX35_BBT>(p, 0);
    }

    void Initialize() override {
        m_bbt_part_added = 0;
        m_flashapi_p->SFValueGet("BB-Table Partition Added", &m_bbt_part_added);
        m_debug = 0;
        m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &m_debug);
        LogF("BBMgr_GMPF_NFC_IMX35_BBT was built on %s %s    Bbt-P?:%d dbg:%d", "Apr 18 2011",
             "20:21:38", int(m_bbt_part_added), int(m_debug));
        BadBlockMgr::Initialize();
        m_tables_off = m_bbt_part_added != 0;
        ImxInitialize();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block >= m_dev_blocks - 2 && page == 0) {
            LogF("PageDataGet Blk:%d P:%d S:%d BBT-Partition? %X", int(block), int(page),
                 int(m_page_sz_bytes), unsigned(m_bbt_part_added));
            if (!m_tables_off) {
                mode = DATA_MODE_PER_SOCKET;
                const bool main = block == m_dev_blocks - 1;
                // Inactive sockets keep the image page; they are not programmed.
                const uint16_t active = ActiveDUTMask();
                for (int d = 0; d < 4; ++d) {
                    if (!(active >> d & 1)) continue;
                    BuildTablePage(d, main ? kMain : kMirror, m_dev_blocks - block);
                    data[d] = m_bbt_page[d];
                }
                if (m_debug)
                    LogF("Added BB-TABLE in image.bin %d %d %x %x", int(block), int(page),
                         unsigned(data[0][512]), unsigned(data[0][513]));
            }
        }
        WithholdUnmapped(block, mode, data);
    }

  private:
    // tbl: 1 for the main table, 2 for the mirror (its distance from the
    // device's end).
    void BuildTablePage(int d, const uint8_t* head, uint32_t tbl) {
        uint8_t* p = m_bbt_page[d];
        std::memset(p, 0xFF, m_page_sz_bytes);
        std::memcpy(p + 512, head, 16);
        SanityCheck(p);
        const int socket = int(SocketNumChange(d + 1));
        MarkListed(p, m_bad_blk_table[d], m_bad_blk_listed[d], SectorByte,
                   [&](uint32_t b, uint32_t at, uint8_t value) {
                       if (m_debug > 1)
                           LogF("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
                                unsigned(socket), unsigned(tbl), int(b), unsigned(at),
                                unsigned(value), unsigned(b % 4));
                   });
        if (m_dev_word_size == 2) SwapPairs(p, m_page_sz_bytes);
        p[kCodeAt] = 0xFF;
        BbtPage::SectorCode(p);
        if (m_debug > 1) LogCode("ecc-tbl0Check", p + kCodeAt);
        p[kSector + kCodeAt] = 0xFF;
        BbtPage::SectorCode(p + kSector);
        if (m_debug) LogCode("ecc-tbl1Check", p + kSector + kCodeAt);
    }
    void LogCode(const char* what, const uint8_t* c) {
        LogF("%s %X %X %X %X %X %X %X %X %X", what, unsigned(c[0]), unsigned(c[1]), unsigned(c[2]),
             unsigned(c[3]), unsigned(c[4]), unsigned(c[5]), unsigned(c[6]), unsigned(c[7]),
             unsigned(c[8]));
    }
    // The code of the empty table against the stored check values.
    void SanityCheck(uint8_t* p) {
        uint8_t sector[kSector];
        std::memcpy(sector, p, kSector);
        sector[kCodeAt] = 0xFF;
        BbtPage::SectorCode(sector);
        if (m_debug) LogCode("ecc-SanityChk", sector + kCodeAt);
        for (uint32_t j = 0; j < uint32_t(NfcRsEcc::kCodeBytes); ++j) {
            if (sector[kCodeAt + j] == p[kCodeAt + j]) continue;
            LogF("BB-TABLE ECC Calculation Error! %X %X %X ", unsigned(j), unsigned(p[kCodeAt + j]),
                 unsigned(sector[kCodeAt + j]));
            Throw(ERR_ALG_INTERNAL, __LINE__, kFile, "Bbt0 Signature has wrong ECC value.");
        }
    }

    bool IsTablePage(const uint8_t* raw) const override {
        for (uint32_t i = 0; i < 6; ++i)
            if (Logical(raw, 512 + i) != kMain[i]) return false;
        return NfcRsEcc::IsCodeword(raw) && NfcRsEcc::IsCodeword(raw + kSector);
    }
    uint32_t TableBytes() const override { return 2 * kTableBytes; }
    uint8_t TableByte(const uint8_t* raw, uint32_t j) const override {
        return Logical(raw, SectorByte(j));
    }
    uint32_t MaxSectors() const override { return 2; }
    void ReadBackNotify(int index) override {
        const auto searching = [&] {
            LogF("GMPF_NFC_IMX_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", index,
                 unsigned(m_dev_blocks - kReadBackPages + uint32_t(index)), unsigned(m_page_size));
        };
        if (m_debug && index == 0) searching();
        if (m_debug > 2 && index < 10) searching();
    }
    void ReadBackPageNotify(int d, int index, uint16_t active, const uint8_t* raw) override {
        if (m_debug > 1)
            LogF("GMPF_NFC_IMX_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
                 d, unsigned(m_dev_blocks - kReadBackPages + uint32_t(index)), index,
                 unsigned(m_page_size), unsigned(active), unsigned(d), unsigned(Logical(raw, 512)),
                 unsigned(Logical(raw, 513)));
    }
    uint32_t PageNeeds() const override { return 2 * kSector; }
    uint32_t FoundLineLevel() const override { return 1; }
    void OwnBlockMarked(int d, uint32_t block, int index) override {
        if (m_debug == 0) return;
        LogF("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.",
             int(SocketNumChange(d + 1)), int(block), index);
        m_flashapi_p->SectorSelSet(SECTOR_LIST_ERASE, m_dev_blocks - 1, true);
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_dev_blocks - 1, true);
        m_flashapi_p->SectorSelUpdate();
    }

    uint32_t m_bbt_part_added = 0;
};

BBMGR_REGISTER_SCHEME("Generic MPF NFC_IMX35_ECC & BBT", kFile, 0xDC,
                      BBMgr_GMPF_NFC_IMX35_BBT::Construct)
