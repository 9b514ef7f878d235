// Verify (with the bit errors a page may carry and the verify level) on the
// processor's bus cycles or the FPGA's state machine, and the read of one
// socket back into the image.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "BadBlockMgr.h"
#include "NANDAPI.h"
#include "byteorder.h"
#include "hw.h"
#include "ose.h"
#include "stdnand.h"
#include "stdnand_ops.h"

namespace {

constexpr uint16_t kBusModePerDutCompare = 0x08;
// The bit errors of a failing socket and the byte (or word) where they went
// over the limit; the per-socket compare's line has its own spacing.
constexpr const char* kErrorBitsLine =
    "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n";
constexpr const char* kErrorBitsLineSet =
    "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n";

}  // namespace

ALG_RESULT_E StdNand::Verify(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    SetChipECC(0);
    ALG_RESULT_E result = OpsUseSM() ? Verify_SM(info) : Verify_Std(info);
    if (result == RESULT_OK && m_pOtpInfo) result = VerifyOTP(info);
    if (ResetDevice() && result == RESULT_OK) result = RESULT_VERIFY_FAIL;
    m_FirstOpFlags &= uint8_t(~0x2);
    return result;
}

namespace {
uint32_t VerifyLimit(StdNand& e) {
    const uint32_t* op = e.m_flash_api->OpInfoGet();
    if (op && op[0] == HOST_OP_READ_VERIFY) return e.m_bb_mgr_p->NumBlocksReadGet();
    return e.m_bb_mgr_p->NumBlocksProgGet();
}
}  // namespace

ALG_RESULT_E StdNand::Verify_Std(ImagePageInfo& info) {
    ose::dbgprintf("StdNand::Verify() blk %d to %d\n", int(info.first_block),
                   int(info.first_block + info.num_blocks - 1));
    const uint32_t end = RangeEnd(info, VerifyLimit(*this));
    CESet(false);
    ALG_RESULT_E result =
        OpsSelectedBlocks(info, end, m_BlockOffset, &StdNand::VerifyBlock_Std, RESULT_VERIFY_FAIL);
    if (ResetDevice()) result = RESULT_VERIFY_FAIL;
    return result;
}

ALG_RESULT_E StdNand::Verify_SM(ImagePageInfo& info) {
    const uint32_t pages = m_PagesPerBlk / m_VerifyLevelDivisor;
    const uint32_t end = RangeEnd(info, VerifyLimit(*this));
    ose::dbgprintf("StdNand::Verify_SM() blk %d to %d\n", int(info.first_block), int(end - 1));
    if (pages < m_PagesPerBlk)
        ose::dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n",
                       int(pages));
    if (end <= info.first_block) return RESULT_OK;
    const uint32_t* op = m_flash_api->OpInfoGet();
    if (m_bVerifyAfterProg && op && op[0] == HOST_OP_PROGRAM_VERIFY) {
        ose::dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
        return RESULT_OK;
    }
    if (ResetDevice()) return RESULT_VERIFY_FAIL;
    if (m_flash_api->SysEvtChk()) return RESULT_ABORTED;
    (void)GangRead();
    CESet(false);
    m_pNandApi->SM_Clear();
    m_pNandApi->SM_SetSwitchMask();
    SMBusGuard guard(this);
    OpsAuxSet(m_DataCompMask);
    ALG_RESULT_E result =
        OpsSelectedBlocks(info, end, 0, &StdNand::VerifyBlock_SM, RESULT_VERIFY_FAIL);
    guard.Release();
    if (ResetDevice()) result = RESULT_VERIFY_FAIL;
    return result;
}

// The device's on-chip ECC is never switched on by this engine (SetChipECC
// only records the scheme's wish), so the spare area holds exactly what was
// programmed and is compared like the rest of the page.
ALG_RESULT_E StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks) {
    (void)m_bb_mgr_p->QueryExpOnChipECCState(int(block));
    ALG_RESULT_E result = RESULT_OK;
    for (uint32_t page = 0; page < m_PagesPerBlk && result == RESULT_OK; ++page) {
        PageWork pw;
        if (!PageFetch(info, block, page, pw) || !PageSocketsOn(pw)) continue;
        if (OpsPageReadSetup(block, dieBlocks, page, true, true)) {
            result = RESULT_ERROR;
        } else if (pw.mode == BadBlockMgr::DATA_MODE_COMMON) {
            result = PageVerifyGang(block, page, pw.data[0], pw.words);
        } else if (pw.mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
            result = PageVerifySet(block, page, pw.data, pw.words);
        }
        PageSocketsOff(pw);
    }
    if (result == RESULT_OK && (m_dev_parms->nand_options & 0x10) && ResetDie())
        result = RESULT_VERIFY_FAIL;
    return result;
}

ALG_RESULT_E StdNand::PageVerifyGang(uint32_t block, uint32_t page, uint8_t* data, uint32_t words) {
    OpsAuxSet(m_DataCompMask);
    uint32_t first_fail[4] = {0, 0, 0, 0};
    uint16_t mask;
    const auto* wide = reinterpret_cast<const unsigned short*>(data);
    if (m_ErrBitsAllowed == 0)
        mask = m_DataWidth == 8 ? m_pNandApi->DataCompareBuff8(data, words)
                                : m_pNandApi->DataCompareBuff16(wide, words);
    else
        mask = m_DataWidth == 8
                   ? m_pNandApi->DataCompareBuff8(data, words, int(m_ErrBitsAllowed), first_fail)
                   : m_pNandApi->DataCompareBuff16(wide, words, int(m_ErrBitsAllowed), first_fail);
    if (!(mask & 0xF)) return RESULT_OK;
    const bool go_on = OpsReport(AlgorithmTypes::VERIFY, uint8_t(mask & 0xFF), block << 12 | page,
                                 hw::Read16(m_hw_addr[HWA_COMPARE]));
    if (m_ErrBitsAllowed)
        for (int n = 0; n < 4; ++n)
            if (mask >> n & 1)
                PostErrorBits(kErrorBitsLine, n, first_fail[n] >> 24, first_fail[n] & 0xFFFFFF,
                              block, page);
    return go_on ? RESULT_OK : RESULT_VERIFY_FAIL;
}

ALG_RESULT_E StdNand::PageVerifySet(uint32_t block, uint32_t page, uint8_t** data, uint32_t words) {
    OpsAuxSet(m_DataCompMask);
    const bool wide = m_DataWidth == 16;
    const uint16_t bits = wide ? 0xFFFF : 0xFF;
    // A socket without data for the page takes no part in its compare.
    uint8_t present = 0;
    for (int n = 0; n < 4; ++n)
        if (data[n]) present = uint8_t(present | 1u << n);
    uint32_t count[4] = {0, 0, 0, 0};
    uint8_t reported = 0;
    for (uint32_t i = 0; i < words; ++i) {
        uint16_t want[4];
        for (int n = 0; n < 4; ++n) {
            want[n] = 0;
            if (data[n]) want[n] = wide ? be16(data[n] + 2 * i) : data[n][i];
            hw::Write16(m_pNandApi->m_DUT_ADDR_REG[n], want[n]);
        }
        const uint16_t mode = hw::Read16(m_pNandApi->m_BUS_MODE_REG);
        hw::Write16(m_pNandApi->m_BUS_MODE_REG, uint16_t(mode | kBusModePerDutCompare));
        const uint16_t flags = uint16_t(GangRead() & present);
        hw::Write16(m_pNandApi->m_BUS_MODE_REG, mode);
        for (int n = 0; n < 4; ++n) hw::Write16(m_pNandApi->m_DUT_ADDR_REG[n], 0);
        if (!flags) continue;
        uint8_t failing = 0;
        for (int n = 0; n < 4; ++n) {
            if (!(flags >> n & 1)) continue;
            if (count[n] <= m_ErrBitsAllowed) {
                const uint16_t got = hw::Read16(m_pDutReadbackReg[n]);
                count[n] += uint32_t(std::popcount(unsigned((want[n] ^ got) & bits)));
            }
            if (count[n] > m_ErrBitsAllowed) failing = uint8_t(failing | 1u << n);
        }
        // A socket is reported once per page, where it first went over.
        failing = uint8_t(failing & ~reported);
        if (!failing) continue;
        if (m_ErrBitsAllowed)
            for (int n = 0; n < 4; ++n)
                if (failing >> n & 1) PostErrorBits(kErrorBitsLineSet, n, count[n], i, block, page);
        reported = uint8_t(reported | failing);
        if (!OpsReport(AlgorithmTypes::VERIFY, failing, (block << 12 | page) + i, 0))
            return RESULT_VERIFY_FAIL;
    }
    return RESULT_OK;
}

ALG_RESULT_E StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks) {
    (void)m_bb_mgr_p->QueryExpOnChipECCState(int(block));
    const uint32_t pages = m_PagesPerBlk / m_VerifyLevelDivisor;
    bool second = false;
    // Only a compare started in this block has a result to collect: the
    // state machine holds the last block's result until it is reset.
    bool in_flight = false;
    uint32_t in_flight_page = 0;
    ALG_RESULT_E result = RESULT_OK;
    for (uint32_t page = 0; page < pages && result == RESULT_OK; ++page) {
        PageWork pw;
        if (!PageFetch(info, block, page, pw)) continue;
        SMPageLoad(dieBlocks, page, second, pw);
        if (in_flight) {
            in_flight = false;
            result = SMVerifyCollect(block, page);
            if (result != RESULT_OK) break;
        }
        if (!PageSocketsOn(pw)) continue;
        if (pw.mode == BadBlockMgr::DATA_MODE_COMMON) {
            m_pNandApi->SM_DataCompareBuff8(pw.words, second, true);
            in_flight = true;
            in_flight_page = page;
        } else if (pw.mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
            m_pNandApi->SM_ResetSwitchMask();
            if (OpsPageReadSetup(block, dieBlocks, page, true, true)) {
                result = RESULT_ERROR;
            } else {
                result = PageVerifySet(block, page, pw.data, pw.words);
                m_pNandApi->SM_SetSwitchMask();
            }
        }
        second = !second;
        PageSocketsOff(pw);
    }
    if (in_flight) return SMVerifyCollect(block, in_flight_page);
    return result;
}

ALG_RESULT_E StdNand::SMVerifyCollect(uint32_t block, uint32_t page) {
    uint16_t flags = m_pNandApi->SM_VerData_GetResult();
    if (flags) flags = ProcessVerifyBitFail(block, page, flags);
    if (!flags) return RESULT_OK;
    ose::dbgprintf("Verify fail, blk %d, page %d\n", int(block), int(page));
    if (!OpsReport(AlgorithmTypes::VERIFY, SMSocketMask(uint8_t(flags)), block << 12 | page,
                   hw::Read16(m_hw_addr[HWA_COMPARE])))
        return RESULT_VERIFY_FAIL;
    return RESULT_OK;
}

void StdNand::PostErrorBits(const char* fmt, int dut, uint32_t errors, uint32_t at, uint32_t block,
                            uint32_t page) {
    char line[160];
    std::snprintf(line, sizeof line, fmt, dut, int(errors), int(at), int(block), int(page));
    m_flash_api->EvtLogPost(line);
}

uint16_t StdNand::ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t mask) {
    const uint32_t e = hw::Read32(m_pNandApi->m_SM_BITERR_REG);
    if (e == 0) return mask;
    char line[96];
    for (int n = 0; n < 4; ++n) {
        if (!(mask >> n & 1) || (mask >> (n + 4) & 1)) continue;
        const uint32_t count = e >> (4 * n) & 0xF;
        const int socket = 4 - n;
        // The counter holds four bits: 15 may stand for more, and a flagged
        // socket that counts nothing cannot be shown to be within the limit.
        if (count >= 1 && count < 15 && count <= m_ErrBitsAllowed) {
            mask = uint16_t(mask & ~(1u << n));
            ose::dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)", int(block),
                           int(page), socket, int(count));
        } else {
            std::snprintf(line, sizeof line, "Verify blk %d page %d - fail Skt%d (%d bit-errors)",
                          int(block), int(page), socket, int(count));
            m_flash_api->EvtLogPost(line);
        }
    }
    return mask;
}

void StdNand::GetDutsValue(uint16_t out[4]) {
    for (int n = 0; n < 4; ++n) {
        if (!m_pDutReadbackReg[n])
            m_pDutReadbackReg[n] = m_flash_api->HWAddrGet(HW_ADDR_E(HW_DUT_READBACK1 + n));
        out[n] = hw::Read16(m_pDutReadbackReg[n]);
    }
}

ALG_RESULT_E StdNand::Read(ImagePageInfo& info) {
    const uint32_t end = RangeEnd(info, m_bb_mgr_p->NumBlocksReadGet());
    ose::dbgprintf("StdNand::Read()  blk %d to %d\n", int(info.first_block), int(end - 1));
    m_bReadPerformed = true;
    SwitchToDie(0, nullptr);
    CESet(false);
    ALG_RESULT_E result = RESULT_OK;
    const bool wide = m_DataWidth == 16;
    for (uint32_t block = info.first_block; block < end && result == RESULT_OK; ++block) {
        if (m_flash_api->SysEvtChk()) {
            result = RESULT_ABORTED;
            break;
        }
        uint32_t phys[4], dieBlocks[4], dieOfDut[4];
        BlockNumTranslate(block, phys, dieBlocks, dieOfDut);
        for (uint32_t die = 0; die < NumDies() && result == RESULT_OK; ++die) {
            if (!CheckDieExist(die, dieOfDut) || !SwitchToDie(die, dieOfDut)) continue;
            for (uint32_t page = 0; page < m_PagesPerBlk && result == RESULT_OK; ++page) {
                const uint32_t words = m_bb_mgr_p->NumWordsReadPerPageGet(block, page);
                uint8_t* dest = nullptr;
                m_bb_mgr_p->PageDataGetRead(block, page, dest, info);
                if (!dest) continue;
                if (OpsPageReadSetup(block, dieBlocks, page, false, true)) {
                    result = RESULT_READ_FAIL;
                    break;
                }
                uint16_t chunk[256];
                for (uint32_t w = 0; w < words;) {
                    const uint32_t len = std::min<uint32_t>(256, words - w);
                    hw::Read16Rep(m_pNandApi->m_SINGLE_DATA_PORT, chunk, len);
                    for (uint32_t i = 0; i < len; ++i) {
                        if (wide) {
                            put_be16(dest, chunk[i]);
                            dest += 2;
                        } else {
                            *dest++ = uint8_t(chunk[i]);
                        }
                    }
                    w += len;
                }
            }
        }
    }
    if (result == RESULT_OK && m_pOtpInfo) result = ReadOTP(info);
    if (ResetDevice() && result == RESULT_OK) result = RESULT_READ_FAIL;
    if (result == RESULT_OK) m_bb_mgr_p->NewImageDataNotify();
    return result;
}
