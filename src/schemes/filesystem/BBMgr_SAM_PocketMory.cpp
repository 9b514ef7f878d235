// "Samsung PocketMory Filesystem": seven regions per bank, given by features.
// Logical blocks map 1:1 except that the TOC of region 2 skips bad blocks,
// region 3 takes pairs of good blocks, bad blocks of regions 4 and 7 are
// replaced by reserve blocks of region 6 in the order of the replacement list
// the VFL context carries, and the context block of region 5 goes to the first
// good block pair. Per socket and bank the scheme writes the VFL context into
// page 0 of the context block and the region-5 status into page 126 of the
// bank's first block; image pages of all 0xFF are not programmed.
//
// Every page the scheme builds is composed in the target's byte order; on a
// 16-bit bus the two bytes of every bus word are exchanged at the end, so the
// target's little-endian reads of the bus see the fields as written.
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "ecc/BchEcc.h"
#include "include/byteorder.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_SAM_PocketMory";

constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kRegions = 7;

// The VFL context, in page form (every field low byte first).
constexpr uint32_t kCxtBytes = 2012;
constexpr uint32_t kCxtBank = 0, kCxtEntries = 4, kCxt134 = 134, kCxt136 = 136, kCxtCurrent = 140,
                   kCxtBadCount = 144, kCxt146 = 146, kCxt148 = 148, kCxtPlaneCount = 150,
                   kCxtList = 152, kCxtBitmap = 1752, kCxtStatus = 2008;
constexpr uint32_t kListEntries = 800, kBitmapBytes = 256, kStatusBytes = 4;
constexpr uint32_t kSystemPage = 126;
}  // namespace

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
  public:
    explicit BBMgr_SAMSUNG_Pocketmory(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
        ose::dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_SAMSUNG_Pocketmory>(p, 0);
    }
    ~BBMgr_SAMSUNG_Pocketmory() override {
        ose::dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
        for (int d = 0; d < 4; ++d) {
            HostMemFree(m_block_map[d]);
            HostMemFree(m_owner[d]);
            HostMemFree(m_page_buf[d]);
            for (int k = 0; k < 4; ++k) HostMemFree(m_vfl_cxt[d][k]);
        }
    }

    void Initialize() override {
        ose::dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
        BadBlockMgr::Initialize();
        for (uint32_t n = 0; n < kRegions; ++n) {
            Name(n, "Start");
            SFValueGetPrivate(m_name, &m_region_start[n], __LINE__, kFile);
            Name(n, "End");
            SFValueGetPrivate(m_name, &m_region_end[n], __LINE__, kFile);
            Name(n, "Length");
            SFValueGetPrivate(m_name, &m_region_length[n], __LINE__, kFile);
            Name(n, "Option");
            SFValueGetPrivate(m_name, &m_region_option[n], __LINE__, kFile);
            if (m_region_end[n] != kNoBlock && m_region_end[n] > m_dev_blocks)
                Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                      "Partition End Address exceeds device size.");
        }
        const uint32_t o = m_region_option[0];
        m_dwTotBankNum = ((o & 0x0F000000) ? 2 : 1) * ((o & 0xF0000000) ? 2 : 1);
        m_planes = (o & 0x000F0000) ? 2 : 1;
        ose::dbgprintf("m_dwTotBankNum = %d\n", int(m_dwTotBankNum));
        CheckLayout();
        if (m_image_blocks > m_dev_blocks) Throw(ERR_IMAGE_SIZE, __LINE__, kFile);
        m_bank_blocks = m_dev_blocks / m_dwTotBankNum;
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            m_bank_phys_start[k] = k * m_bank_blocks;
            m_bank_log_start[k] = k * (E(7) + 1);
        }
        SelectBlocks();
        const uint32_t pb = m_page_sz_bytes;
        for (int d = 0; d < 4; ++d) {
            m_block_map[d] = Take(m_block_map[d], m_dev_blocks * 4);
            m_owner[d] = Take(m_owner[d], m_dev_blocks * 4);
            for (uint32_t k = 0; k < m_dwTotBankNum; ++k)
                m_vfl_cxt[d][k] = Take(m_vfl_cxt[d][k], kCxtBytes);
            m_page_buf[d] = Take(m_page_buf[d], pb);
        }
    }

    int BadBlocksReadNotify() override {
        int r = BadBlockMgr::BadBlocksReadNotify();
        if (r != 0) return r;
        char line[96];
        for (int d = 0; d < 4; ++d)
            for (uint32_t k = 0; k < m_dwTotBankNum; ++k)
                if (IsListedBad(d, m_bank_phys_start[k])) {
                    std::snprintf(line, sizeof line,
                                  "System block is bad, %d bad block in socket %d \n",
                                  int(m_bank_phys_start[k]), int(SocketNumChange(uint32_t(d) + 1)));
                    if (RefuseSocket(d, line)) r = 1;
                }
        if (r == 0) r = MapBlocks();
        return r;
    }

    // On a 16-bit bus spare bytes 0-1 of the pages this scheme writes (FF 00)
    // form spare word 0, the factory mark: only its low-order byte, which
    // these pages keep at 0xFF, tells a bad block.
    bool HasSpecialBBmark() override { return m_dev_word_size == 2; }
    uint16_t* GetSpecialBBmark() override {
        if (!m_bbmark_table) {
            m_bbmark_table = SpecialBBmarkAlloc(2, __LINE__, kFile);
            m_bbmark_table[0] = SBBM_BYTE1_FF;
            m_bbmark_table[1] = SBBM_END;
        }
        return m_bbmark_table;
    }

    // Bad blocks of the one-to-one regions keep their factory marks through
    // the erase; the blank check must leave them out on their socket as the
    // program does, through PageDataGet.
    bool BBMDisturbBlankCheck() override { return true; }

    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return m_image_blocks; }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (logical >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        for (int d = 0; d < 4; ++d) phys[d] = m_block_map[d] ? m_block_map[d][logical] : logical;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        mode = DATA_MODE_COMMON;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            if (block == m_bank_log_start[k] && page == kSystemPage) {
                mode = DATA_MODE_PER_SOCKET;
                for (int d = 0; d < 4; ++d) data[d] = SystemPage(d, k);
            } else if (block == m_bank_log_start[k] + S(5) && page == 0) {
                mode = DATA_MODE_PER_SOCKET;
                for (int d = 0; d < 4; ++d) data[d] = ContextPage(d, k);
            }
        }
        if (mode != DATA_MODE_COMMON) return;
        const uint8_t* p = data[0];
        bool blank = true;
        for (uint32_t i = 0; i < m_page_sz_bytes && blank; ++i) blank = p[i] == 0xFF;
        if (blank) {
            for (int d = 0; d < 4; ++d) data[d] = nullptr;
            return;
        }
        // A socket whose block for this logical block is bad, or taken by
        // another logical block (a replacement, a TOC or pair move), keeps the
        // image's page off it.
        bool skip = false;
        uint8_t* per[4];
        for (int d = 0; d < 4; ++d) {
            per[d] = data[0];
            if (!m_block_map[d]) continue;
            const uint32_t phys = m_block_map[d][block];
            if (phys >= m_dev_blocks || IsListedBad(d, phys) ||
                (m_owner[d][phys] != kNoBlock && m_owner[d][phys] != block)) {
                per[d] = nullptr;
                skip = true;
            }
        }
        if (!skip) return;
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < 4; ++d) data[d] = per[d];
    }

    // ---- the formats the target's translation layer reads -----------------------------

    // The context of DUT d and bank k, in page form.
    const uint8_t* Context(int d, uint32_t k) const { return m_vfl_cxt[d][k]; }

    // Spare data of a page of main_bytes: the mark bytes, the page type and the
    // parity of every 512-byte sector and of the spare record itself.
    static void MakeSpareData(const uint8_t* main, uint8_t* spare, uint32_t main_bytes, int type) {
        spare[0] = 0xFF;
        spare[1] = 0x00;
        spare[2] = 0xFF;
        spare[3] = 0xFF;
        uint32_t sectors, first, tail;
        if (main_bytes == 2048) {
            sectors = 4, first = 12, tail = 44;
        } else if (main_bytes == 4096) {
            sectors = 8, first = 20, tail = 84;
        } else {
            return;
        }
        uint8_t w[512];
        std::memset(w, 0xFF, sizeof w);
        if (type == 1) w[4] = 0x00;
        for (uint32_t k = 0; k < sectors; ++k) {
            enc_reg(512, main + 512 * k, w + first + 8 * k);
            w[first + 8 * k + 7] = 0x00;
        }
        std::memcpy(spare + 4, w, tail);
        enc_reg(512, w, spare + 4 + tail);
        spare[4 + tail + 7] = 0x00;
        std::memcpy(spare + 4 + tail + 8, spare + 4 + tail, 8);
    }

  private:
    uint32_t S(uint32_t n) const { return m_region_start[n - 1]; }
    uint32_t E(uint32_t n) const { return m_region_end[n - 1]; }
    uint32_t L(uint32_t n) const { return m_region_length[n - 1]; }

    void Name(uint32_t n, const char* what) {
        std::snprintf(m_name, sizeof m_name, "PocketMory %u %s", unsigned(n + 1), what);
    }

    [[noreturn]] void Refuse(uint32_t n, const char* what, uint16_t line) {
        Name(n - 1, what);
        ThrowF(ERR_ALG_GENERAL, line, kFile, "Parameter out of range: %s", m_name);
    }

    // Regions in order inside one bank, each inside its own end, with a
    // context area the four status bytes describe and a reserve area the
    // replacement list describes: every loop below stays inside the tables and
    // the device.
    void CheckLayout() {
        const uint32_t bank = m_dev_blocks / m_dwTotBankNum;
        for (uint32_t n = 1; n <= kRegions; ++n) {
            if (E(n) >= bank) Refuse(n, "End", __LINE__);
            if (S(n) > E(n) || L(n) > E(n) - S(n) + 1) Refuse(n, "Length", __LINE__);
            if (n > 1 && S(n) < S(n - 1) + L(n - 1)) Refuse(n, "Start", __LINE__);
            if (n > 1 && S(n) <= E(n - 1)) Refuse(n, "Start", __LINE__);
        }
        if (S(6) - S(5) > 2 * kStatusBytes) Refuse(6, "Start", __LINE__);
        if (S(7) - S(6) > kListEntries) Refuse(7, "Start", __LINE__);
        if (bank > kBitmapBytes * 64) Refuse(7, "End", __LINE__);
    }

    // Pad blocks between regions are never programmed; block 0, each bank's
    // system block and each bank's context block always are.
    void SelectBlocks() {
        for (uint32_t n = kRegions; n >= 1; --n) {
            for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
                const uint32_t start = m_bank_log_start[b];
                uint32_t from, to;  // deselected: from .. to - 1
                if (n == 7) {
                    from = S(7) + L(7), to = E(7) + 1;
                } else if (n == 1) {
                    from = 0, to = S(1);
                } else {
                    from = S(n - 1) + L(n - 1), to = S(n);
                }
                m_dwPad[n - 1] = to - from;
                ose::dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", int(b),
                               int(start), int(n - 1), int(m_dwPad[n - 1]));
                for (uint32_t j = from; j < to; ++j)
                    m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, start + j, false);
                m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, start + S(5), true);
            }
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, 0, true);
        }
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_bank_log_start[b], true);
        m_flashapi_p->SectorSelUpdate();
    }

    template <class T>
    T* Take(T* p, uint32_t bytes) {
        if (!p) p = static_cast<T*>(HostMemAlloc(bytes));
        if (!p) Throw(ERR_NO_MEMORY, __LINE__, kFile);
        std::memset(p, 0xFF, bytes);
        return p;
    }

    bool Bad(int d, uint32_t k, uint32_t b) const {
        return IsListedBad(d, m_bank_phys_start[k] + b);
    }

    // The replacement list: entry i names the bad block that reserve block
    // S(6) + i stands for; a bad reserve block keeps its mark and is never
    // handed out.
    void MakeVFLCxt(int d, uint32_t k) {
        uint8_t* c = m_vfl_cxt[d][k];
        std::memset(c, 0xFF, kCxtBytes);
        put_le32(c + kCxtBank, k);
        for (uint32_t i = 0; i < 65; ++i)
            put_le16(c + kCxtEntries + 2 * i, uint16_t(i < 10 ? S(7) / m_planes + i : 0xFFFF));
        put_le16(c + kCxt134, 0);
        put_le32(c + kCxt136, 0xFFFFFFFF);
        put_le32(c + kCxtCurrent, 3);
        put_le16(c + kCxt146, 0);
        put_le16(c + kCxt148, 0);
        std::memset(c + kCxtList, 0, kListEntries * 2);
        uint32_t bad = 0;
        const uint32_t reserve = S(7) - S(6);
        for (uint32_t b = S(6); b < S(7); ++b)
            if (Bad(d, k, b)) {
                put_le16(c + kCxtList + 2 * (b - S(6)), 0xFFFF);
                ++bad;
            }
        uint32_t next = 0;
        const auto replace = [&](uint32_t b) {
            ++bad;
            c[kCxtBitmap + b / 64] &= uint8_t(~(0x80u >> (b / 8 % 8)));
            while (next < reserve && Bad(d, k, S(6) + next)) ++next;
            if (next < reserve)
                put_le16(c + kCxtList + 2 * next++, uint16_t(b));
            else
                ++m_unplaced[d];
        };
        for (uint32_t b = S(4); b < S(5); ++b)
            if (Bad(d, k, b)) replace(b);
        for (uint32_t b = S(5); b < S(6); b += m_planes) {
            const uint32_t pair = (b - S(5)) / 2;
            if (Bad(d, k, b)) ++bad;
            // Either block of a pair being bad makes the pair bad.
            const bool pair_bad = Bad(d, k, S(5) + 2 * pair) ||
                                  (S(5) + 2 * pair + 1 < S(6) && Bad(d, k, S(5) + 2 * pair + 1));
            c[kCxtStatus + pair] = pair_bad ? 1 : 0;
        }
        for (uint32_t b = S(7); b < m_bank_blocks; ++b)
            if (Bad(d, k, b)) replace(b);
        put_le16(c + kCxtBadCount, uint16_t(bad));
        put_le16(c + kCxtPlaneCount, uint16_t(m_planes == 1 ? bad : bad - bad / 2));
    }

    void Claim(int d, uint32_t logical, uint32_t phys) {
        m_block_map[d][logical] = phys;
        m_owner[d][phys] = logical;
    }

    // Bad blocks of region n (4 or 7) in its pairs take their reserve blocks.
    void Replace(int d, uint32_t k, uint32_t n) {
        const uint8_t* c = m_vfl_cxt[d][k];
        for (uint32_t t = S(n); t <= S(n) + L(n) && t < m_bank_blocks; t += 2)
            for (uint32_t u = t; u <= t + 1 && u < m_bank_blocks; ++u) {
                if (!Bad(d, k, u)) continue;
                for (uint32_t i = 0; i < S(7) - S(6); ++i)
                    if (le16(c + kCxtList + 2 * i) == u && !Bad(d, k, S(6) + i)) {
                        Claim(d, m_bank_log_start[k] + u, m_bank_phys_start[k] + S(6) + i);
                        break;
                    }
            }
    }

    int MapBlocks() {
        int result = 0;
        char line[96];
        for (int d = 0; d < 4; ++d) {
            m_unplaced[d] = 0;
            for (uint32_t k = 0; k < m_dwTotBankNum; ++k) MakeVFLCxt(d, k);
        }
        for (int d = 0; d < 4; ++d) {
            const int skt = int(SocketNumChange(uint32_t(d) + 1));
            uint32_t* map = m_block_map[d];
            std::memset(m_owner[d], 0xFF, m_dev_blocks * 4);
            for (uint32_t k = 0; k < m_dwTotBankNum; ++k)
                for (uint32_t m = 0; m < m_bank_blocks; ++m)
                    map[m_bank_log_start[k] + m] = m_bank_phys_start[k] + m;
            bool refuse_toc = false, refuse_vfs = m_unplaced[d] != 0, refuse_pairs = false,
                 refuse_cxt = false;
            for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
                const uint32_t lb = m_bank_log_start[k], pb = m_bank_phys_start[k];
                // The TOC region skips its bad blocks inside its own end.
                uint32_t t = S(2);
                for (uint32_t i = 0; i < L(2); ++i, ++t) {
                    while (t <= E(2) && Bad(d, k, t)) ++t;
                    if (t > E(2)) {
                        refuse_toc = true;
                        break;
                    }
                    Claim(d, lb + S(2) + i, pb + t);
                }
                // Region 3 takes pairs of good blocks for its data blocks.
                uint32_t w = S(3);
                for (t = S(3); t + 1 <= E(3) && w < S(3) + L(3); t += 2)
                    if (!Bad(d, k, t) && !Bad(d, k, t + 1)) {
                        Claim(d, lb + w, pb + t);
                        Claim(d, lb + w + 1, pb + t + 1);
                        w += 2;
                    }
                if (w < S(3) + L(3)) refuse_pairs = true;
                Replace(d, k, 4);
                uint8_t* c = m_vfl_cxt[d][k];
                uint32_t i = 0;
                while (i < kStatusBytes && S(5) + 2 * i < S(6) && c[kCxtStatus + i] != 0) ++i;
                if (i < kStatusBytes && S(5) + 2 * i < S(6)) {
                    put_le32(c + kCxtCurrent, (i + 3) % 4);
                    Claim(d, lb + S(5), pb + S(5) + 2 * i);
                } else {
                    refuse_cxt = true;
                }
                Replace(d, k, 7);
            }
            if (refuse_toc) {
                std::snprintf(line, sizeof line, "Not enough blocks in TOC on DUT%d \n", skt);
                if (RefuseSocket(d, line)) result = 1;
            }
            if (refuse_vfs) {
                std::snprintf(line, sizeof line,
                              "Not enough blocks in VFS reserved area on DUT%d \n", skt);
                if (RefuseSocket(d, line)) result = 1;
            }
            if (refuse_pairs) {
                std::snprintf(line, sizeof line, "Not enough block pairs in region 3 on DUT%d \n",
                              skt);
                if (RefuseSocket(d, line)) result = 1;
            }
            if (refuse_cxt) {
                std::snprintf(line, sizeof line,
                              "No good block pair for the VFL context on DUT%d \n", skt);
                if (RefuseSocket(d, line)) result = 1;
            }
        }
        return result;
    }

    uint8_t* Finish(int d, int type) {
        uint8_t* p = m_page_buf[d];
        MakeSpareData(p, p + m_mainarea_sz_bytes, m_mainarea_sz_bytes, type);
        if (m_dev_word_size == 2)
            for (uint32_t i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(p[i], p[i + 1]);
        return p;
    }

    uint8_t* SystemPage(int d, uint32_t k) {
        uint8_t* p = m_page_buf[d];
        std::memset(p, 0xFF, m_page_sz_bytes);
        std::memcpy(p, m_vfl_cxt[d][k] + kCxtStatus, kStatusBytes);
        return Finish(d, 0);
    }

    uint8_t* ContextPage(int d, uint32_t k) {
        uint8_t* p = m_page_buf[d];
        std::memset(p, 0x00, m_mainarea_sz_bytes);
        std::memset(p + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
        std::memcpy(p, m_vfl_cxt[d][k],
                    kCxtBytes < m_mainarea_sz_bytes ? kCxtBytes : m_mainarea_sz_bytes);
        return Finish(d, 1);
    }

    uint16_t* m_bbmark_table = nullptr;
    uint32_t m_dwPad[kRegions] = {};
    uint32_t* m_block_map[4] = {};
    uint32_t* m_owner[4] = {};  // physical block -> the logical block a rule put there
    uint8_t* m_page_buf[4] = {};
    uint32_t m_region_start[kRegions] = {}, m_region_end[kRegions] = {},
             m_region_length[kRegions] = {}, m_region_option[kRegions] = {};
    uint8_t* m_vfl_cxt[4][4] = {};
    uint32_t m_bank_phys_start[4] = {}, m_bank_log_start[4] = {};
    uint32_t m_dwTotBankNum = 1, m_planes = 1, m_bank_blocks = 0;
    uint32_t m_unplaced[4] = {};
    char m_name[40] = {};
};

BBMGR_REGISTER_SCHEME("Samsung PocketMory Filesystem", kFile, 0x6F,
                      BBMgr_SAMSUNG_Pocketmory::Construct)
