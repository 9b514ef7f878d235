// "Skip_MX51": the i.MX51 boot-block copy scheme for 4096 + 224-byte pages.
// The first four pages of the image's fourth-last block are patched per
// socket (fixed header words, start block, bad-block count, record blocks)
// with the BCH codes of their two header sectors made anew, and go into the
// first four pages of each of the socket's four highest good blocks. The
// block named by the last used record before an empty one carries the
// socket's bad-block table page "BADT".
#include <cstdio>
#include <cstring>

#include "BBMgr_SkipMX.h"
#include "ecc/BchEcc.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MX51";
const char* const kMarkerOffset = "Bad Block Marker Offset";
const char* const kMarkerOffsetInvalid = "Invalid setting for \"BB Marker Offset\"";
constexpr uint8_t kBadt[4] = {0x42, 0x41, 0x44, 0x54};
constexpr uint32_t kMarkEntries = 200;

// The 14 code bytes of 524 bytes at data + 524; the code's two unused bytes
// must not reach the next sector.
void SectorCodeWrite(uint8_t* data) {
    uint8_t e[16];
    ECC_Skip_MX51_14BYTE(data, e);
    std::memcpy(data + 524, e, 14);
}
}  // namespace

class BBMgr_Skip_MX51 : public BBMgr_SkipMX {
  public:
    explicit BBMgr_Skip_MX51(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipMX(BBMGR_CTOR_ARGS, kFile, 4, jvh::kSpare538) {
        ose::dbgprintf("page pattern: %d + %d\n", int(m_page_main_bytes), int(m_spare_bytes));
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet(kMarkerOffset, &v) && (v == 0 || v == 2 || v == 3)) {
            if (m_page_size != 4096) Throw(ERR_ALG_GENERAL, __LINE__, kFile, kMarkerOffsetInvalid);
            m_bb_mark_offset = v == 0 ? 0 : v == 2 ? 96 : 183;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MX51>(p, 0);
    }
    ~BBMgr_Skip_MX51() override {
        ose::dbgprintf("BBMgr_Skip_MX51: dtor\n");
        jvh::PageBuffersGiveBack(*this, m_page_buf);
        HostMemFree(m_bbmark_table);
        m_bbmark_table = nullptr;
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_page_main_bytes != 4096 || m_spare_bytes != 224) {
            ose::dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
            Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        }
        MapsAllocate();
        for (uint32_t b = FirstAfterData() + 1; b < m_dev_blocks - 4; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        for (uint32_t b = m_dev_blocks - 3; b < m_dev_blocks; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, true);
        m_flashapi_p->SectorSelUpdate();
        if (!WindowRead()) {
            m_flashapi_p->EvtLogPost("Wrong JVH Signature in data file");
            ose::dbgprintf("Wrong JVH Signature.\n");
            Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        }
        for (uint32_t n = 1; n < jvh::kRecords; ++n)
            if (m_rec_blk[n] == 0 && m_rec_blk[n - 1] != 0) m_badt_blk = m_rec_blk[n - 1];
        if (m_bbmark_table == nullptr) MarkTableBuild();
        jvh::PageBuffersTake(*this, m_page_buf, m_page_bytes, __LINE__, kFile,
                             "No Enough memory allocated\n");
    }

    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark_table; }

    // With all its allowed bad blocks below the boot blocks, a socket's
    // block A would be skipped onto its lowest boot block: the two would
    // share a physical block and the header's start block would name a boot
    // block. Such a socket is refused.
    int BadBlocksReadNotify() override {
        int result = BBMgr_SkipMX::BadBlocksReadNotify();
        if (result) return result;
        const uint32_t a = FirstAfterData();
        for (int n = 0; n < 4; ++n) {
            bool collides = false;
            for (uint32_t i = m_dev_blocks - 4; i < m_dev_blocks; ++i)
                collides = collides || m_blk_map[n][a] == m_blk_map[n][i];
            if (!collides) continue;
            char line[96];
            std::snprintf(line, sizeof line, "Block %d meets a boot block in SKT%d", int(a),
                          int(SocketNumChange(n + 1)));
            if (RefuseSocket(n, line)) result = 1;
        }
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (BootPage(block, page, mode, data)) return;
        if (block != m_badt_blk || page != 0) return;
        mode = DATA_MODE_PER_SOCKET;
        const uint8_t* image_page = data[0];
        for (int n = 0; n < 4; ++n) {
            uint8_t* buf = m_page_buf[n];
            std::memcpy(buf, image_page, m_page_bytes);
            const uint32_t listed = m_bad_blk_listed[n];
            if (listed > 0) {
                for (int i = 0; i < 4; ++i) {
                    if (buf[i] == kBadt[i]) continue;
                    LogF("BBT Signature is not correct in SKT%d", int(SocketNumChange(n + 1)));
                    if (!m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 1))
                        return;
                }
                put_le32(buf + 4, listed);
                for (uint32_t j = 0; j < listed && 12 + 4 * j <= 524; ++j)
                    put_le32(buf + 8 + 4 * j, m_bad_blk_table[n][j].bad_blk);
                SectorCodeWrite(buf);
            }
            data[n] = buf;
        }
    }

    uint16_t* m_bbmark_table = nullptr;
    uint32_t m_badt_blk = 0xFFFFFFFFu;  // none until a record names it
    uint8_t* m_page_buf[4] = {};

  protected:
    void PatchOwn(uint8_t* copy) override {
        jvh::Header h(copy, m_sector_spare);
        h.Set(40, 0xCB000002u);
        h.Set(56, 1);
        h.Set(60, 1);
        for (uint32_t s = 0; s < 2; ++s) SectorCodeWrite(copy + 538 * s);
    }

  private:
    // Spare position 0 always, and the marker offset's position when "Special
    // BB Mark Valid" is set; the table ends at entry 199.
    void MarkTableBuild() {
        uint16_t code = 0;
        if (m_dev_word_size == 1)
            code = SBBM_BYTE1_FF;
        else if (m_dev_word_size == 2)
            code = SBBM_WORD_FF;
        else
            Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                  "device data width specified neither 16 nor 8!?");
        uint32_t valid = 0, q = 0;
        m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
        m_flashapi_p->SFValueGet(kMarkerOffset, &q);
        // A position at or past the end entry would end the table early or
        // lie outside it.
        if (valid && q >= kMarkEntries - 1)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile, kMarkerOffsetInvalid);
        m_bbmark_table = SpecialBBmarkAlloc(kMarkEntries, __LINE__, kFile);
        m_bbmark_table[kMarkEntries - 1] = SBBM_END;
        m_bbmark_table[0] = code;
        if (valid) m_bbmark_table[q] = code;
    }
};

BBMGR_REGISTER_SCHEME("Skip_MX51", kFile, 0xB1, BBMgr_Skip_MX51::Construct)
