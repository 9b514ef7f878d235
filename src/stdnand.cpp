// Construction, destruction and the operations that only select die 0.
#include "stdnand.h"

#include <cstring>
#include <new>
#include <utility>

#include "LM_Phapi.h"
#include "hw.h"
#include "ose.h"

uint16_t StdNand::default_BBmark_16bitsmallpage[33] = {2, 0, 0, 0, 0, 0, 15};

namespace {

// Device codes whose adapters run the bus in legacy mode.
constexpr uint32_t kLegacyCodes[] = {54,  55,  81,  84,  85,  94,  132, 154, 170, 292, 301,  327,
                                     402, 426, 507, 646, 674, 698, 718, 734, 812, 899, 2125, 2174};

bool IsLegacyCode(uint32_t code) {
    for (uint32_t c : kLegacyCodes)
        if (c == code) return true;
    return false;
}

// Builds the object in pool memory. A constructor that reports an error to a
// registered host unwinds; the pool block is returned before the report goes on.
template <typename... A>
StdNand* PlaceInPool(A&&... args) {
    void* mem = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    if (!mem) return nullptr;
    try {
        return new (mem) StdNand(std::forward<A>(args)...);
    } catch (...) {
        LM_Phapi::AlignedBufFree(mem);
        throw;
    }
}

}  // namespace

void _FLUSH_CACHE(uintptr_t start, uint32_t length) {
    // The host PC keeps its caches coherent; only the line walk is kept.
    const uint32_t pvr_hi = hw::PvrRead() >> 16;
    const uint32_t line = (pvr_hi == 0x50 || pvr_hi == 0x20) ? 16 : 32;
    for (uintptr_t a = start & ~uintptr_t(line - 1); a < start + length; a += line) {
    }
}

void StdNand::CtorError(uint16_t line, const char* text) {
    // No host is registered while the factory runs: the report goes to the
    // debug output now and is raised again at the first Initialize.
    m_CtorErrLine = line;
    m_CtorErrText = text;
    ExcErrorMsg(ERR_ALG_INTERNAL, line, STDNAND_FILE, text);
}

void StdNand::InitFromParams(StdNandParamsPins* p, NAND_OTP_Info* otp, NandDieInfo* dies,
                             uint64_t die_avail_start, uint64_t die_image_start,
                             uint64_t die_avail_end, uint64_t die_image_end,
                             uint64_t max_avail_size, uint8_t use8BitBBMarking) {
    m_bb_mgr_p = nullptr;
    m_pNandApi = nullptr;
    m_AleStyle = p->ale_style;
    m_DevBlocks = p->dev_blocks;
    m_ImageBlocks = p->image_blocks;
    m_BlkBadMax = p->blk_bad_max;
    m_DieAvailStart = die_avail_start;
    m_DieImageStart = die_image_start;
    m_MaxAvailSize = max_avail_size;
    m_DieAvailEnd = die_avail_end;
    m_DieImageEnd = die_image_end;
    m_BlockOffset = p->block_offset;
    m_pOtpInfo = otp;
    m_PagesPerBlk = p->pages_per_blk;
    m_PageSize = p->page_size;
    m_SpareSize = p->spare_size;
    m_read_timeout = p->read_timeout;
    m_reset_timeout = p->reset_timeout;
    m_SMWaitStates = p->sm_wait_states;
    m_pinCE = p->pin_ce;
    m_pinWE = p->pin_we;
    m_pinOE = p->pin_oe;
    m_pinALE = p->pin_ale;
    m_pinCLE = p->pin_cle;
    m_pinSE = p->pin_se;
    m_pSchemeParamName = p->scheme_param_name;
    m_pDieInfo = dies;
    m_DataWidth = m_dev_parms->data_width;
    m_VerifyLevelDivisor = 1;
    m_bUse8BitBadBlockMarking = use8BitBBMarking != 0;
    m_bNandLegacyMode = false;
    m_bAlgInitialized = false;
    m_bVerifyAfterProg = false;
    m_bInterleavedVerify = false;
    m_bImageMarksChecked = false;
    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    CtorInit();
}

void StdNand::CheckAdapterPins() {
    if (m_dev_parms->dev_code == 54 && m_pinSE != PIN_A9)
        CtorError(__LINE__, "m_pinSE must be A9 on adapter Q417");
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* p,
                 uint8_t use8BitBBMarking)
    : FlashAlg64(parms, pins, sectors) {
    m_algo_type = AlgorithmTypes::ALGO_TYPE_FLASH64;
    m_api_type = PROG_API_FLASH;
    StdNandParamsPins pp{};
    pp.dev_blocks = p->dev_blocks;
    pp.image_blocks = p->image_blocks;
    pp.pages_per_blk = p->pages_per_blk;
    pp.blk_bad_max = p->blk_bad_max;
    pp.page_size = p->page_size;
    pp.spare_size = p->spare_size;
    pp.ale_style = p->ale_style;
    pp.read_timeout = p->read_timeout;
    pp.reset_timeout = p->reset_timeout;
    pp.pin_ce = PIN_CE;
    InitFromParams(&pp, nullptr, nullptr, 0, 0, 0, 0, 0, use8BitBBMarking);
    if (m_bNandLegacyMode) {
        m_pinWE = PIN_NAME_E(0xA6);
        m_pinOE = PIN_NAME_E(0xA7);
        m_pinALE = PIN_NAME_E(0xA5);
        m_pinCLE = PIN_NAME_E(0xA4);
        m_pinSE = PIN_A9;
    } else {
        CtorError(__LINE__, "Obsolete ctor used; please use Parameterset with Pins");
    }
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p,
                 uint32_t die_avail_start, uint32_t die_image_start, uint32_t die_avail_end,
                 uint32_t die_image_end, uint32_t max_avail_size, uint8_t use8BitBBMarking)
    : StdNand(parms, pins, sectors, p, nullptr, nullptr, die_avail_start, die_image_start,
              die_avail_end, die_image_end, max_avail_size, use8BitBBMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p,
                 NAND_OTP_Info* otp, uint32_t die_avail_start, uint32_t die_image_start,
                 uint32_t die_avail_end, uint32_t die_image_end, uint32_t max_avail_size,
                 uint8_t use8BitBBMarking)
    : StdNand(parms, pins, sectors, p, otp, nullptr, die_avail_start, die_image_start,
              die_avail_end, die_image_end, max_avail_size, use8BitBBMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p,
                 NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t die_avail_start,
                 uint32_t die_image_start, uint32_t die_avail_end, uint32_t die_image_end,
                 uint32_t max_avail_size, uint8_t use8BitBBMarking)
    : FlashAlg64(parms, pins, sectors) {
    m_algo_type = AlgorithmTypes::ALGO_TYPE_FLASH64;
    m_api_type = PROG_API_FLASH;
    InitFromParams(p, otp, dies, die_avail_start, die_image_start, die_avail_end, die_image_end,
                   max_avail_size, use8BitBBMarking);
    CheckAdapterPins();
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* p,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                 AlgorithmTypes::ALGO_TYPE_E type, uint64_t die_avail_start,
                 uint64_t die_image_start, uint64_t die_avail_end, uint64_t die_image_end,
                 uint64_t max_avail_size, uint8_t use8BitBBMarking)
    : FlashAlg64(parms, pins, nullptr) {
    m_algo_type = type;
    m_api_type = PROG_API_FLASH;
    m_dev_sector_groups = groups;
    m_dev_parms64 = parms64;
    InitFromParams(p, otp, dies, die_avail_start, die_image_start, die_avail_end, die_image_end,
                   max_avail_size, use8BitBBMarking);
    CheckAdapterPins();
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* p,
                            uint8_t use8BitBBMarking) {
    return PlaceInPool(parms, pins, sectors, p, use8BitBBMarking);
}
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            StdNandParamsPins* p, uint32_t die_avail_start,
                            uint32_t die_image_start, uint32_t die_avail_end,
                            uint32_t die_image_end, uint32_t max_avail_size,
                            uint8_t use8BitBBMarking) {
    return PlaceInPool(parms, pins, sectors, p, die_avail_start, die_image_start, die_avail_end,
                       die_image_end, max_avail_size, use8BitBBMarking);
}
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            StdNandParamsPins* p, NAND_OTP_Info* otp, uint32_t die_avail_start,
                            uint32_t die_image_start, uint32_t die_avail_end,
                            uint32_t die_image_end, uint32_t max_avail_size,
                            uint8_t use8BitBBMarking) {
    return PlaceInPool(parms, pins, sectors, p, otp, die_avail_start, die_image_start,
                       die_avail_end, die_image_end, max_avail_size, use8BitBBMarking);
}
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            StdNandParamsPins* p, NAND_OTP_Info* otp, NandDieInfo* dies,
                            uint32_t die_avail_start, uint32_t die_image_start,
                            uint32_t die_avail_end, uint32_t die_image_end, uint32_t max_avail_size,
                            uint8_t use8BitBBMarking) {
    return PlaceInPool(parms, pins, sectors, p, otp, dies, die_avail_start, die_image_start,
                       die_avail_end, die_image_end, max_avail_size, use8BitBBMarking);
}
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                            StdNandParamsPins* p, NAND_OTP_Info* otp, NandDieInfo* dies,
                            DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E type,
                            uint64_t die_avail_start, uint64_t die_image_start,
                            uint64_t die_avail_end, uint64_t die_image_end, uint64_t max_avail_size,
                            uint8_t use8BitBBMarking) {
    return PlaceInPool(parms, pins, groups, p, otp, dies, parms64, type, die_avail_start,
                       die_image_start, die_avail_end, die_image_end, max_avail_size,
                       use8BitBBMarking);
}

void StdNand::CtorInit() {
    ose::dbgprintf("StdNand CtorInit\n");
    m_algo_type |= ALGO_TYPE_IN_POOL;
    m_BBHandlingType = 0;
    m_bFill00InitialBB = false;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_BBMarkStyle = BBMARK_DEFAULT;
    m_BBDetection = 0;
    m_pPreProgFlags = nullptr;
    m_bNoSafetyIDCheck = false;
    m_ErrBitsAllowed = 0;
    m_pBadBlockInfoCopy_p = nullptr;
    m_uSdelayBusyPoll = 0;
    m_bReadPerformed = false;
    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_ChipECCState = 0xF0;
    // Members that only a later operation sets; cleared so that nothing
    // reads an indeterminate value.
    m_bCheckBBMarker = true;
    m_bForceOTPBlankCheck = false;
    m_bSkipFreePages = false;
    m_bSkipLastFreeSpace = false;
    m_pFFPage = nullptr;
    m_NewBadBlkPages = 0;
    m_BlocksToMarkResult = 2;
    m_DutOffMask = 0;
    m_FirstOpFlags = 0;
    m_ReadyBitMask = 0x40;
    m_BBMarkCompMask = 0;
    for (auto& r : m_pDutReadbackReg) r = 0;

    const uint32_t cfg = m_dev_parms->bb_mark_cfg;
    if (cfg & BB_MARK_OFFSET_GIVEN) {
        m_DataCompMask = m_DataWidth == 8 ? 0xFF00 : 0;
        m_BadBlkmarkOffset = uint8_t(cfg);
    } else if (m_DataWidth == 8) {
        m_DataCompMask = 0xFF00;
        m_BadBlkmarkOffset = 5;
    } else if (m_bUse8BitBadBlockMarking) {
        m_DataCompMask = 0;
        m_BadBlkmarkOffset = 2;
    } else {
        m_DataCompMask = 0;
        m_BadBlkmarkOffset = 0;
    }
    m_BBMarkCompMask = m_DataCompMask;

    const uint32_t opts = m_dev_parms->nand_options;
    m_bCEToggleProg = (opts & 0x1) != 0;
    m_bCEToggleRead = (opts & 0x4) != 0;
    m_bNandLegacyMode = IsLegacyCode(m_dev_parms->dev_code);

    m_pNewBadBlkCount = new int[4]();
    m_pNewBadBlkList = new uint32_t*[4]();

    m_PageWords = m_PageSize + m_SpareSize;
    m_PageBytes = m_PageWords * (m_DataWidth / 8);
}

StdNand::~StdNand() {
    ose::dbgprintf("StdNand dtor\n");
    ReleaseResources();
    if (m_pDieInfo && m_bOwnDieInfo) {
        delete[] m_pDieInfo;
        m_pDieInfo = nullptr;
        m_bOwnDieInfo = false;
    }
    delete[] m_pNewBadBlkCount;
    delete[] m_pNewBadBlkList;
    m_pNewBadBlkCount = nullptr;
    m_pNewBadBlkList = nullptr;
}

AlgorithmTypes::ALGO_TYPE_E StdNand::AlgoTypeGet() {
    return AlgorithmTypes::ALGO_TYPE_E(m_algo_type & 0xFFFF);
}

ALG_RESULT_E StdNand::Protect() {
    ose::dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return RESULT_OK;
}

ALG_RESULT_E StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return RESULT_OK;
}

ALG_RESULT_E StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return RESULT_OK;
}
