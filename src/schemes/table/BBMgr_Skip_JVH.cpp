// "Skip with JVH": the image's blocks below its last four are skipped over
// bad blocks from block 0 upwards; its last four blocks (the boot image) go to
// the four highest good blocks of each socket, and page 0 of each of them is
// the image's with its boot header patched for that socket and the Hamming
// code of its four 528-byte sectors made anew. For x8 devices only.
#include <cstring>

#include "BBMgr_JvhHeader.h"
#include "BadBlockMgr.h"
#include "ecc/ImxHammingEcc.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_JVH";
}  // namespace

class BBMgr_Skip_JVH : public BadBlockMgr {
  public:
    explicit BBMgr_Skip_JVH(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_JVH>(p, 0);
    }
    ~BBMgr_Skip_JVH() override {
        ose::dbgprintf("BBMgr_Skip_JVH: dtor\n");
        jvh::PageBuffersGiveBack(*this, m_page_buf);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_bbmark_table == nullptr) {
            if (m_dev_word_size != 1)
                Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                      "device data width specified niether 16 nor 8!?");
            // The engine must never be handed a null table it was told of.
            m_bbmark_table = SpecialBBmarkAlloc(56, __LINE__, kFile);
            m_bbmark_table[0] = SBBM_BYTE1_FF;
            m_bbmark_table[53] = SBBM_BYTE1_FF;
            m_bbmark_table[54] = SBBM_END;
        }
        // The boot image is the image's last four blocks: fewer cannot hold it
        // (and would wrap the count of the skipped blocks).
        if (NumBlocksProgGet() < 4) Throw(ERR_IMAGE_SIZE, __LINE__, kFile);
        jvh::PageBuffersTake(*this, m_page_buf, m_page_sz_bytes, __LINE__, kFile,
                             "Allocation of JVH Failed.");
    }

    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark_table; }

    uint32_t NumBlocksProgGet() override {
        const uint32_t avail = m_dev_blocks - m_blk_bad_max;
        return m_image_blocks < avail ? m_image_blocks : avail;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet() - 4; }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        BlockNumTranslate(logical, phys, 0);
    }
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
        const uint32_t boot = NumBlocksProgGet() - 4;
        if (logical < boot) {
            SkipTranslate(logical, phys, start, __LINE__, kFile, false);
            return;
        }
        for (int n = 0; n < 4; ++n) {
            uint32_t p = m_dev_blocks - (boot + 4 - logical);
            for (uint32_t i = m_bad_blk_listed[n]; i-- > 0 && m_bad_blk_table[n][i].bad_blk >= p;)
                --p;
            // Only a block past the boot image could land past the device.
            if (p >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
            phys[n] = p;
        }
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block < NumBlocksProgGet() - 4 || page != 0) return;
        mode = DATA_MODE_PER_SOCKET;
        const uint8_t* image_page = data[0];
        for (int n = 0; n < 4; ++n) {
            std::memcpy(m_page_buf[n], image_page, m_page_sz_bytes);
            Patch(n, m_page_buf[n]);
            data[n] = m_page_buf[n];
        }
    }

    uint8_t* m_page_buf[4] = {};
    uint16_t* m_bbmark_table = nullptr;

  private:
    void Patch(int n, uint8_t* page) {
        jvh::Header h(page, jvh::kSpare528);
        const BadBlkTable* list = m_bad_blk_table[n];
        const uint32_t listed = m_bad_blk_listed[n];
        uint32_t v = h.Get(jvh::kStartBlock);
        for (uint32_t i = 0; i < listed && list[i].bad_blk <= v; ++i) ++v;
        h.Set(jvh::kStartBlock, v);
        h.Set(jvh::kBadBlockCount, listed);
        uint32_t r[16];
        for (int i = 0; i < 16; ++i) r[i] = h.Get(jvh::RecordBlock(i));
        int k = 14;  // records 0 .. k - 1: the first increasing run, at most 14
        for (int i = 1; i < 15; ++i)
            if (r[i] <= r[i - 1]) {
                k = i;
                break;
            }
        for (uint32_t b = 0; b < listed; ++b)
            for (int i = 0; i < k; ++i)
                if (list[b].bad_blk <= r[i]) ++r[i];
        for (uint32_t b = listed; b-- > 0;)
            if (list[b].bad_blk >= r[15]) --r[15];
        for (int i = 0; i < k; ++i) h.Set(jvh::RecordBlock(i), r[i]);
        h.Set(jvh::RecordBlock(15), r[15]);
        for (uint32_t s = 0; s < 4; ++s) {
            uint8_t* sector = page + 528 * s;
            const uint32_t e = make_ecc_512byte(sector);
            sector[518] = uint8_t(e);
            sector[519] = uint8_t(e >> 8);
            sector[520] = uint8_t(e >> 16);
        }
    }
};

BBMGR_REGISTER_SCHEME("Skip with JVH", kFile, 0x54, BBMgr_Skip_JVH::Construct)
