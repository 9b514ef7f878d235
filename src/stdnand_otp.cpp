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

// The image's words of a sector as the bus carries them.
uint16_t ImageWord(const uint8_t* pos, uint32_t w, bool wide) {
    return wide ? be16(pos + 2 * w) : pos[w];
}

}  // namespace

bool StdNand::OtpInRequest(const NAND_OTP_Entry& e, const ImagePageInfo& info) {
    const uint64_t last = uint64_t(info.first_block) + info.num_blocks;
    if (e.otp_sector < info.first_block || e.otp_sector >= last) return false;
    return m_flash_api->SectorSelGet(SECTOR_LIST_PROGRAM, e.otp_sector);
}

uint8_t* StdNand::OtpImagePos(const NAND_OTP_Entry& e, const ImagePageInfo& info, uint32_t words) {
    const uint32_t bytes_per_word = m_DataWidth / 8;
    const uint64_t offset =
        uint64_t(OpsSectorStart(e.otp_sector) - OpsSectorStart(info.first_block)) * bytes_per_word;
    // The sector must lie inside the host's window; nothing is read or
    // written past it.
    const uint64_t window = uint64_t(info.buf_last - info.buf_start) + 1;
    if (offset + uint64_t(words) * bytes_per_word > window)
        m_flash_api->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, STDNAND_FILE, nullptr);
    return info.buf_start + offset;
}

ALG_RESULT_E StdNand::OtpOnDies(const NAND_OTP_Entry& e, ALG_RESULT_E resetFail, OtpStep step,
                                OtpPage& page) {
    uint32_t phys[4], dieOfDut[4];
    BlockNumTranslate(e.otp_block, phys, page.dieBlock, dieOfDut);
    for (uint32_t d = 0; d < NumDies(); ++d) {
        if (!CheckDieExist(d, dieOfDut) || !SwitchToDie(d, dieOfDut)) continue;
        CESet(false);
        if (ResetDie()) return resetFail;
        const ALG_RESULT_E result = (this->*step)(e, page);
        if (result != RESULT_OK) return result;
    }
    return RESULT_OK;
}

void StdNand::OtpOpen(const NAND_OTP_Entry& e, const uint32_t* dieBlock, uint8_t command) {
    const NAND_OTP_Info& otp = *m_pOtpInfo;
    CESet(false);
    for (uint32_t k = 0; k < otp.enter_len && k < sizeof otp.enter_cmds; ++k)
        CmdWrite(otp.enter_cmds[k]);
    CmdWrite(command);
    if (m_dev_parms->nand_flags & 0x10000) {
        CESet(true);
        CESet(false);
    }
    AddrCycles(e.addr_add, dieBlock, e.otp_page, false);
}

void StdNand::OtpOpenForRead(const NAND_OTP_Entry& e, const uint32_t* dieBlock) {
    OtpOpen(e, dieBlock, 0x00);
    if (m_pOtpInfo->confirm_flags & 0x1) CmdWrite(m_pOtpInfo->cmd_read);
    CESet(false);
    m_flash_api->WaitMs(5);
}

uint32_t StdNand::OtpAddress(const NAND_OTP_Entry& e, const uint32_t* dieBlock) {
    return uint32_t(DeviceAddrCompute(dieBlock[0], e.otp_page)) + e.addr_add;
}

ALG_RESULT_E StdNand::OtpComparePage(const NAND_OTP_Entry& e, OtpPage& page) {
    OtpOpenForRead(e, page.dieBlock);
    const bool verify = page.pos != nullptr;
    const bool wide = m_DataWidth == 16;
    const uint32_t address = OtpAddress(e, page.dieBlock);
    OpsAuxSet(m_DataCompMask);
    for (uint32_t w = 0; w < page.words; ++w) {
        const uint16_t want = verify ? ImageWord(page.pos, w, wide) : uint16_t(0xFFFF);
        CompareSet(want);
        const uint16_t flags = GangRead();
        if (!flags) continue;
        if (!OpsReport(verify ? AlgorithmTypes::VERIFY : AlgorithmTypes::BLANK_CHECK,
                       uint8_t(flags & 0xFF), address + w, want))
            return verify ? RESULT_VERIFY_FAIL : RESULT_BLANK_FAIL;
    }
    return RESULT_OK;
}

ALG_RESULT_E StdNand::OtpProgramPage(const NAND_OTP_Entry& e, OtpPage& page) {
    const NAND_OTP_Info& otp = *m_pOtpInfo;
    OtpOpen(e, page.dieBlock, 0x80);
    if (m_DataWidth == 16)
        m_pNandApi->DataWriteBuff16(reinterpret_cast<const unsigned short*>(page.pos), page.words);
    else
        m_pNandApi->DataWriteBuff8(page.pos, page.words);
    if (otp.confirm_flags & 0x2) CmdWrite(otp.cmd_program);
    CESet(false);
    m_flash_api->WaitMs(5);
    // The page's program status, so that a failed OTP program is not taken
    // for a pass.
    CmdWrite(0x70);
    const uint16_t expected = OpsStatusCompare();
    uint16_t flags = 0;
    for (uint32_t p = 0; p < m_dev_parms->prog_timeout; ++p) {
        flags = GangRead();
        if (!flags) break;
        hw::Spin(10);
    }
    if (flags && !OpsReport(AlgorithmTypes::PROGRAM, uint8_t(flags & 0xFF),
                            OtpAddress(e, page.dieBlock), expected))
        return RESULT_PROGRAM_FAIL;
    return RESULT_OK;
}

ALG_RESULT_E StdNand::OtpReadPage(const NAND_OTP_Entry& e, OtpPage& page) {
    // The area wants time after its first reset before it is read.
    if (page.first) m_flash_api->WaitUs(50000);
    OtpOpenForRead(e, page.dieBlock);
    for (uint32_t w = 0; w < page.words; ++w) {
        const uint16_t v = hw::Read16(m_pNandApi->m_SINGLE_DATA_PORT);
        if (m_DataWidth == 16)
            put_be16(page.pos + 2 * w, v);
        else
            page.pos[w] = uint8_t(v);
    }
    return RESULT_OK;
}

ALG_RESULT_E StdNand::BlankCheckOTP() {
    if (!m_pOtpInfo) return RESULT_OK;
    ose::dbgprintf("StdNand::BlankCheckOTP()\n");
    ALG_RESULT_E result = RESULT_OK;
    for (uint32_t i = 0; i < m_pOtpInfo->num_otp && result == RESULT_OK; ++i) {
        const NAND_OTP_Entry& e = m_pOtpInfo->otp_list[i];
        if (!m_bForceOTPBlankCheck && !m_flash_api->SectorSelGet(SECTOR_LIST_PROGRAM, e.otp_sector))
            continue;
        OtpPage page{OpsSectorWords(e.otp_sector), nullptr, false, {}};
        result = OtpOnDies(e, RESULT_READ_FAIL, &StdNand::OtpComparePage, page);
    }
    ose::dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}

ALG_RESULT_E StdNand::ProgramOTP(ImagePageInfo& info) {
    return OtpRequestEntries(info, "StdNand::ProgramOTP() sector #%d\n", RESULT_PROGRAM_FAIL,
                             &StdNand::OtpProgramPage);
}

ALG_RESULT_E StdNand::VerifyOTP(ImagePageInfo& info) {
    return OtpRequestEntries(info, "StdNand_MT29FOTP::VerifyOTP() sector #%d\n", RESULT_READ_FAIL,
                             &StdNand::OtpComparePage);
}

ALG_RESULT_E StdNand::ReadOTP(ImagePageInfo& info) {
    return OtpRequestEntries(info, "StdNand::ReadOTP() sector #%d\n", RESULT_READ_FAIL,
                             &StdNand::OtpReadPage);
}

ALG_RESULT_E StdNand::OtpRequestEntries(ImagePageInfo& info, const char* line,
                                        ALG_RESULT_E resetFail, OtpStep step) {
    if (!m_pOtpInfo) return RESULT_OK;
    ALG_RESULT_E result = RESULT_OK;
    bool first = true;
    for (uint32_t i = 0; i < m_pOtpInfo->num_otp && result == RESULT_OK; ++i) {
        const NAND_OTP_Entry& e = m_pOtpInfo->otp_list[i];
        if (!OtpInRequest(e, info)) continue;
        ose::dbgprintf(line, int(i));
        const uint32_t words = OpsSectorWords(e.otp_sector);
        OtpPage page{words, OtpImagePos(e, info, words), first, {}};
        result = OtpOnDies(e, resetFail, step, page);
        first = false;
    }
    return result;
}
