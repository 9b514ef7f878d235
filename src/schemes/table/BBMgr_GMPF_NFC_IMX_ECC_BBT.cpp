// "Generic MPF NFC_IMX_ECC & BBT": the partition frame whose last used
// partition holds the table block; the image's page 0 of the device's last
// block is a table template (it begins with the main pattern), rebuilt per
// socket into that socket's table page: blocks 0-2047 in bytes 0-511, the
// main pattern and version at 512, the i.MX Hamming code of the table at
// 518-520 and of the pattern's first three bytes at 521-522, the rest of the
// image's page unchanged. The table block is pre-programmed; a re-programmed
// device gives its bad blocks back through its table.
//
// The page counts in bytes whatever the bus: on a 16-bit bus the page is
// swapped in byte pairs before the codes are computed over it, as the
// target reads it.
#include <cstring>

#include "ecc/ImxHammingEcc.h"
#include "schemes/FlashBbtPage.h"
#include "schemes/table/BBMgr_ImxBbt.h"

namespace {

const char* const kFile = "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT";
constexpr uint8_t kPattern[6] = {'B', 'b', 't', '0', BbtPage::kVersion, 0xFF};
constexpr uint32_t kPatternAt = 512;
constexpr uint32_t kTableCodeAt = 518;
constexpr uint32_t kPatternCodeAt = 521;

uint32_t SameByte(uint32_t j) { return j; }

}  // namespace

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_ImxBbt {
  public:
    explicit BBMgr_GMPF_NFC_IMX_ECC_BBT(BBMGR_CTOR_PARAMS)
        : BBMgr_ImxBbt(BBMGR_CTOR_ARGS, kFile, 1, "Malloc is not successful.",
                       "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p, 0);
    }

    void Initialize() override {
        LogF("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", "Apr 18 2011", "20:21:32");
        BadBlockMgr::Initialize();
        ImxInitialize();
    }

    int BadBlocksReadNotify() override {
        ReadDebug();
        return BBMgr_ImxBbt::BadBlocksReadNotify();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block >= m_dev_blocks - 1 && page == 0) {
            const uint8_t* image = data[0];
            if (std::memcmp(image, kPattern, sizeof kPattern) != 0) {
                LogF("BB-TABLE not found in image.bin - %d", int(page));
                Throw(ERR_ALG_INTERNAL, __LINE__, kFile, "Bbt0 Signature not found in image.bin");
            }
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < 4; ++d) {
                BuildTablePage(d, image);
                data[d] = m_bbt_page[d];
            }
        }
        WithholdUnmapped(block, mode, data);
    }

  private:
    void ReadDebug() { m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &m_debug); }

    void BuildTablePage(int d, const uint8_t* image) {
        uint8_t* p = m_bbt_page[d];
        std::memcpy(p, image, m_page_sz_bytes);
        std::memset(p, 0xFF, kTableBytes);
        std::memcpy(p + kPatternAt, kPattern, sizeof kPattern);
        MarkListed(p, m_bad_blk_table[d], m_bad_blk_listed[d], SameByte);
        if (m_dev_word_size == 2) SwapPairs(p, m_page_sz_bytes);
        StoreCodes(p);
    }
    static void StoreCodes(uint8_t* p) {
        const uint32_t table = make_ecc_512byte(p);
        p[kTableCodeAt] = uint8_t(table);
        p[kTableCodeAt + 1] = uint8_t(table >> 8);
        p[kTableCodeAt + 2] = uint8_t(table >> 16);
        put_le16(p + kPatternCodeAt, uint16_t(make_ecc_3byte(p + kPatternAt)));
    }

    bool IsTablePage(const uint8_t* raw) const override {
        for (uint32_t i = 0; i < sizeof kPattern; ++i)
            if (Logical(raw, kPatternAt + i) != kPattern[i]) return false;
        const uint32_t table = uint32_t(raw[kTableCodeAt]) | uint32_t(raw[kTableCodeAt + 1]) << 8 |
                               uint32_t(raw[kTableCodeAt + 2]) << 16;
        return table == make_ecc_512byte(raw) &&
               le16(raw + kPatternCodeAt) == make_ecc_3byte(raw + kPatternAt);
    }
    uint32_t TableBytes() const override { return kTableBytes; }
    uint8_t TableByte(const uint8_t* raw, uint32_t j) const override { return Logical(raw, j); }
    uint32_t PageNeeds() const override { return kPatternCodeAt + 2; }
    void ReadBackNotify(int index) override {
        if (index == 0)
            LogF("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", 0, unsigned(m_page_size));
        ReadDebug();
    }
    void OwnBlockMarked(int d, uint32_t block, int index) override {
        if (m_debug == 0) return;
        const bool keep = m_debug >= 2;
        LogF("BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.",
             int(SocketNumChange(d + 1)), int(block), index, keep ? "Enabling" : "Disabling");
        m_flashapi_p->SectorSelSet(SECTOR_LIST_ERASE, m_dev_blocks - 1, keep);
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_dev_blocks - 1, keep);
        m_flashapi_p->SectorSelUpdate();
    }
};

BBMGR_REGISTER_SCHEME("Generic MPF NFC_IMX_ECC & BBT", kFile, 0xAD,
                      BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct)
