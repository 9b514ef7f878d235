// FlashFX Pro 3.0: the top (dev x 24 / 1024) blocks are the reserve area;
// each socket's block map puts its two copies on the lowest pair of adjacent
// free reserve positions from the top and hands out the remaining good
// reserve blocks from the top down as replacements. Base of the 4.1 schemes,
// which decorate the block-map pages' spare area.
#pragma once
#include <cstdint>
#include <cstring>

#include "BBMgr_FfxBmp.h"

class BBMgrDatalight_v3 : public BBMgr_FfxBmp {
  public:
    BBMgrDatalight_v3(BBMGR_CTOR_PARAMS, const char* file = kFile,
                      const char* class_name = "BBMgrDatalight_v3")
        : BBMgr_FfxBmp(BBMGR_CTOR_ARGS, file, class_name) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgrDatalight_v3>(p, 0);
    }

    static constexpr const char* kFile = "..\\BBMgr_Datalight_v3";

    void Initialize() override {
        m_blk_bad_max = (m_dev_blocks * 24) / 1024;
        BadBlockMgr::Initialize();
        LayoutInitialize(m_blk_bad_max);
        if (m_bbmark_table == nullptr && HasSpecialBBmark()) {
            m_bbmark_table = SpecialBBmarkNew(9);
            if (m_bbmark_table) {
                // A mark in spare word 0 or in the low byte of word 2 makes a
                // block bad. Two "no mark" entries would take a block as bad
                // only when both were marked, and so miss the device's
                // factory mark, which sits in word 0 alone; word 0 is judged
                // whole, as the device marks it, so that an image page with
                // half a mark there is refused rather than programmed.
                m_bbmark_table[0] = SBBM_WORD_NOT_FF;
                m_bbmark_table[2] = SBBM_BYTE1_NOT_FF;
                m_bbmark_table[6] = SBBM_END;
            }
        }
        LogF("Max user data size = %d bytes",
             int((m_page_size + (m_prog_spare_area == 1 ? m_spare_sz : 0)) * m_dev_word_size *
                 m_bmp_block * m_pages_per_blk));
    }

    bool HasSpecialBBmark() override { return m_dev_word_size == 2; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark_table; }

    bool BMPBufferGenerate() override {
        const uint32_t bytes = MainBytes() - 32;
        auto* map = static_cast<uint32_t*>(HostMemAlloc(bytes));
        if (map == nullptr) Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Malloc is not successful.");
        // The work map goes back to the host however the build ends.
        struct Release {
            BBMgrDatalight_v3* self;
            void* p;
            ~Release() { self->HostMemFree(p); }
        } release{this, map};
        bool stop = false;
        for (int n = 0; n < 4; ++n) {
            std::memset(map, 0xFF, bytes);
            stop |= SocketChecks(n);
            bool paired = true;
            m_bmp_phys[n] = BlockMapGenerate(n, map, true, &paired) - 1;
            if (!paired) {
                // With no two adjacent free reserve blocks the copies have no
                // place the file system would find; the socket gets no map.
                stop |= Refuse(n, "Reserved block array too small, need:%d blocks on DUT%d \n",
                               m_bad_blk_listed[n]);
                continue;
            }
            BmpPagesWrite(n, map);
            m_map_built[n] = true;
        }
        return stop;
    }

    // Socket dut's map; returns the upper block of the block-map pair.
    // *paired is false when no pair of adjacent free positions exists.
    virtual uint32_t BlockMapGenerate(int dut, uint32_t* map, bool fromTop, bool* paired) {
        const uint32_t top = m_dev_blocks - 1, rba = m_rba_start;
        const uint32_t listed = m_bad_blk_listed[dut];
        BadBlkTable* list = m_bad_blk_table[dut];
        std::memset(map, 0xFF, MainBytes() - 32);
        for (uint32_t j = listed; j-- > 0 && list[j].bad_blk >= rba;) {
            map[top - list[j].bad_blk] = kBad;
            LogF("RBA area bad blocks - Skt:%X Index:%X", unsigned(dut),
                 unsigned(top - list[j].bad_blk));
        }
        uint32_t result = top;
        *paired = false;
        for (uint32_t i = 0; i + 2 < m_blk_bad_max; ++i)
            if (map[i] == kFree && map[i + 1] == kFree) {
                map[i] = map[i + 1] = kMapCopy;
                result = top - i;
                *paired = true;
                break;
            }
        if (!*paired) return result;
        int64_t c = fromTop ? int64_t(top) : int64_t(result) - 2;
        for (uint32_t j = 0; j < listed; ++j) {
            const uint32_t b = list[j].bad_blk;
            if (b >= rba) continue;
            while (c >= int64_t(rba) && map[top - c] != kFree) --c;
            if (c < int64_t(rba))
                Throw(ERR_ALG_GENERAL, __LINE__, m_file,
                      "BlockMapGenerate found too many blocks!\n");
            list[j].rep_blk = uint32_t(c);
            map[top - c] = b | 0x80000000u;
            --c;
        }
        return result;
    }

  protected:
    // Hands out the block-map pages of the 4.1 layouts: page 0 of a block-map
    // block per socket, edited by `edit` on the page in logical byte order
    // after `stored` on the page as stored. Every call rewrites the same
    // bytes, so the page can be asked for again.
    template <class Stored, class Edit>
    void MapPageDecorate(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                         Stored stored, Edit edit) {
        if (block < m_bmp_block || page != 0) return;
        const uint32_t copy = block - m_bmp_block;
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) {
            data[n] = m_map_built[n] ? m_bmp_page[n][copy] : nullptr;
            if (data[n] == nullptr) continue;
            stored(data[n]);
            BBMgr_SwapEndian(data[n], 0, nullptr, 0);
            edit(data[n]);
            BBMgr_SwapEndian(data[n], 0, nullptr, 0);
        }
    }
};
