// Initialisation: the bad-block arrays, the bus layer, the scheme, the pins
// and the engine's settings from the job's special features.
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "ose.h"
#include "stdnand.h"

namespace {

constexpr uint32_t kAlgFlagSubtractStartBlk = 0x1000;
constexpr uint32_t kAlgFlagForceStd = 0x4;
constexpr const char* kBuildTime = "17:55:01";

}  // namespace

void StdNand::ReleaseResources() {
    if (m_pNandApi) {
        m_pNandApi->DeleteObj();
        m_pNandApi = nullptr;
    }
    if (m_bb_mgr_p) {
        BadBlockMgr::DeleteObj(m_bb_mgr_p);
        m_bb_mgr_p = nullptr;
    }
    FlashProgAPI* host = m_flash_api;
    auto give_back = [host](auto*& p) {
        if (p && host) host->MemFree(p);
        p = nullptr;
    };
    give_back(m_PrimaryBadBlockInfo_p);
    give_back(m_SecondaryBadBlockInfo_p);
    give_back(m_pFFPage);
    give_back(m_pPageFreeStatus);
    give_back(m_pBlockLastFreeSpaceBgnPage);
    give_back(m_pPreProgFlags);
    give_back(m_pBadBlockInfoCopy_p);
    delete[] m_pSchemeMarkBlocks;
    m_pSchemeMarkBlocks = nullptr;
    m_PreProgFlagsCount = 0;
    m_pOtpInfo = nullptr;
}

void StdNand::InitAPIParams(NAND_API_PARMS* p) {
    std::memset(p, 0, sizeof *p);
    p->PageSize = m_PageWords;
    switch (m_AleStyle) {
        case 0:
            p->NumAddrBytes = 3;
            break;
        case 1:
        case 2:
        case 4:
            p->NumAddrBytes = 4;
            break;
        case 3:
        case 5:
        case 6:
        case 7:
            p->NumAddrBytes = 5;
            break;
        default:
            m_flash_api->ExceptionThrow(ERR_ALG_INTERNAL, __LINE__, STDNAND_FILE,
                                        "m_AleStyle invalid");
    }
    p->DataWidth = m_DataWidth;
    p->WaitStates = m_SMWaitStates;
    p->TwoByteReadCmd = (m_dev_parms->nand_flags & 0x11) != 0;
    p->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

void StdNand::BusLayerSetUp() {
    if (m_pNandApi->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_pNandApi->SetFPGADefaults();
        m_pNandApi->SM_InitNandParameters(&parms);
    }
    m_pNandApi->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
}

void StdNand::TakeSchemeMarkOffset(uint32_t off) {
    if (!off) return;
    // An offset beyond the spare area would read and check outside the page.
    if (off >= m_SpareSize) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "Bad block mark offset %u of the scheme is beyond the spare area",
                      unsigned(off));
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE, text);
    }
    m_BadBlkmarkOffset = uint8_t(off);
}

void StdNand::Initialize() {
    ose::dbgprintf("*******StdNand was built at %s*******************\n", kBuildTime);
    if (m_CtorErrText) {
        const char* msg = m_CtorErrText;
        m_CtorErrText = nullptr;
        m_flash_api->ExceptionThrow(ERR_ALG_INTERNAL, m_CtorErrLine, STDNAND_FILE, msg);
    }
    InitBadBlockArrays();
    KXAlgorithm::Initialize();
    InitBusLayer();
    InitMarkFeatures();
    InitBusyPollDelay();
    BusLayerSetUp();
    BadBlockMgr::GetAllBBSchemes();
    InitScheme();
    InitJobFeatures();
    InitRegisters();
    InitVerifyFeatures();
    InitFFPage();
    InitFreePageTables();
    InitDetectionStyle();
    InitDieTable();
    PrintDeviceSettings();
    InitPreProgFlags();
    m_flash_api->EvtLogPost("While an addressed error report, The address is formatted as:\n");
    m_flash_api->EvtLogPost(
        "BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");
    InitSafetyIdCheck();
}

void StdNand::InitBadBlockArrays() {
    FlashProgAPI* host = m_flash_api;
    if (!m_PrimaryBadBlockInfo_p) {
        m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(host->MemAlloc(m_DevBlocks));
        if (!m_PrimaryBadBlockInfo_p)
            host->ExceptionThrow(ERR_ALG_GENERAL, 1327, STDNAND_FILE,
                                 "No enough memory m_PrimaryBadBlockInfo_p");
        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    }
    if (!m_SecondaryBadBlockInfo_p) {
        m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(host->MemAlloc(m_DevBlocks));
        if (!m_SecondaryBadBlockInfo_p)
            host->ExceptionThrow(ERR_ALG_GENERAL, 1336, STDNAND_FILE,
                                 "No enough memory m_SecondaryBadBlockInfo_p");
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    }
    if (!m_pSchemeMarkBlocks) m_pSchemeMarkBlocks = new uint8_t[m_DevBlocks]();
}

void StdNand::InitBusLayer() {
    if (!m_pNandApi) m_pNandApi = NANDHardwareAPI::CreateObj();
    if (!m_pNandApi || m_pNandApi->Initialize(m_flash_api, m_bNandLegacyMode) != 0)
        m_flash_api->ExceptionThrow(ERR_ALG_INTERNAL, 1348, STDNAND_FILE,
                                    "NandAPI initialize failed");
}

void StdNand::InitMarkFeatures() {
    FlashProgAPI* host = m_flash_api;
    const bool smallPage16 = m_DataWidth == 16 && m_PageSize < 1024;
    uint32_t v = m_BlkBadMax;
    if (host->SFValueGet("BB: max allowed", &v) && v < m_DevBlocks) m_BlkBadMax = v;
    v = m_BadBlkmarkOffset;
    if (host->SFValueGet("BB: mark position", &v) && v < m_SpareSize) {
        m_BadBlkmarkOffset = uint8_t(v);
        if (smallPage16) SmallPageTableAt(m_BadBlkmarkOffset);
    }
    m_BBMarkCompMask = m_DataCompMask;
    v = 0xFFFF;
    if (host->SFValueGet("BB: mark mask", &v) && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking &&
        v != 0xFFFF) {
        m_BBMarkCompMask = uint16_t(v);
        if (smallPage16) SmallPageTableMask(m_BBMarkCompMask);
    }
    ose::dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n",
                   int(m_BlkBadMax), int(m_BadBlkmarkOffset), unsigned(m_BBMarkCompMask));
}

void StdNand::SmallPageTableAt(uint8_t position) {
    for (int i = 0; i < 32; ++i) default_BBmark_16bitsmallpage[i] = 0;
    default_BBmark_16bitsmallpage[32] = SBBM_END;
    default_BBmark_16bitsmallpage[position] = SBBM_WORD_NOT_FF;
}

void StdNand::SmallPageTableMask(uint16_t mask) {
    int base = 0;
    if (mask == 0)
        base = 1;
    else if (mask == 0xFF00)
        base = 3;
    else if (mask == 0x00FF)
        base = 5;
    for (int i = 0; base && i < 32; ++i) {
        uint16_t& c = default_BBmark_16bitsmallpage[i];
        if (c == 2 || c == 4 || c == 6)
            c = uint16_t(base + 1);
        else if (c == 1 || c == 3 || c == 5)
            c = uint16_t(base);
    }
}

void StdNand::InitBusyPollDelay() {
    const uint32_t delayCode = (m_dev_parms->nand_options >> 8) & 0xF;
    m_uSdelayBusyPoll = delayCode ? 50u * ((1u << delayCode) - 1) : 0;
    ose::dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", int(m_uSdelayBusyPoll));
}

void StdNand::InitScheme() {
    if (!m_bb_mgr_p) {
        BB_SCHEME_PARAMS params{};
        params.dev_blocks = m_DevBlocks;
        params.image_blocks = m_ImageBlocks;
        params.pages_per_blk = m_PagesPerBlk;
        params.blk_bad_max = m_BlkBadMax;
        params.page_size = m_PageSize;
        params.spare_size = m_SpareSize;
        params.flashapi_p = m_flash_api;
        params.dev_word_bits = m_dev_parms->data_width;
        params.die_avail_start = uint32_t(m_DieAvailStart);
        params.die_image_start = uint32_t(m_DieImageStart);
        params.die_avail_end = uint32_t(m_DieAvailEnd);
        params.die_image_end = uint32_t(m_DieImageEnd);
        params.max_avail_size = uint32_t(m_MaxAvailSize);
        m_bb_mgr_p = BadBlockMgr::Construct(&params, m_pSchemeParamName);
        if (m_bb_mgr_p) {
            TakeSchemeMarkOffset(m_bb_mgr_p->GetBadBlockMarkOffset());
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            m_bAlgInitialized = true;
        }
    }
    if (!m_bAlgInitialized)
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 1507, STDNAND_FILE, "Initialization failed");
}

// Every feature is read again; one the host does not know takes its default.
void StdNand::InitJobFeatures() {
    FlashProgAPI* host = m_flash_api;
    uint32_t v = 1;
    host->SFValueGet("Check BB Marker In DataFile", &v);
    m_bCheckBBMarker = v != 0;
    v = 0;
    m_ErrBitsAllowed = 0;
    if (host->SFValueGet("Error bits allowed in one page", &v)) {
        char text[64];
        std::snprintf(text, sizeof text, "Error bits allowed in one page=%d", int(v));
        host->EvtLogPost(text);
        if (v > 16)
            host->ExceptionThrow(ERR_ALG_GENERAL, 1530, STDNAND_FILE,
                                 "Error bits allowed in one page exceeds maximum of 16");
        m_ErrBitsAllowed = v;
    }
    v = 0;
    host->SFValueGet("Force OTP Blank Check", &v);
    m_bForceOTPBlankCheck = v != 0;
    if (m_bForceOTPBlankCheck) ose::dbgprintf("Force OTP Blank Check Enabled \n");
    v = 1;
    host->SFValueGet("Bad block handling type", &v);
    m_BBHandlingType = v;
    if (m_BBHandlingType == 0)
        ose::dbgprintf(
            "Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
    v = 0;
    host->SFValueGet("Fill00 to Initial BB", &v);
    m_bFill00InitialBB = v != 0;
    if (m_bFill00InitialBB)
        ose::dbgprintf(
            "For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
}

void StdNand::InitRegisters() {
    for (int i = 0; i < 4; ++i)
        m_pDutReadbackReg[i] = m_flash_api->HWAddrGet(HW_ADDR_E(HW_DUT_READBACK1 + i));
    m_ReadyBitMask = 0x40;
    const uint32_t nf = m_dev_parms->nand_flags;
    if (nf & (1u << 23)) {
        m_ReadyBitMask = uint16_t(1u << ((nf >> 20) & 7));
        ose::dbgprintf("Ready Bit status is 0x%X\n", unsigned(m_ReadyBitMask));
    }
}

void StdNand::InitVerifyFeatures() {
    FlashProgAPI* host = m_flash_api;
    char text[64];
    uint32_t v = 0;
    const char* vap = "Verify After Programming";
    if (host->SFValueGet(vap, &v)) {
        std::snprintf(text, sizeof text, "%s=%d", vap, int(v));
        host->EvtLogPost(text);
        if (v > 1) {
            std::snprintf(text, sizeof text, "Unexpected setting for %s", vap);
            host->ExceptionThrow(ERR_ALG_GENERAL, 1595, STDNAND_FILE, text);
        }
        m_bVerifyAfterProg = v == 1;
    }
    const char* vl = "Verify Level";
    m_VerifyLevelDivisor = 1;
    if (host->SFValueGet(vl, &v)) {
        std::snprintf(text, sizeof text, "%s=%d", vl, int(v));
        host->EvtLogPost(text);
        switch (v) {
            case 10:
                m_VerifyLevelDivisor = 10;
                break;
            case 25:
                m_VerifyLevelDivisor = 4;
                break;
            case 50:
                m_VerifyLevelDivisor = 2;
                break;
            case 100:
                m_VerifyLevelDivisor = 1;
                break;
            default:
                std::snprintf(text, sizeof text, "Unexpected setting for %s", vl);
                host->ExceptionThrow(ERR_ALG_GENERAL, 1612, STDNAND_FILE, text);
        }
    }
}

void StdNand::InitFFPage() {
    if (!m_pFFPage) {
        m_pFFPage = static_cast<uint8_t*>(m_flash_api->MemAlloc(m_PageBytes));
        // The page the scheme fills for blocks to be marked: without it no
        // marking can be prepared, so this is a fatal shortage like the others.
        if (!m_pFFPage)
            m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE,
                                        "No enough memory m_pFFPage");
    }
    std::memset(m_pFFPage, 0xFF, m_PageBytes);
}

void StdNand::InitFreePageTables() {
    FlashProgAPI* host = m_flash_api;
    uint32_t v = 0;
    host->SFValueGet("Skip Free Pages", &v);
    m_bSkipFreePages = v != 0;
    v = 0;
    host->SFValueGet("Skip Last Free Space", &v);
    m_bSkipLastFreeSpace = v != 0;
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return;
    if (m_bSkipFreePages)
        ose::dbgprintf(
            "Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_bSkipLastFreeSpace)
        ose::dbgprintf(
            "Within a block, The last Free spaces which all pages are filled with all 0xFF "
            "will skip programming\n");
    const uint32_t bitmapBytes = m_ImageBlocks * m_PagesPerBlk / 8;
    const uint32_t tableBytes = m_ImageBlocks * 2;
    if (!m_pPageFreeStatus) {
        m_pPageFreeStatus = static_cast<uint8_t*>(host->MemAlloc(bitmapBytes));
        if (!m_pPageFreeStatus)
            host->ExceptionThrow(ERR_ALG_GENERAL, 1652, STDNAND_FILE,
                                 "No enough space for m_pPageFreeStatus");
    }
    if (!m_pBlockLastFreeSpaceBgnPage) {
        m_pBlockLastFreeSpaceBgnPage = static_cast<uint16_t*>(host->MemAlloc(tableBytes));
        if (!m_pBlockLastFreeSpaceBgnPage)
            host->ExceptionThrow(ERR_ALG_GENERAL, 1656, STDNAND_FILE,
                                 "No enough space for m_pBlockLastFreeSpaceBgnPage");
    }
    std::memset(m_pPageFreeStatus, 0, bitmapBytes);
    std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, tableBytes);
}

void StdNand::InitDetectionStyle() {
    FlashProgAPI* host = m_flash_api;
    m_BBMarkStyle = BBMARK_DEFAULT;
    m_BBDetection = 0;
    uint32_t v = 0;
    if (host->SFValueGet("bad block detection", &v)) m_BBDetection = v;
    if (!m_BBDetection) return;
    m_BBMarkStyle = m_bb_mgr_p->BB_QueryStyle();
    host->EvtLogPost(
        "WARNNING! Use BBM specified BB mark style, this should normally only be for "
        "RE-PROGRAMMING!\n");
    host->EvtLogPost("Please NOT put on programmed chips and blank chips together!\n");
    switch (m_BBMarkStyle) {
        case BBMARK_DEFAULT:
            host->EvtLogPost("BBM Use BBMARK_DEFAULT BB mark style\n");
            break;
        case BBMARK_PAGECHECK:
            host->EvtLogPost("BBM Use BBMARK_PAGECHECK BB mark style\n");
            break;
        case BBMARK_TABLE:
            host->EvtLogPost("BBM Use BBMARK_TABLE BB mark style\n");
            break;
        default:
            host->ExceptionThrow(ERR_ALG_GENERAL, 1687, STDNAND_FILE,
                                 "Error: Unknown BB MARK STYLE");
    }
}

void StdNand::InitDieTable() {
    const uint32_t dies = NumDies();
    if (!m_pDieInfo) {
        if (dies > 1)
            m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 1734, STDNAND_FILE,
                                        "Error: No die info while die numbers > 1");
        m_pDieInfo = new NandDieInfo[1];
        m_pDieInfo[0] = {m_dev_parms->device_id, m_pinCE, 0, m_DevBlocks - 1};
        m_bOwnDieInfo = true;
    }
}

void StdNand::PrintDeviceSettings() {
    ose::dbgprintf("bad block detection is #%d\n", int(m_BBDetection));
    ose::dbgprintf("StdNand::Initialize DieNumber = #%d\n", int(NumDies()));
    if (m_dev_parms->alg_flags & kAlgFlagSubtractStartBlk)
        ose::dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (m_dev_parms->alg_flags & kAlgFlagForceStd) ose::dbgprintf("Force ZUK to use std mode\n");
    if (m_PageBytes % 4)
        ose::dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", int(m_PageBytes));
    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        ose::dbgprintf(
            "BBMDisturbBlankCheck return true, Please note it might not work properly while "
            "multi-die supportted!\n");
}

void StdNand::InitPreProgFlags() {
    const int pre = m_bb_mgr_p->GetNumBlocksPreProg();
    if (pre <= 0) return;
    if (m_pPreProgFlags) m_flash_api->MemFree(m_pPreProgFlags);
    m_pPreProgFlags = nullptr;
    m_PreProgFlagsCount = 0;
    m_pPreProgFlags = static_cast<uint8_t*>(m_flash_api->MemAlloc(uint32_t(pre) + 5));
    // No report exists for this shortage; pre-programming cannot keep its
    // flags without the buffer, so it is fatal like the other buffers.
    if (!m_pPreProgFlags)
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE,
                                    "No enough memory m_pPreProgFlags");
    m_PreProgFlagsCount = uint32_t(pre) + 5;
    std::memset(m_pPreProgFlags, 0, m_PreProgFlagsCount);
    ose::dbgprintf("#%d blocks needs to be pre-programmed!\n", pre);
}

void StdNand::InitSafetyIdCheck() {
    m_bNoSafetyIDCheck = false;
    uint32_t v = 0;
    if (m_flash_api->SFValueGet("forcely close safety ID check", &v) && v) {
        m_bNoSafetyIDCheck = true;
        m_flash_api->EvtLogPost(
            "safety ID check(what is designed to make sure the chip is properly working while "
            "detect BB) had been forcely closed, NOT recommend!\n");
    }
}
