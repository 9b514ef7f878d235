// The NAND algorithm: one engine for up to four sockets on the FPGA's gang
// bus. It owns the bus layer and the bad-block scheme, keeps the bad blocks
// of every socket and carries out each host operation through the scheme's
// block translation and page data.
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"
#include "include/FlashAlg64.h"

class NANDHardwareAPI;
struct NAND_API_PARMS;

// The older parameter record, taken only by the obsolete constructor.
struct StdNandParams {
    uint32_t dev_blocks;
    uint32_t image_blocks;
    uint32_t pages_per_blk;
    uint32_t blk_bad_max;
    uint32_t page_size;   // main-area bus words
    uint32_t spare_size;  // spare bus words
    uint32_t ale_style;   // address cycles style
    uint32_t read_timeout;
    uint32_t reset_timeout;
};

struct StdNandParamsPins {
    uint32_t dev_blocks;
    uint32_t image_blocks;
    uint32_t pages_per_blk;
    uint32_t blk_bad_max;
    uint32_t page_size;
    uint32_t spare_size;
    uint32_t ale_style;
    uint32_t read_timeout;
    uint32_t reset_timeout;
    PIN_NAME_E pin_we;
    PIN_NAME_E pin_oe;
    PIN_NAME_E pin_ale;
    PIN_NAME_E pin_cle;
    PIN_NAME_E pin_ce;
    PIN_NAME_E pin_se;              // spare-enable line of the adapter, 0 = none
    const char* scheme_param_name;  // null: "Bad block handling type"
    uint32_t block_offset;          // added to blocks in the host's selection queries
    uint8_t unused_flag;
    uint8_t sm_wait_states;
};

// One die of a multi-die device.
struct NandDieInfo {
    uint32_t device_id;  // low 16 bits become DEVPARMS device_id when the die is selected
    uint32_t pin_ce;     // PIN_NAME_E of the die's chip enable
    uint32_t first_block;
    uint32_t last_block;  // inclusive
};

// One entry of the one-time-programmable area.
struct NAND_OTP_Entry {
    uint32_t otp_sector;  // host sector index
    uint32_t otp_block;   // logical block
    uint32_t otp_page;    // page in that block
    uint32_t addr_add;    // column of the page, also added to the reported address
};

struct NAND_OTP_Info {
    uint32_t num_otp;
    uint8_t enter_len;
    uint8_t enter_cmds[14];
    uint8_t
        confirm_flags;  // bit 0: cmd_read after reading addresses; bit 1: cmd_program after data
    uint8_t cmd_read;
    uint8_t cmd_program;
    const NAND_OTP_Entry* otp_list;
};

// Writes back and invalidates the data cache over a byte range.
void _FLUSH_CACHE(uintptr_t start, uint32_t length);

constexpr const char* STDNAND_FILE = "stdnand";

class StdNand : public FlashAlg64 {
  public:
    // ---- construction (the object lives in the aligned pool) -------------
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* p,
            uint8_t use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p,
            uint32_t die_avail_start, uint32_t die_image_start, uint32_t die_avail_end,
            uint32_t die_image_end, uint32_t max_avail_size, uint8_t use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p,
            NAND_OTP_Info* otp, uint32_t die_avail_start, uint32_t die_image_start,
            uint32_t die_avail_end, uint32_t die_image_end, uint32_t max_avail_size,
            uint8_t use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p,
            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t die_avail_start,
            uint32_t die_image_start, uint32_t die_avail_end, uint32_t die_image_end,
            uint32_t max_avail_size, uint8_t use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* p,
            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
            AlgorithmTypes::ALGO_TYPE_E type, uint64_t die_avail_start, uint64_t die_image_start,
            uint64_t die_avail_end, uint64_t die_image_end, uint64_t max_avail_size,
            uint8_t use8BitBBMarking);

    // Each takes the object's memory from the aligned pool; null when it has none.
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* p,
                              uint8_t use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              StdNandParamsPins* p, uint32_t die_avail_start,
                              uint32_t die_image_start, uint32_t die_avail_end,
                              uint32_t die_image_end, uint32_t max_avail_size,
                              uint8_t use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              StdNandParamsPins* p, NAND_OTP_Info* otp, uint32_t die_avail_start,
                              uint32_t die_image_start, uint32_t die_avail_end,
                              uint32_t die_image_end, uint32_t max_avail_size,
                              uint8_t use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              StdNandParamsPins* p, NAND_OTP_Info* otp, NandDieInfo* dies,
                              uint32_t die_avail_start, uint32_t die_image_start,
                              uint32_t die_avail_end, uint32_t die_image_end,
                              uint32_t max_avail_size, uint8_t use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                              StdNandParamsPins* p, NAND_OTP_Info* otp, NandDieInfo* dies,
                              DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E type,
                              uint64_t die_avail_start, uint64_t die_image_start,
                              uint64_t die_avail_end, uint64_t die_image_end,
                              uint64_t max_avail_size, uint8_t use8BitBBMarking);

    // ---- the KXAlgorithm chain ---------------------------------------------
    void Initialize() override;
    AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override;
    void PowerUp() override;
    void PowerDown() override;
    bool IDCheck() override;
    ALG_RESULT_E BlankCheck() override;
    ALG_RESULT_E Erase() override;
    ALG_RESULT_E Protect() override;
    using FlashAlg64::EraseBlock;
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;

    // ---- the AlgImagePaging chain ------------------------------------------
    ~StdNand() override;
    ALG_RESULT_E Program(ImagePageInfo& info) override;
    ALG_RESULT_E Verify(ImagePageInfo& info) override;
    ALG_RESULT_E VerifySecProt() override;
    ALG_RESULT_E Read(ImagePageInfo& info) override;
    ALG_RESULT_E ReadSecProt() override;

    // The engine's own steps (positions 8-34 of the chain), called through the
    // table so that a derived device algorithm can replace any of them.
    virtual void SetUpPrePowerUp();                                          // 8
    virtual void SetUpPostPowerUp();                                         // 9
    virtual ALG_RESULT_E Program_Std(ImagePageInfo& info);                   // 10
    virtual ALG_RESULT_E Verify_Std(ImagePageInfo& info);                    // 11
    virtual ALG_RESULT_E BlankCheck_Std();                                   // 12
    virtual ALG_RESULT_E Program_SM(ImagePageInfo& info);                    // 13
    virtual ALG_RESULT_E Verify_SM(ImagePageInfo& info);                     // 14
    virtual ALG_RESULT_E BlankCheck_SM();                                    // 15
    virtual ALG_RESULT_E ProgStatusCheck();                                  // 16
    virtual ALG_RESULT_E GetProgResult(uint32_t block, uint32_t* dieBlocks,  // 17
                                       uint32_t page);
    virtual ALG_RESULT_E EraseBlock(uint32_t block, uint32_t* dieBlock,  // 18
                                    uint32_t* phys);
    virtual ALG_RESULT_E ProgramBlock_Std(ImagePageInfo& info, uint32_t block,  // 19
                                          uint32_t* dieBlocks);
    virtual ALG_RESULT_E ProgramBlock_SM(ImagePageInfo& info, uint32_t block,  // 20
                                         uint32_t* dieBlocks);
    virtual ALG_RESULT_E VerifyBlock_Std(ImagePageInfo& info, uint32_t block,  // 21
                                         uint32_t* dieBlocks);
    virtual ALG_RESULT_E VerifyBlock_SM(ImagePageInfo& info, uint32_t block,  // 22
                                        uint32_t* dieBlocks);
    virtual ALG_RESULT_E PreProgVeriBlocks();                                            // 23
    virtual void PreProgVeriBlocksFlagRestore();                                         // 24
    virtual ALG_RESULT_E BlankCheckOTP();                                                // 25
    virtual ALG_RESULT_E ProgramOTP(ImagePageInfo& info);                                // 26
    virtual ALG_RESULT_E VerifyOTP(ImagePageInfo& info);                                 // 27
    virtual ALG_RESULT_E ReadOTP(ImagePageInfo& info);                                   // 28
    virtual int BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t* dieBlock,  // 29
                                  uint32_t* dieOfDut);
    virtual bool MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask,  // 30
                            uint32_t address, uint16_t expected);
    virtual bool CheckDieExist(uint32_t die, uint32_t* dieOfDut);  // 31
    virtual int SwitchToDie(uint32_t die, uint32_t* dieOfDut);     // 32
    virtual int GetBBMarkPages(int block);                         // 33
    virtual int GetRealBBMarkPage(int block, int i);               // 34

    // ---- construction and initialisation ----------------------------------
    void CtorInit();
    void InitAPIParams(NAND_API_PARMS* p);
    // The FPGA's state machine (where one is installed) takes the device's
    // parameters and defaults, and the bus layer the NAND lines.
    void BusLayerSetUp();
    // A scheme's own nonzero bad-block-mark offset replaces the engine's.
    void TakeSchemeMarkOffset(uint32_t off);
    // The steps of Initialize, in its order. "First time" steps create what
    // does not exist yet; the rest run on every call.
    void InitBadBlockArrays();  // the primary and secondary arrays (first time)
    void InitBusLayer();        // created the first time, initialised every time
    // "BB: max allowed", "BB: mark position", "BB: mark mask".
    void InitMarkFeatures();
    // The small-page mark table testing only this position / under this mask.
    void SmallPageTableAt(uint8_t position);
    void SmallPageTableMask(uint16_t mask);
    void InitBusyPollDelay();  // from the device's nand_options
    void InitScheme();         // constructed and initialised the first time
    // "Check BB Marker In DataFile", "Error bits allowed in one page", "Force
    // OTP Blank Check", "Bad block handling type", "Fill00 to Initial BB".
    void InitJobFeatures();
    void InitRegisters();       // the per-DUT read-back registers, the ready bit
    void InitVerifyFeatures();  // "Verify After Programming", "Verify Level"
    void InitFFPage();
    void InitFreePageTables();  // "Skip Free Pages", "Skip Last Free Space"
    void InitDetectionStyle();  // "bad block detection"
    void InitDieTable();        // a one-die table when the device gave none
    void PrintDeviceSettings();
    void InitPreProgFlags();   // one flag per block the scheme pre-programs
    void InitSafetyIdCheck();  // "forcely close safety ID check"

    // ---- addressing, dies and sockets ---------------------------------------
    bool SetDutsState(uint32_t wantedMask);
    static int GetSocketEnumFromWord(uint16_t socket);
    void DisableAllDutsExcept(int dut, bool* wasDisabled);
    void EnableDutsExcept(int dut, bool* wasDisabled);
    int BlkAddSet(uint8_t command, bool waitAndRepeat, uint32_t block, uint32_t* dieBlock,
                  uint32_t page, uint32_t pollCount, bool rowOnly);
    int BusyWait(int pollCount, AlgorithmTypes::DEV_OP_E op, int address, bool report);
    bool ResetDie();
    bool ResetDevice();
    int PageProgramDut(int dut, uint32_t block, uint32_t* dieBlock, int page, uint8_t* data,
                       uint32_t words);
    uint64_t DeviceAddrCompute(uint32_t block, uint32_t page);
    void GenerateDevAddr(uint32_t* dieBlock, uint32_t page, uint32_t* out);
    uint8_t CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uint8_t* const* data);

    // ---- bad-block detection and the bad-block array -------------------------
    int BadBlockMemUpdate(uint8_t* array);
    uint16_t SpecialBBmarkCompare(uint16_t* table);
    void CheckImageBadBlkmark(uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode,
                              uint32_t block, uint32_t page, uint16_t* table);
    void AddNewBadBlocksToTable(uint8_t* array);
    bool IsBlockBad(uint32_t dut, uint32_t block);

    // ---- power and identification -------------------------------------------
    bool IDCheckLoop(int count);
    // Chip enable high, write protect, drivers and supplies off.
    void PowerOff();

    // ---- erase, marking, program, verify, read (stdnand_ops.cpp) ------------
    ALG_RESULT_E EraseFullDevice();
    ALG_RESULT_E EraseUsingBBM();
    void FillBadBlock();
    void MarkBadBlock();
    void WriteNewBadBlocks();
    int CheckBlockFreePages(ImagePageInfo& info, uint32_t block);
    bool SkipPageAsFree(uint32_t block, uint32_t page);
    int CheckPageFree(uint8_t* data, uint32_t block, uint32_t page, uint16_t words);
    void PageProgramGang(uint8_t* data, uint32_t words);
    void PageProgramSet(uint8_t** data, uint32_t words);
    void SetChipECC(uint8_t state);
    ALG_RESULT_E PageVerifyGang(uint32_t block, uint32_t page, uint8_t* data, uint32_t words);
    ALG_RESULT_E PageVerifySet(uint32_t block, uint32_t page, uint8_t** data, uint32_t words);
    uint16_t ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t mask);
    void GetDutsValue(uint16_t out[4]);

    // ---- the one-time-programmable area --------------------------------------
    // One OTP page under way on each die that holds it.
    struct OtpPage {
        uint32_t words;
        uint8_t* pos;  // the sector's place in the host's window; null for blank check
        bool first;    // the first entry of the request
        uint32_t dieBlock[4];
    };
    using OtpStep = ALG_RESULT_E (StdNand::*)(const NAND_OTP_Entry& e, OtpPage& page);
    // Program, verify and read take an entry of the request that the host selected.
    bool OtpInRequest(const NAND_OTP_Entry& e, const ImagePageInfo& info);
    // Those entries in order, each announced with `line` and its index, until one fails.
    ALG_RESULT_E OtpRequestEntries(ImagePageInfo& info, const char* line, ALG_RESULT_E resetFail,
                                   OtpStep step);
    uint8_t* OtpImagePos(const NAND_OTP_Entry& e, const ImagePageInfo& info, uint32_t words);
    // Each die holding the entry's block, reset (a failure ends with resetFail), then `step`.
    ALG_RESULT_E OtpOnDies(const NAND_OTP_Entry& e, ALG_RESULT_E resetFail, OtpStep step,
                           OtpPage& page);
    // The area's enter commands, the operation's command and the page's address.
    void OtpOpen(const NAND_OTP_Entry& e, const uint32_t* dieBlock, uint8_t command);
    void OtpOpenForRead(const NAND_OTP_Entry& e, const uint32_t* dieBlock);
    uint32_t OtpAddress(const NAND_OTP_Entry& e, const uint32_t* dieBlock);
    // Each word against the image's (verify) or the erased value (blank check).
    ALG_RESULT_E OtpComparePage(const NAND_OTP_Entry& e, OtpPage& page);
    ALG_RESULT_E OtpProgramPage(const NAND_OTP_Entry& e, OtpPage& page);
    ALG_RESULT_E OtpReadPage(const NAND_OTP_Entry& e, OtpPage& page);

    // ---- bus cycles shared by every operation ---------------------------------
    uint32_t GangPort() const { return m_hw_addr[HWA_GANG0]; }
    uint32_t ComparePort() const { return m_hw_addr[HWA_COMPARE]; }
    uint32_t AuxPort() const { return m_hw_addr[HWA_AUX]; }
    void GangWrite(uint16_t v);
    // One read cycle: bit n set when DUT n differed from the compare port.
    uint16_t GangRead();
    void CompareSet(uint16_t v);
    void AuxSet(uint16_t v);
    // CLE high, the command byte to the gang port, CLE low.
    void CmdWrite(uint8_t cmd);
    void CESet(bool high);
    // The address cycles of m_AleStyle at the given column; nothing above style 7.
    void AddrCycles(uint32_t column, const uint32_t* dieBlock, uint32_t page, bool rowOnly);
    uint32_t NumDies() const;
    // The ID command with its address cycle (and the throw-away repeat when the
    // device asks for it), then aux mask and compare port for the read.
    void IDCommand();

    // ---- detection steps ------------------------------------------------------
    class DetectionScope;
    // The ID read before a block; false when a socket failed and the host answered stop.
    bool SafetyIDRead(uint32_t block, uint32_t& findings);
    // One page into data output for the table and page-check styles.
    bool ReadDetectPage(bool tableStyle, uint32_t block, uint32_t* dieBlock, uint32_t page);
    void DetectByTable(uint32_t& findings);
    void DetectByPageCheck(uint32_t& findings);
    // 0, 1 (a mark read timed out: the scan went on), or -1 (ended at once).
    int DetectByMarks(uint8_t* array, bool wordOrder, uint32_t& findings);
    // Zeros into the mark pages of a block on the sockets where it is marked.
    void FillMarkPages(uint32_t block, uint16_t found);

    // ==== private helpers of stdnand_ops.cpp (engine2) =======================
    // The aux port, without AuxSet's record in m_AuxValue (the value the
    // special bad-block mark compare restores).
    void OpsAuxSet(uint16_t mask);
    // Compare and aux port for one status read: ready, not write-protected
    // (0x80) and passed (0x01 clear); the expected status.
    uint16_t OpsStatusCompare();
    // The status reads after a program's status command, up to the device's
    // program polls: 0 once every socket reads ready and passed (or with no
    // polls at all), else the mismatch flags of the last read.
    uint16_t OpsProgStatusPoll();
    bool OpsUseSM();  // the accelerated state machine does the page work
    // Page read up to data output at column 0; nonzero when the device did
    // not get ready or the host ended the wait.
    int OpsPageReadSetup(uint32_t block, uint32_t* dieBlocks, uint32_t page, bool maskIrq,
                         bool reconfirm);
    // The engine's MisCompare, reporting as if no socket were switched off
    // for the page under way (the host's answer to a failure must hold).
    bool OpsReport(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t expected);
    bool OpsPartialOn(uint8_t live);  // only the sockets with data take this page
    void OpsPartialOff();
    // One page of a block as the scheme hands it over, and the sockets that
    // take it.
    struct PageWork {
        uint32_t words = 0;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
        uint8_t live = 0;      // the sockets with data (CheckDutlife & 0xF); 0: none
        bool partial = false;  // switched to those sockets for this page alone
    };
    // The page's word count and data from the scheme.
    void PageData(ImagePageInfo& info, uint32_t block, uint32_t page, PageWork& pw);
    // The same and its sockets; false when no socket takes the page.
    bool PageFetch(ImagePageInfo& info, uint32_t block, uint32_t page, PageWork& pw);
    // The program paths' page: a free page is skipped, the image's marks checked.
    bool ProgPageFetch(ImagePageInfo& info, uint32_t block, const uint32_t* dieBlocks,
                       uint32_t page, PageWork& pw);
    // Only the page's sockets on; false (every socket back on) when none of
    // them is left.
    bool PageSocketsOn(PageWork& pw);
    void PageSocketsOff(PageWork& pw);
    // The page's address set and, for a common page, its data into the state
    // machine's buffer `second`.
    void SMPageLoad(uint32_t* dieBlocks, uint32_t page, bool second, const PageWork& pw);
    // A per-socket page of the state-machine path, programmed by the processor.
    ALG_RESULT_E ProgramPageSet_SM(uint32_t block, uint32_t* dieBlocks, uint32_t page,
                                   PageWork& pw);
    // The result of the state machine's compare started before, reported
    // with this page.
    ALG_RESULT_E SMVerifyCollect(uint32_t block, uint32_t page);
    void PostErrorBits(const char* fmt, int dut, uint32_t errors, uint32_t at, uint32_t block,
                       uint32_t page);
    // Blank check of the schemes that choose its sockets: false = skip the block.
    bool OpsBlankCheckSockets(uint32_t block, uint8_t* scratch, bool& partial);
    uint32_t OpsSectorStart(uint32_t sector);  // first bus word of a host sector
    uint32_t OpsSectorWords(uint32_t sector);
    void OpsAddrCycle(const uint16_t bytes[4]);  // one per-DUT address cycle
    // The requested blocks below `end` that the host selected for programming
    // (asked at block + selOffset), each on every die that has it, until the
    // host stops (RESULT_ABORTED) or a block fails (`fail`). With a blank
    // check's scratch page the scheme first chooses each block's sockets.
    using BlockStep = ALG_RESULT_E (StdNand::*)(ImagePageInfo& info, uint32_t block,
                                                uint32_t* dieBlocks);
    ALG_RESULT_E OpsSelectedBlocks(ImagePageInfo& info, uint32_t end, uint64_t selOffset,
                                   BlockStep step, ALG_RESULT_E fail,
                                   uint8_t* blankScratch = nullptr);
    // The blank check of one block on the selected die.
    ALG_RESULT_E BlankCheckBlock_Std(ImagePageInfo&, uint32_t block, uint32_t* dieBlocks);
    ALG_RESULT_E BlankCheckBlock_SM(ImagePageInfo&, uint32_t block, uint32_t* dieBlocks);

    bool m_bSMOwnsBus = false;         // the state machine holds the NAND lines
    bool m_bSMProgInFlight = false;    // a state-machine page program not yet collected
    uint32_t m_PartialOffMask = 0;     // sockets off for the page under way only
    uint32_t m_LastAnalysedBlock = 0;  // free-page analysis
    // ==== end of private helpers of stdnand_ops.cpp ==========================

    // Special bad-block-mark table of 16-bit devices whose page has fewer than
    // 1024 main words: 32 spare positions and the end entry.
    static uint16_t default_BBmark_16bitsmallpage[33];

    // ---- members, in the engine's order -------------------------------------
    BadBlockMgr* m_bb_mgr_p;
    NANDHardwareAPI* m_pNandApi;
    uint32_t m_AleStyle;
    uint32_t m_DevBlocks;
    uint32_t m_ImageBlocks;
    uint32_t m_BlkBadMax;
    uint64_t m_DieAvailStart;
    uint64_t m_DieImageStart;
    uint64_t m_MaxAvailSize;
    uint64_t m_DieAvailEnd;
    uint64_t m_DieImageEnd;
    uint64_t m_BlockOffset;
    NAND_OTP_Info* m_pOtpInfo;
    uint32_t m_PagesPerBlk;
    uint32_t m_PageSize;   // main-area words
    uint32_t m_SpareSize;  // spare words
    uint32_t m_PageWords;
    uint32_t m_PageBytes;
    uint32_t m_read_timeout;
    uint32_t m_reset_timeout;
    uint32_t m_SMWaitStates;
    uint32_t m_ErrBitsAllowed;
    PIN_NAME_E m_pinCE;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;
    PIN_NAME_E m_pinSE;
    const char* m_pSchemeParamName;
    uint16_t m_DataCompMask;  // bus bits that carry no device data
    uint16_t m_ReadyBitMask;
    uint8_t m_DataWidth;
    uint8_t m_BadBlkmarkOffset;
    uint16_t m_BBMarkCompMask;
    uint8_t m_VerifyLevelDivisor;
    bool m_bUse8BitBadBlockMarking;
    bool m_bNandLegacyMode;
    bool m_bCheckBBMarker;
    bool m_bAlgInitialized;
    bool m_bVerifyAfterProg;
    bool m_bCEToggleProg;
    bool m_bCEToggleRead;
    bool m_bForceOTPBlankCheck;
    bool m_bInterleavedVerify;
    bool m_bReadPerformed;
    bool m_bImageMarksChecked;
    uint8_t* m_PrimaryBadBlockInfo_p;    // one byte per block, bit n = bad on DUT n
    uint8_t* m_SecondaryBadBlockInfo_p;  // the same, re-read at power down
    uint32_t m_pDutReadbackReg[4];
    int m_BlocksToMarkResult;
    int* m_pNewBadBlkCount;       // [4]
    uint32_t** m_pNewBadBlkList;  // [4]
    uint8_t* m_pFFPage;
    int m_NewBadBlkPages;
    uint8_t* m_pBadBlockInfoCopy_p;
    uint32_t m_DutOffMask;  // sockets the engine itself switched off
    NandDieInfo* m_pDieInfo;
    uint8_t m_FirstOpFlags;  // bit 0: no program yet, bit 1: no verify yet
    uint32_t m_BBHandlingType;
    bool m_bFill00InitialBB;
    uint8_t* m_pPageFreeStatus;              // one bit per image page
    uint16_t* m_pBlockLastFreeSpaceBgnPage;  // one entry per image block
    bool m_bSkipFreePages;
    bool m_bSkipLastFreeSpace;
    uint32_t m_uSdelayBusyPoll;  // microseconds
    BBMARK_STYLE_E m_BBMarkStyle;
    uint32_t m_BBDetection;
    uint8_t* m_pPreProgFlags;
    uint8_t m_ChipECCState;  // 0xF0 = not set
    bool m_bNoSafetyIDCheck;

    // Not part of the engine's published layout.
    bool m_bOwnDieInfo = false;        // Initialize built m_pDieInfo
    int m_BBMarkPagesCount = -1;       // mark pages per block, computed once
    uint32_t m_PreProgFlagsCount = 0;  // entries of m_pPreProgFlags
    uint16_t m_CtorErrLine = 0;        // a construction error not yet raised to a host
    const char* m_CtorErrText = nullptr;
    uint16_t m_AuxValue = 0;  // what AuxSet last wrote (the port reads nothing back)
    // One byte per block, bit n set when DUT n's block took a mark page that
    // the scheme built itself since power up: a mark there is the scheme's.
    uint8_t* m_pSchemeMarkBlocks = nullptr;

  private:
    void CtorError(uint16_t line, const char* text);
    // Deletes the bus layer and the scheme and returns the host buffers.
    void ReleaseResources();
    // The members from the parameter record and the arguments, then CtorInit.
    void InitFromParams(StdNandParamsPins* p, NAND_OTP_Info* otp, NandDieInfo* dies,
                        uint64_t die_avail_start, uint64_t die_image_start, uint64_t die_avail_end,
                        uint64_t die_image_end, uint64_t max_avail_size, uint8_t use8BitBBMarking);
    // The parameter-set forms' check of the adapter's spare-enable line.
    void CheckAdapterPins();
};
