// The one-time-programmable area of devices whose definition describes one:
// blank check, program, verify and read of its pages after the main array.
#include <cstdio>

#include "BadBlockMgr.h"
#include "NANDAPI.h"
#include "byteorder.h"
#include "hw.h"
#include "ose.h"
#include "stdnand.h"

namespace {
enum OtpKind { kOtpBlank, kOtpProgram, kOtpVerify, kOtpRead };
}  // namespace

ALG_RESULT_E StdNand::BlankCheckOTP() { return OpsOtp(kOtpBlank, nullptr); }
ALG_RESULT_E StdNand::ProgramOTP(ImagePageInfo& info) { return OpsOtp(kOtpProgram, &info); }
ALG_RESULT_E StdNand::VerifyOTP(ImagePageInfo& info) { return OpsOtp(kOtpVerify, &info); }
ALG_RESULT_E StdNand::ReadOTP(ImagePageInfo& info) { return OpsOtp(kOtpRead, &info); }

ALG_RESULT_E StdNand::OpsOtp(int kind, ImagePageInfo* info) {
    if (!m_pOtpInfo) return RESULT_OK;
    const NAND_OTP_Info& otp = *m_pOtpInfo;
    const bool wide = m_DataWidth == 16;
    const uint32_t bytes_per_word = m_DataWidth / 8;
    ALG_RESULT_E result = RESULT_OK;
    bool first = true;
    if (kind == kOtpBlank) ose::dbgprintf("StdNand::BlankCheckOTP()\n");
    for (uint32_t i = 0; i < otp.num_otp && result == RESULT_OK; ++i) {
        const NAND_OTP_Entry& e = otp.otp_list[i];
        if (kind == kOtpBlank) {
            if (!m_bForceOTPBlankCheck &&
                !m_flash_api->SectorSelGet(SECTOR_LIST_PROGRAM, e.otp_sector))
                continue;
        } else {
            const uint64_t last = uint64_t(info->first_block) + info->num_blocks;
            if (e.otp_sector < info->first_block || e.otp_sector >= last) continue;
            if (!m_flash_api->SectorSelGet(SECTOR_LIST_PROGRAM, e.otp_sector)) continue;
        }
        if (kind == kOtpRead) ose::dbgprintf("StdNand::ReadOTP() sector #%d\n", int(i));
        if (kind == kOtpVerify)
            ose::dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", int(i));
        if (kind == kOtpProgram) ose::dbgprintf("StdNand::ProgramOTP() sector #%d\n", int(i));

        const uint32_t len = OpsSectorWords(e.otp_sector);
        uint8_t* pos = nullptr;
        if (kind != kOtpBlank) {
            const uint64_t offset =
                uint64_t(OpsSectorStart(e.otp_sector) - OpsSectorStart(info->first_block)) *
                bytes_per_word;
            // The sector must lie inside the host's window; nothing is read
            // or written past it.
            const uint64_t window = uint64_t(info->buf_last - info->buf_start) + 1;
            if (offset + uint64_t(len) * bytes_per_word > window)
                m_flash_api->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, STDNAND_FILE, nullptr);
            pos = info->buf_start + offset;
        }

        uint32_t phys[4], dieBlock[4], dieOfDut[4];
        BlockNumTranslate(e.otp_block, phys, dieBlock, dieOfDut);
        for (uint32_t d = 0; d < NumDies() && result == RESULT_OK; ++d) {
            if (!CheckDieExist(d, dieOfDut) || !SwitchToDie(d, dieOfDut)) continue;
            CESet(false);
            if (ResetDie()) {
                result = kind == kOtpProgram ? RESULT_PROGRAM_FAIL : RESULT_READ_FAIL;
                break;
            }
            if (kind == kOtpRead && first) m_flash_api->WaitUs(50000);
            CESet(false);
            for (uint32_t k = 0; k < otp.enter_len && k < sizeof otp.enter_cmds; ++k)
                CmdWrite(otp.enter_cmds[k]);
            CmdWrite(kind == kOtpProgram ? 0x80 : 0x00);
            if (m_dev_parms->nand_flags & 0x10000) {
                CESet(true);
                CESet(false);
            }
            // Column low, [column high], row low, middle, high, top.
            uint16_t bytes[6][4];
            uint32_t cycles = 0, cols = 2;
            if (m_AleStyle == 0)
                cycles = 3;
            else if (m_AleStyle == 1 || m_AleStyle == 2 || m_AleStyle == 4)
                cycles = 4;
            else if (m_AleStyle <= 7)
                cycles = 5;
            if (m_AleStyle <= 1) cols = 1;
            for (int n = 0; n < 4; ++n) {
                const uint32_t row = dieBlock[n] * m_PagesPerBlk + e.otp_page;
                uint32_t k = 0;
                bytes[k++][n] = uint16_t(e.addr_add & 0xFF);
                if (cols == 2) bytes[k++][n] = uint16_t(e.addr_add >> 8 & 0xFF);
                for (uint32_t r = 0; k < 6; ++r) bytes[k++][n] = uint16_t(row >> (8 * r) & 0xFF);
            }
            for (uint32_t c = 0; c < cycles; ++c) OpsAddrCycle(bytes[c]);
            if (kind == kOtpProgram) {
                if (wide)
                    m_pNandApi->DataWriteBuff16(reinterpret_cast<const unsigned short*>(pos), len);
                else
                    m_pNandApi->DataWriteBuff8(pos, len);
                if (otp.confirm_flags & 0x2) CmdWrite(otp.cmd_program);
            } else if (otp.confirm_flags & 0x1) {
                CmdWrite(otp.cmd_read);
            }
            CESet(false);
            m_flash_api->WaitMs(5);

            const uint32_t address =
                uint32_t(DeviceAddrCompute(dieBlock[0], e.otp_page)) + e.addr_add;
            if (kind == kOtpRead) {
                for (uint32_t w = 0; w < len; ++w) {
                    const uint16_t v = hw::Read16(m_pNandApi->m_SINGLE_DATA_PORT);
                    if (wide)
                        put_be16(pos + 2 * w, v);
                    else
                        pos[w] = uint8_t(v);
                }
            } else if (kind == kOtpProgram) {
                // The page's program status, so that a failed OTP program is
                // not taken for a pass.
                CmdWrite(0x70);
                const uint16_t expected = uint16_t(m_ReadyBitMask | 0x80);
                CompareSet(expected);
                OpsAuxSet(uint16_t(~(m_ReadyBitMask | 0x81)));
                uint16_t flags = 0;
                for (uint32_t p = 0; p < m_dev_parms->prog_timeout; ++p) {
                    flags = GangRead();
                    if (!flags) break;
                    hw::Spin(10);
                }
                if (flags &&
                    !OpsReport(AlgorithmTypes::PROGRAM, uint8_t(flags & 0xFF), address, expected))
                    result = RESULT_PROGRAM_FAIL;
            } else {
                const bool verify = kind == kOtpVerify;
                OpsAuxSet(m_DataCompMask);
                for (uint32_t w = 0; w < len; ++w) {
                    uint16_t want = 0xFFFF;
                    if (verify) want = wide ? be16(pos + 2 * w) : pos[w];
                    CompareSet(want);
                    const uint16_t flags = GangRead();
                    if (!flags) continue;
                    if (!OpsReport(verify ? AlgorithmTypes::VERIFY : AlgorithmTypes::BLANK_CHECK,
                                   uint8_t(flags & 0xFF), address + w, want)) {
                        result = verify ? RESULT_VERIFY_FAIL : RESULT_BLANK_FAIL;
                        break;
                    }
                }
            }
        }
        first = false;
    }
    if (kind == kOtpBlank) ose::dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}
