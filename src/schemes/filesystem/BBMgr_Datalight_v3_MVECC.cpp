// "FlashFX Pro 3.0 with MarvelECC": the FlashFX 3.0 layout built in one
// downward sweep from the top of the device (the block-map pair, then the
// replacements), with the six-byte code of each 512-byte unit of the
// block-map pages in their spare area from byte 40.
#include <vector>

#include "BBMgr_Datalight_v3.h"
#include "ecc/MonahansEcc.h"

namespace {
const char* const kSchemeFile = "..\\BBMgr_Datalight_v3_MVECC";
}  // namespace

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3 {
  public:
    explicit BBMgrDatalight_v3MVECC(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, kSchemeFile, "BBMgrDatalight_v3MVECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrDatalight_v3MVECC>(p, 0);
    }

    void Initialize() override {
        // The codes of every unit must lie inside the spare area.
        if (40 + 6 * (MainBytes() / 512) > m_spare_sz * m_dev_word_size)
            Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Spare area too small for the MarvelECC");
        BBMgrDatalight_v3::Initialize();
    }

    bool BMPBufferGenerate() override {
        const uint32_t entries = MapEntries();
        std::vector<uint32_t> map(entries);
        bool stop = false;
        for (int n = 0; n < 4; ++n) {
            std::fill(map.begin(), map.end(), kFree);
            const bool placed = Sweep(n, map.data());
            stop |= SocketChecks(n);
            if (!placed) {
                // The reserve ran out: a replacement below it would be a block
                // the image is written to. The socket gets no map.
                if (uint64_t(m_bad_blk_listed[n]) + 2 <= m_rba_blocks)
                    stop |= Refuse(n, "Reserved block array too small, need:%d blocks on DUT%d \n",
                                   m_bad_blk_listed[n]);
                continue;
            }
            BmpPagesWrite(n, map.data());
            for (uint8_t* page : m_bmp_page[n]) CodesWrite(page);
            m_map_built[n] = true;
        }
        return stop;
    }

  private:
    // The pair, then each user-area bad block in list order takes the next
    // reserve block down, bad reserve blocks met on the way marked bad.
    // False when the pair or a replacement would leave the reserve.
    bool Sweep(int n, uint32_t* map) {
        uint32_t k = 0, used = 0;
        const uint32_t top = PairSweep(n, map, k, used);
        if (top == 0) return false;
        m_bmp_phys[n] = top - 1;
        const uint32_t listed = m_bad_blk_listed[n];
        BadBlkTable* list = m_bad_blk_table[n];
        uint32_t s = 0;
        // A bad block at the reserve's first block is a reserve block: it
        // takes no replacement (it would have no map entry).
        for (uint32_t j = 0; j < listed && list[j].bad_blk < m_rba_start; ++j) {
            for (uint32_t i = listed; i-- > 0;) {
                if (uint64_t(used) + j + s > m_last_block) return false;
                if (list[i].bad_blk == m_last_block - used - j - s) {
                    ++s;
                    if (k < MapEntries()) map[k++] = kBad;
                }
            }
            if (uint64_t(used) + j + s > m_last_block - m_rba_start) return false;
            list[j].rep_blk = m_last_block - used - j - s;
            map[k++] = list[j].bad_blk | 0x80000000u;
        }
        return true;
    }

    // Unit u's six code bytes at spare byte 40 + 6u, on x16 as bus words
    // low byte first; computed on the page as stored.
    void CodesWrite(uint8_t* page) {
        const uint32_t main = MainBytes();
        if (m_dev_word_size != 1 && m_dev_word_size != 2) return;
        for (uint32_t u = 0; u < main / 512; ++u) {
            uint8_t e[6];
            ECC_Monahans_6BYTE(page + 512 * u, e, uint8_t(m_dev_word_size));
            for (int i = 0; i < 6; ++i)
                page[main + 40 + 6 * u + i] = e[m_dev_word_size == 2 ? i ^ 1 : i];
        }
    }
};

BBMGR_REGISTER_SCHEME("FlashFX Pro 3.0 with MarvelECC", kSchemeFile, 0x8E,
                      BBMgrDatalight_v3MVECC::Construct)
