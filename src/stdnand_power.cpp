// Power up, identification and power down.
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

constexpr uint32_t kSupplyOrderSwapped = 0x80000000u;  // alg_flags bit 31
constexpr uint32_t kResetAfterIDRead = 0x2;            // nand_options bit 1
constexpr uint32_t kNoA19DeviceCode = 531;

}  // namespace

void StdNand::PowerUp() {
    ose::dbgprintf("StdNand::PowerUp\n");
    SetUpPrePowerUp();
    FlashProgAPI* host = m_flash_api;
    if (m_dev_parms->alg_flags & kSupplyOrderSwapped) {
        host->Supply3Set(m_dev_parms->supply3, false);
        host->Supply1Set(m_dev_parms->supply1, false);
    } else {
        host->Supply1Set(m_dev_parms->supply1, false);
        host->Supply3Set(m_dev_parms->supply3, false);
    }
    host->Supply2Set(m_dev_parms->supply2, true);
    SetUpPostPowerUp();
}

void StdNand::SetUpPrePowerUp() {
    ose::dbgprintf("StdNand::SetUpPrePowerUp\n");
    FlashProgAPI* host = m_flash_api;
    m_FirstOpFlags = 0xFF;
    m_DutOffMask = 0;
    m_ChipECCState = 0xF0;
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_pSchemeMarkBlocks, 0, m_DevBlocks);
    BusLayerSetUp();
    if (host->PinValid(m_pinSE)) host->PinLevelSet(m_pinSE, PIN_LOW, 0, 0);
    host->PinLevelSet(PIN_WP, PIN_LOW, 0, 0);
    if (m_dev_parms->dev_code != kNoA19DeviceCode) host->PinLevelSet(PIN_A19, PIN_LOW, 0, 0);
    CESet(true);
}

void StdNand::SetUpPostPowerUp() {
    ose::dbgprintf("StdNand::SetUpPostPowerUp\n");
    FlashProgAPI* host = m_flash_api;
    hw::Spin(10000);
    SwitchToDie(0, nullptr);
    host->PinLevelSet(PIN_WP, PIN_HIGH, 0, 0);
    if (m_dev_parms->dev_code != kNoA19DeviceCode) host->PinLevelSet(PIN_A19, PIN_LOW, 0, 0);
    CESet(true);
    host->DriversEnable(true);
    ose::delay(10);

    if (ResetDevice())
        host->ExceptionThrow(ERR_ALG_GENERAL, 3838, STDNAND_FILE, "Unknown error calling ResetDie");
    // Failed sockets have been reported to the host, which keeps them out.
    if (!m_bNoSafetyIDCheck) IDCheckLoop(256);
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p))
        host->ExceptionThrow(ERR_ALG_GENERAL, 3847, STDNAND_FILE,
                             "Unknown error calling BadBlockMemUpdate");

    m_BlocksToMarkResult = m_bb_mgr_p->GetBlocksToMarkBad(m_pNewBadBlkCount, m_pNewBadBlkList,
                                                          m_pFFPage, &m_NewBadBlkPages);
    if (m_BlocksToMarkResult != 2) {
        if (m_pBadBlockInfoCopy_p)
            host->ExceptionThrow(ERR_ALG_GENERAL, 3863, STDNAND_FILE, "Memory Leak Detected");
        m_pBadBlockInfoCopy_p = static_cast<uint8_t*>(host->MemAlloc(m_DevBlocks));
        if (!m_pBadBlockInfoCopy_p)
            host->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE,
                                 "No enough memory m_pBadBlockInfoCopy_p");
        std::memcpy(m_pBadBlockInfoCopy_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    m_bb_mgr_p->NewDevicesNotify();
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        if (m_PrimaryBadBlockInfo_p[b] && m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b))
            host->ExceptionThrow(ERR_ALG_GENERAL, 3878, STDNAND_FILE,
                                 "Unknown error calling ReportBadBlock");
    }
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        host->ExceptionThrow(ERR_ALG_GENERAL, 3893, STDNAND_FILE,
                             "unexpected number or position of bad blocks see eventlog");
    if (ResetDevice())
        host->ExceptionThrow(ERR_ALG_GENERAL, 3897, STDNAND_FILE, "Unknown error calling ResetDie");
    PreProgVeriBlocksFlagRestore();
}

bool StdNand::IDCheck() {
    ose::dbgprintf("StdNand::IDCheck()\n");
    bool ok = true;
    SwitchToDie(0, nullptr);
    for (uint32_t die = 0; die < NumDies() && ok; ++die) {
        SwitchToDie(die, nullptr);
        CESet(false);
        IDCommand();
        AuxSet(m_DataCompMask);
        uint16_t flags = GangRead();
        const uint16_t manuf = m_dev_parms->manuf_id;
        if (flags && !MisCompare(AlgorithmTypes::ID_CHECK, uint8_t(flags & 0xFF), 0, manuf))
            ok = false;
        if (ok) {
            const uint16_t dev = m_dev_parms->device_id;
            CompareSet(dev);
            flags = GangRead();
            if (flags && !MisCompare(AlgorithmTypes::ID_CHECK, uint8_t(flags & 0xFF), 0, dev))
                return false;
        }
    }
    if (ResetDevice()) ok = false;
    return ok;
}

bool StdNand::IDCheckLoop(int count) {
    char text[160];
    std::snprintf(text, sizeof text, "StdNand::IDCheckLoop: count = %d", count);
    m_flash_api->EvtLogPost(text);
    SwitchToDie(0, nullptr);
    AuxSet(m_DataCompMask);
    bool ok = true;
    for (uint32_t die = 0; die < NumDies() && ok; ++die) {
        SwitchToDie(die, nullptr);
        for (int i = 0; i < count && ok; ++i) {
            CESet(false);
            IDCommand();
            // Drive the data bus high and low in turn before the read, so that
            // a floating bus cannot pass for an ID.
            m_pNandApi->SetDataPins(i % 2 == 0 ? 0xFFFF : 0x0000, true);
            // A reset between rounds leaves the status compare set up.
            AuxSet(m_DataCompMask);
            uint16_t expected = m_dev_parms->manuf_id;
            CompareSet(expected);
            uint16_t flags = GangRead();
            if (flags == 0) {
                expected = m_dev_parms->device_id;
                CompareSet(expected);
                flags = GangRead();
            }
            if (flags) {
                if (!MisCompare(AlgorithmTypes::ID_CHECK, uint8_t(flags & 0xFF), 0, expected))
                    ok = false;
                std::snprintf(text, sizeof text, "StdNand::IDCheckLoop(): failed on socket(s): %s",
                              SocketList(flags).c_str());
                m_flash_api->EvtLogPost(text);
            }
            if ((m_dev_parms->nand_options & kResetAfterIDRead) && ResetDie()) ok = false;
        }
        CESet(true);
    }
    CESet(true);
    if (ResetDevice()) ok = false;
    return ok;
}

void StdNand::PowerOff() {
    FlashProgAPI* host = m_flash_api;
    CESet(true);
    host->PinLevelSet(PIN_WP, PIN_LOW, 0, 0);
    hw::Spin(1000);
    host->DriversEnable(false);
    host->Supply1Set(0, false);
    host->Supply2Set(0, false);
    host->Supply3Set(0, true);
}

void StdNand::PowerDown() {
    ose::dbgprintf("StdNand::PowerDown()\n");
    FlashProgAPI* host = m_flash_api;
    try {
        SwitchToDie(0, nullptr);
        ResetDevice();
        uint16_t changed = 0;
        if (m_bCheckBBMarker && host->SysEvtChk() == 0 &&
            BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
            if (m_BlocksToMarkResult != 2 && (m_BlocksToMarkResult == 1 || m_bReadPerformed))
                AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
            m_bReadPerformed = false;
            const uint16_t active = theLM_Phapi.ActiveDUTMaskGet();
            char text[160];
            // A mark the scheme's own page put on a block is no change of
            // the device's bad blocks.
            for (uint32_t b = 0; b < m_DevBlocks; ++b) {
                const uint16_t d =
                    uint16_t((m_PrimaryBadBlockInfo_p[b] ^ m_SecondaryBadBlockInfo_p[b]) & active &
                             ~m_pSchemeMarkBlocks[b]);
                if (!d) continue;
                std::snprintf(text, sizeof text,
                              "Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n",
                              int(b), unsigned(m_PrimaryBadBlockInfo_p[b]),
                              unsigned(m_SecondaryBadBlockInfo_p[b]));
                host->EvtLogPost(text);
                changed |= d;
            }
        }
        if (changed) MisCompare(AlgorithmTypes::READ, uint8_t(changed), 0, 0);

        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
        if (m_pBadBlockInfoCopy_p) host->MemFree(m_pBadBlockInfoCopy_p);
        m_pBadBlockInfoCopy_p = nullptr;
        std::memset(m_pFFPage, 0xFF, m_PageBytes);
        m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_pNewBadBlkCount, m_pNewBadBlkList);
    } catch (...) {
        // The sockets are switched off whatever went wrong before.
        try {
            PowerOff();
        } catch (...) {
        }
        throw;
    }
    PowerOff();
}
