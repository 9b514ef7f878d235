// Initial bad-block detection, the bad-block array and the verdicts over a
// special bad-block-mark table, on the device and in the image.
#include <cstdio>
#include <cstring>
#include <string>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "hw.h"
#include "ose.h"
#include "stdnand.h"
#include "stdnand_ops.h"

namespace {

constexpr uint32_t kTwoCycleRead = 0x11;     // nand_flags
constexpr uint32_t kReadCmdVariant = 0x10;   // nand_flags bit 4
constexpr uint32_t kResetBeforeMark = 0x40;  // nand_options bit 6
constexpr uint32_t kRepeatStatus = 0x2;      // alg_flags bit 1
constexpr int kMaxTableEntries = 256;        // a table always ends well before this

// Host buffers of one detection style, returned on every way out.
class HostBuffers {
  public:
    explicit HostBuffers(FlashProgAPI* host) : m_host(host) {}
    ~HostBuffers() {
        for (int i = m_n; i-- > 0;) {
            try {
                m_host->MemFree(m_p[i]);
            } catch (...) {
            }
        }
    }
    uint16_t* Take(uint32_t bytes) {
        void* p = m_host->MemAlloc(bytes);
        if (p) m_p[m_n++] = p;
        return static_cast<uint16_t*>(p);
    }

  private:
    FlashProgAPI* m_host;
    void* m_p[4] = {};
    int m_n = 0;
};

}  // namespace

// Restores the compare set-up and the host's scan mode whichever way the
// detection ends, an error report included.
class StdNand::DetectionScope {
  public:
    explicit DetectionScope(StdNand& e) : m_e(e) {}
    ~DetectionScope() {
        try {
            m_e.AuxSet(m_e.m_DataCompMask);
            m_e.m_flash_api->ScanModeSet(true);
        } catch (...) {
        }
    }

  private:
    StdNand& m_e;
};

bool StdNand::SafetyIDRead(uint32_t block, uint32_t& findings) {
    if (m_bNoSafetyIDCheck) return true;
    if ((m_dev_parms->alg_flags & kRepeatStatus) && findings) {
        findings = 0;
        return true;
    }
    IDCommand();
    AuxSet(m_DataCompMask);
    uint16_t expected = m_dev_parms->manuf_id;
    uint16_t flags = GangRead();
    if (flags == 0) {
        expected = m_dev_parms->device_id;
        CompareSet(expected);
        flags = GangRead();
    }
    if (flags == 0) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): %s",
                  int(block), SocketList(flags).c_str());
    m_flash_api->EvtLogPost(text);
    return MisCompare(AlgorithmTypes::ID_CHECK, uint8_t(flags & 0xFF), 0, expected);
}

bool StdNand::ReadDetectPage(bool tableStyle, uint32_t block, uint32_t* dieBlock, uint32_t page) {
    if ((m_dev_parms->nand_flags & kTwoCycleRead) == 0) {
        if (BlkAddSet(0x00, true, block, dieBlock, page, m_read_timeout, false)) {
            ose::dbgprintf(tableStyle
                               ? "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, "
                                 "m_read_timeout) != 0\n"
                               : "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, "
                                 "checkpageindex, m_read_timeout) != 0\n");
            return false;
        }
        return true;
    }
    if (BlkAddSet(0x00, false, block, dieBlock, page, m_read_timeout, false)) {
        ose::dbgprintf(tableStyle ? "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, "
                                    "dieblocks, checkpageindex, m_read_timeout) != 0\n"
                                  : "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, "
                                    "checkpageindex, m_read_timeout) != 0\n");
        return false;
    }
    CmdWrite(0x30);
    if (BusyWait(int(m_read_timeout), AlgorithmTypes::READ, int(block << 12 | page), true)) {
        ose::dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
        return false;
    }
    CmdWrite(0x00);
    hw::Spin(10);
    return true;
}

void StdNand::DetectByTable(uint32_t& findings) {
    HostBuffers bufs(m_flash_api);
    uint16_t* page[4];
    for (auto& p : page) {
        p = bufs.Take(m_PageWords * 2);
        if (!p)
            m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 2851, STDNAND_FILE,
                                        "No enough memory allocated\n");
    }
    const uint64_t limit = uint64_t(m_PagesPerBlk) * m_DevBlocks;
    for (int i = 0; i < m_bb_mgr_p->BB_TableGetNumPages() && uint64_t(i) < limit; ++i) {
        int block = 0, pg = 0;
        m_bb_mgr_p->BB_TableQueryPage(i, block, pg);
        uint32_t dieBlock[4], dieOfDut[4];
        BlockNumTranslate(uint32_t(block), nullptr, dieBlock, dieOfDut);
        SwitchToDie(dieOfDut[0], nullptr);
        if (!SafetyIDRead(uint32_t(block), findings)) break;
        SwitchToDie(dieOfDut[0], nullptr);
        if (!ReadDetectPage(true, uint32_t(block), dieBlock, uint32_t(pg))) break;
        for (uint32_t w = 0; w < m_PageWords; ++w) {
            m_pNandApi->SetDataPins(0xFFFF, true);
            GangRead();
            for (int n = 0; n < 4; ++n) page[n][w] = hw::Read16(m_pDutReadbackReg[n]);
        }
        if (!m_bb_mgr_p->BB_TableAnalyzeResult(i, page)) break;
    }
}

void StdNand::DetectByPageCheck(uint32_t& findings) {
    HostBuffers bufs(m_flash_api);
    uint16_t* expected = bufs.Take(m_PageWords * 2);
    if (!expected)
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 2989, STDNAND_FILE,
                                    "NO enough memory for pcompdata\n");
    uint16_t* mask = bufs.Take(m_PageWords * 2);
    if (!mask)
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 2992, STDNAND_FILE,
                                    "NO enough memory for pcompmask\n");
    uint16_t* result = bufs.Take(m_PageWords * 2);
    if (!result)
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 2995, STDNAND_FILE,
                                    "NO enough memory for pcompresult\n");
    bool stop = false;
    for (uint32_t die = 0; die < NumDies() && !stop; ++die) {
        SwitchToDie(die, nullptr);
        const NandDieInfo& d = m_pDieInfo[die];
        for (uint32_t block = d.first_block; block <= d.last_block && !stop; ++block) {
            if (!SafetyIDRead(block, findings)) {
                stop = true;
                break;
            }
            uint32_t dieBlock[4];
            BlockNumTranslate(block, nullptr, dieBlock, nullptr);
            for (int p = 0;
                 p < int(m_PagesPerBlk) && p < m_bb_mgr_p->BB_MarkGetNumPages(int(block)); ++p) {
                int pg = 0;
                m_bb_mgr_p->BB_MarkQueryPage(p, int(block), pg, expected, mask);
                if (!ReadDetectPage(false, block, dieBlock, uint32_t(pg))) {
                    stop = true;
                    break;
                }
                for (uint32_t w = 0; w < m_PageWords; ++w) {
                    AuxSet(mask[w]);
                    CompareSet(expected[w]);
                    m_pNandApi->SetDataPins(0xFFFF, true);
                    result[w] = GangRead();
                }
                const int r = m_bb_mgr_p->BB_MarkAnalyzePageResult(p, int(block), result);
                if (r & 0xFF) ++findings;
                if ((uint32_t(r) >> 8) & 0xFF & theLM_Phapi.ActiveDUTMaskGet()) {
                    stop = true;
                    break;
                }
            }
        }
    }
}

int StdNand::DetectByMarks(uint8_t* array, bool wordOrder, uint32_t& findings) {
    int result = 0;
    const bool largePage = (m_dev_parms->nand_flags & kTwoCycleRead) != 0;
    const bool special = m_bb_mgr_p->HasSpecialBBmark();
    uint16_t* table = special ? m_bb_mgr_p->GetSpecialBBmark() : nullptr;
    const bool smallPage16 = m_DataWidth == 16 && m_PageSize < 1024;
    if (!table && smallPage16) table = default_BBmark_16bitsmallpage;
    // A table names spare positions from position 0, so its reads start there
    // (the small-page table included, whose entries the mark position moves).
    // A scheme that has a special mark but gives no table is read the default
    // way, at the mark offset.
    const uint32_t column = (table ? 0 : m_BadBlkmarkOffset) + (largePage ? m_PageSize : 0);
    uint16_t markAux = m_BBMarkCompMask;
    if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) markAux = wordOrder ? 0xFF00 : 0x00FF;

    CESet(false);
    for (uint32_t die = 0; die < NumDies(); ++die) {
        SwitchToDie(die, nullptr);
        const NandDieInfo& d = m_pDieInfo[die];
        for (uint32_t block = d.first_block; block <= d.last_block; ++block) {
            if (!SafetyIDRead(block, findings)) return -1;
            uint32_t dieBlock[4];
            BlockNumTranslate(block, nullptr, dieBlock, nullptr);
            uint16_t found = 0;
            for (int k = 0; k < GetBBMarkPages(int(block)); ++k) {
                const uint32_t page = uint32_t(GetRealBBMarkPage(int(block), k));
                if (m_dev_parms->nand_options & kResetBeforeMark) {
                    CESet(true);
                    CESet(false);
                    CmdWrite(0xFF);
                    if (BusyWait(int(m_reset_timeout), AlgorithmTypes::READ, 0, true)) return -1;
                }
                CmdWrite(largePage ? 0x00 : 0x50);
                AddrCycles(column, dieBlock, page, false);
                if (largePage) CmdWrite(0x30);
                const uint32_t addr = uint32_t(DeviceAddrCompute(dieBlock[0], page)) + column;
                if (BusyWait(int(m_read_timeout), AlgorithmTypes::READ, int(addr), true)) {
                    result = 1;
                    break;
                }
                hw::Spin(10);
                if (!largePage) {
                    CmdWrite(0x50);
                } else {
                    CmdWrite(0x00);
                    if (m_dev_parms->nand_flags & kReadCmdVariant) CmdWrite(0x30);
                }
                AuxSet(markAux);
                CompareSet(0xFFFF);
                m_pNandApi->SetDataPins(0xFFFF, true);
                const uint16_t flags = table ? SpecialBBmarkCompare(table) : GangRead();
                AuxSet(m_DataCompMask);
                found |= flags;
                if (flags) {
                    ++findings;
                    for (int n = 0; n < 4; ++n) {
                        if (!(flags & (1u << n))) continue;
                        uint16_t value = hw::Read16(m_pDutReadbackReg[n]);
                        if (m_DataWidth == 8) value &= 0xFF;
                        if (value)
                            ose::dbgprintf(
                                "StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on "
                                "DUT%d\n",
                                unsigned(value), int(block), int(page), n + 1);
                    }
                }
            }
            if (m_bFill00InitialBB && found && array == m_PrimaryBadBlockInfo_p)
                FillMarkPages(block, found);
            array[block] = uint8_t(found & 0xFF);
        }
        SetDutsState(0xFF);
    }
    return result;
}

void StdNand::FillMarkPages(uint32_t block, uint16_t found) {
    HostBuffers bufs(m_flash_api);
    uint8_t* zero = reinterpret_cast<uint8_t*>(bufs.Take(m_PageBytes));
    if (!zero)
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE,
                                    "No enough memory allocated\n");
    std::memset(zero, 0x00, m_PageBytes);
    uint32_t blocks[4] = {block, block, block, block};
    for (int n = 0; n < 4; ++n) {
        if (!(found & (1u << n))) continue;
        for (int k = 0; k < GetBBMarkPages(int(block)); ++k)
            PageProgramDut(n, block, blocks, GetRealBBMarkPage(int(block), k), zero, m_PageWords);
    }
}

int StdNand::BadBlockMemUpdate(uint8_t* array) {
    FlashProgAPI* host = m_flash_api;
    const bool wordOrder = host->HostFlagGet(HOST_FLAG_WORD_ORDER);
    host->ScanModeSet(false);
    DetectionScope scope(*this);
    hw::Spin(5000);
    if (ResetDevice()) return 1;
    m_bb_mgr_p->BB_InitialHandleBBMark();

    uint32_t findings = 0;
    bool byMarks = m_BBDetection == 0 || m_BBMarkStyle == BBMARK_DEFAULT;
    if (!byMarks) {
        CESet(false);
        if (m_BBMarkStyle == BBMARK_TABLE)
            DetectByTable(findings);
        else if (m_BBMarkStyle == BBMARK_PAGECHECK)
            DetectByPageCheck(findings);
        const uint16_t active = theLM_Phapi.ActiveDUTMaskGet() & 0xF;
        if (!active) {
            ose::dbgprintf("No active sockets left!\n");
            return 1;
        }
        if (m_bb_mgr_p->BB_GetBadBlockInfo(array)) {
            ose::dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
        } else if (m_BBDetection < 2) {
            host->EvtLogPost("BB mark style As error met\n");
            MisCompare(AlgorithmTypes::BB_CHECK, uint8_t(active), 0, 0);
            return 1;
        } else {
            host->EvtLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
            if (ResetDevice()) return 1;
            byMarks = true;
        }
    }
    int result = 0;
    if (byMarks) {
        result = DetectByMarks(array, wordOrder, findings);
        if (result < 0) return 1;
    }
    if (ResetDevice()) result = 1;
    return result;
}

uint16_t StdNand::SpecialBBmarkCompare(uint16_t* table) {
    const uint16_t savedAux = m_AuxValue;
    bool flagMode = false;
    uint16_t enabled = 0xF;
    uint32_t v = 0;
    if (m_flash_api->SFValueGet("Bad Block Flag Type", &v) && v) {
        uint32_t flag = 0;
        if (!m_flash_api->SFValueGet("Special BB flag", &flag))
            m_flash_api->ExceptionThrow(ERR_ALG_INTERNAL, 7212, STDNAND_FILE,
                                        "Cannot find Special BB mark");
        flagMode = true;
        CompareSet(uint16_t(flag));
        enabled = 0;
        for (int n = 0; n < 4; ++n)
            if (m_flash_api->DutStateGet(uint16_t(4 - n)) == DUT_ENABLED)
                enabled |= uint16_t(1u << n);
    }
    auto maskOf = [](uint16_t code) -> uint16_t {
        if (code == 3 || code == 4) return 0xFF00;
        if (code == 5 || code == 6) return 0x00FF;
        return 0;
    };
    auto F = [&](uint16_t mask) -> uint16_t {
        AuxSet(mask);
        uint16_t r = GangRead();
        if (flagMode) r = uint16_t(~r & 0xF & enabled);
        return r;
    };
    auto tested = [](uint16_t c) { return c >= 1 && c <= 6; };
    auto loose = [](uint16_t c) { return c == 1 || c == 3 || c == 5 || c == SBBM_END; };

    uint16_t r = 0;
    int i = 0;
    while (i < kMaxTableEntries && !tested(table[i]) && table[i] != SBBM_END) {
        GangRead();
        ++i;
    }
    // A table without a tested entry finds no mark.
    if (i < kMaxTableEntries && tested(table[i])) {
        r = F(maskOf(table[i]));
        if (!(loose(table[i]) && r == 0)) {
            while (table[i] != SBBM_END && ++i < kMaxTableEntries) {
                const uint16_t code = table[i];
                if (code == 1 || code == 3 || code == 5)
                    r &= F(maskOf(code));
                else if (code == 2 || code == 4 || code == 6)
                    r |= F(maskOf(code));
                else
                    GangRead();
                if (flagMode) r &= enabled;
                if (loose(code) && r == 0) break;
            }
        }
    }
    AuxSet(savedAux);
    CompareSet(0xFFFF);
    return r;
}

void StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode,
                                   uint32_t block, uint32_t page, uint16_t* table) {
    if (m_bImageMarksChecked || words <= m_PageSize) return;
    FlashProgAPI* host = m_flash_api;
    const uint32_t wordBytes = m_DataWidth / 8;
    const uint32_t spare = m_PageSize * wordBytes;
    const uint32_t pageEnd = words * wordBytes;
    char text[200];
    for (int n = 0; n < 4; ++n) {
        const uint8_t* buf = nullptr;
        if (mode == BadBlockMgr::DATA_MODE_COMMON) {
            if (n != 3) continue;
            buf = data[3];
        } else {
            buf = data[n];
        }
        if (!buf) continue;
        if (!table) {
            bool bad;
            uint32_t adjusted = 0;
            if (m_DataWidth == 8) {
                bad = buf[spare + m_BadBlkmarkOffset] != 0xFF;
            } else if (!m_bUse8BitBadBlockMarking) {
                const uint16_t w = be16(buf + spare + 2u * m_BadBlkmarkOffset);
                bad = (uint16_t(~w) & uint16_t(~m_BBMarkCompMask)) != 0;
            } else {
                adjusted =
                    2u * m_BadBlkmarkOffset + (host->HostFlagGet(HOST_FLAG_WORD_ORDER) ? 1 : 0);
                bad = buf[spare + adjusted] != 0xFF;
            }
            if (!bad) continue;
            std::snprintf(text, sizeof text,
                          "Datafile has invalid bad block mark: blk=%d, page=%d\n", int(block),
                          int(page));
            host->EvtLogPost(text);
            std::snprintf(
                text, sizeof text,
                "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = "
                "%d, m_BadBlkmarkOffset = %d\n",
                int(m_DataWidth), int(m_bUse8BitBadBlockMarking), int(adjusted),
                int(m_BadBlkmarkOffset));
            host->EvtLogPost(text);
            host->ExceptionThrow(ERR_ALG_GENERAL, 1951, STDNAND_FILE, text);
        }
        // A loose entry (1, 3, 5) that finds no mark decides at once; a strict
        // entry (2, 4, 6) that finds one decides too; a walk that ends after
        // strict entries only found none.
        bool decided = false, noMark = false, strictSeen = false;
        int i = 0;
        for (; i < kMaxTableEntries && table[i] != SBBM_END; ++i) {
            const uint32_t p = spare + uint32_t(i) * wordBytes;
            if (p >= pageEnd) break;  // past the page transfer
            const uint8_t b0 = buf[p];
            const uint8_t b1 = p + 1 < pageEnd ? buf[p + 1] : 0xFF;
            const uint16_t value = uint16_t(b0 << 8 | b1);
            const uint8_t low = m_DataWidth == 8 ? b0 : b1;
            const uint8_t high = b0;
            const uint16_t code = table[i];
            if (code == 1 || code == 3 || code == 5) {
                const bool clean = code == 1   ? value == 0xFFFF
                                   : code == 3 ? low == 0xFF
                                               : high == 0xFF;
                if (clean) {
                    decided = noMark = true;
                    break;
                }
            } else if (code == 2 || code == 4 || code == 6) {
                strictSeen = true;
                const bool marked = code == 2   ? value != 0xFFFF
                                    : code == 4 ? low != 0xFF
                                                : high != 0xFF;
                if (marked) {
                    decided = true;
                    break;
                }
            }
        }
        if (decided ? noMark : strictSeen) continue;
        if (mode == BadBlockMgr::DATA_MODE_COMMON)
            std::snprintf(
                text, sizeof text,
                "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  "
                "%d\n",
                int(block), int(page), i);
        else
            std::snprintf(text, sizeof text,
                          "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != "
                          "NULL i =  %d\n",
                          int(block), int(page), 4 - n, i);
        host->EvtLogPost(text);
        host->ExceptionThrow(ERR_ALG_GENERAL, 1917, STDNAND_FILE, text);
    }
}

void StdNand::AddNewBadBlocksToTable(uint8_t* array) {
    const uint16_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (int n = 0; n < 4; ++n) {
        if (!(active & (1u << n)) || !m_pNewBadBlkList[n]) continue;
        for (int i = 0; i < m_pNewBadBlkCount[n]; ++i) {
            const uint32_t b = m_pNewBadBlkList[n][i];
            // A block past the device names nothing on it.
            if (b < m_DevBlocks) array[b] |= uint8_t(1u << n);
        }
    }
}

bool StdNand::IsBlockBad(uint32_t dut, uint32_t block) {
    if (block >= m_DevBlocks) {
        ExcErrorMsg(ERR_ASSERT, 7376, STDNAND_FILE, "assert failed: nBlockNum<m_DevBlocks");
        return false;
    }
    return (m_PrimaryBadBlockInfo_p[block] >> dut) & 1;
}

int StdNand::GetBBMarkPages(int) {
    if (m_BBMarkPagesCount < 0) {
        const uint32_t bits = (m_dev_parms->alg_flags >> 4) & 7;
        m_BBMarkPagesCount = bits ? int((bits & 1) + (bits >> 1 & 1) + (bits >> 2 & 1)) : 2;
    }
    return m_BBMarkPagesCount;
}

int StdNand::GetRealBBMarkPage(int block, int i) {
    const uint32_t bits = (m_dev_parms->alg_flags >> 4) & 7;
    if (!bits) return i;
    if (i == 0 && (bits & 4)) return 0;
    if ((bits & 1) && i == GetBBMarkPages(block) - 1) return int(m_PagesPerBlk) - 1;
    if (bits & 2) return int(m_PagesPerBlk) - 2;
    return i;
}
