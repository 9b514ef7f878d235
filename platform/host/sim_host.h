// SimHost: the programmer firmware's stand-in. It implements the host
// interface the module calls, keeps what a job needs (features, image, block
// selections, host memory, event log, socket states) and records every call
// a test may want to see in order.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "include/ProgAPI.h"
#include "nand/nand_device.h"

namespace sim {

// The host's work space by default: the largest layout a scheme builds in
// it, 20 + 30 x 5 language groups of whole image blocks (170 blocks, about
// 23 MB on this device); the smaller layouts (100 blocks) fit as well.
constexpr uint32_t kWorkspaceBlocks = 170;
constexpr uint32_t kDefaultWorkspaceBytes =
    kWorkspaceBlocks * nand::kPagesPerBlock * nand::kPageBytes;

// What ExceptionThrow raises; the caller of the operation catches it.
struct HostException : std::runtime_error {
    HostException(uint32_t c, uint16_t l, std::string f, std::string m, bool has_msg);
    uint32_t code;
    uint16_t line;
    std::string file;
    std::string msg;
    bool has_msg;
};

// The hardware the host's supplies, drivers and pins reach (the simulated
// sockets); SimHost works without one.
class HostHardware {
  public:
    virtual ~HostHardware() = default;
    virtual void SupplyApplied(int supply, uint16_t level) = 0;
    virtual void DriversEnabled(bool on) = 0;
    virtual void PinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) = 0;
};

struct MisCompareCall {
    AlgorithmTypes::DEV_OP_E op;
    uint8_t mask;
    uint32_t address;
    uint16_t expected;
};

class SimHost : public FlashProgAPI {
  public:
    SimHost();
    ~SimHost();

    // ---- set-up --------------------------------------------------------
    void SetFeature(const std::string& name, uint32_t value) { m_features[name] = value; }
    void ClearFeature(const std::string& name) { m_features.erase(name); }
    void SetStringFeature(const std::string& name, const std::string& v) { m_strings[name] = v; }
    void SetImage(std::vector<uint8_t> image);
    const std::vector<uint8_t>& Image() const { return m_image; }
    // Hands the image back to whoever lent it (SetImage(std::move(...))); the
    // host then holds none.
    std::vector<uint8_t> TakeImage();
    // The user-data size InfoStringGet reports, in place of the image's own
    // (a test of a large image's layout that keeps only its first blocks).
    void SetImageSizeText(std::string bytes) { m_image_size_text = std::move(bytes); }
    // The window a request hands the module: image bytes [offset, offset + len).
    ImagePageInfo Window(uint32_t offset, uint32_t len, uint32_t first_block, uint32_t num_blocks);
    // The host's buffer is this long (0: as long as the image); past the
    // image it reads as an erased device does, 0xFF.
    void SetBufferBytes(uint64_t bytes) { m_buffer_bytes = bytes; }
    // A job's image as the host presents it (before Initialize): padded with
    // 0xFF to whole blocks, the buffer the device's size, the program list
    // holding the image's blocks (the scheme adds its own at power up) and
    // the erase list every block.
    void SetJobImage(std::vector<uint8_t> image);
    // Whether block b of the image holds data (a byte other than 0xFF).
    bool BlockHoldsData(uint32_t b) const;
    // A program or verify request over the scheme's whole range, logical
    // blocks [0, room): its window is the buffer from image byte 0 as far as
    // the image or the last block below room the program list holds,
    // whichever is further (the image is extended with 0xFF to reach it), so
    // that every block a scheme selects for itself has its page data.
    ImagePageInfo RequestWindow(uint32_t room);
    // The list holds blocks [0, n) and no other (committed at once).
    void SelectFirstBlocks(SECTOR_LIST_E list, uint32_t n);
    // The blocks below n that the committed list does not hold.
    std::vector<uint32_t> Unselected(SECTOR_LIST_E list, uint32_t n) const;
    // Block lists of n sectors, all selected (committed).
    void SetSectorCount(uint32_t n, bool selected = true);
    void SetHostFlag(int id, bool v) { m_flags[id] = v; }
    void SetHostOp(HOST_OP_E op) { m_op_info[0] = op; }
    // SysEvtChk answers nonzero from its n-th call on (1 = the first); 0 never.
    void AbortFromCall(uint64_t n) { m_abort_from = n; }
    // MisCompare answers with the script in order, then with the default.
    void ScriptMisCompare(std::vector<bool> answers) { m_miscompare_script = std::move(answers); }
    void SetMisCompareDefault(bool go_on) { m_miscompare_default = go_on; }
    // false: a failed socket stays in the active mask (a host that only records).
    void SetMisCompareDisables(bool on) { m_miscompare_disables = on; }
    // MemAlloc fails on its n-th call (1 = the first) and later; 0 never.
    void FailMemAllocFrom(uint64_t n) { m_memfail_from = n; }
    // MemAlloc hands out memory filled with this byte, as a host whose memory
    // still holds old pages would; -1 (the default) leaves it as it comes.
    void FillMemAllocs(int byte) { m_memfill = byte; }
    // The work space WorkspaceGet answers (zeroed; its pages take memory
    // only once touched).
    void SetWorkspaceSize(uint32_t bytes);
    void SetHardware(HostHardware* hw) { m_hw = hw; }
    // Event-log lines also go here as they are posted.
    void SetEvtLogEcho(std::function<void(const std::string&)> f) { m_echo = std::move(f); }
    // Records every call, the frequent ones included (off: those are counted only).
    void RecordAllCalls(bool on) { m_record_all = on; }
    // A socket's state before the job: the active mask in HW_DUT_CTRL.
    void EnableAllSockets();

    // ---- what happened -------------------------------------------------
    const std::vector<std::string>& EventLog() const { return m_evtlog; }
    const std::vector<std::string>& Calls() const { return m_calls; }
    const std::vector<MisCompareCall>& MisCompares() const { return m_miscompares; }
    std::vector<HostException>& Exceptions() { return m_exceptions; }
    size_t LiveAllocations() const { return m_allocs.size(); }
    uint64_t LiveBytes() const;
    bool Committed(SECTOR_LIST_E list, uint32_t sector) const;
    bool Pending(SECTOR_LIST_E list, uint32_t sector) const;
    uint32_t SectorCount() const { return uint32_t(m_committed[0].size()); }
    uint16_t SupplyLevel(int supply) const { return m_supply_applied[supply - 1]; }
    bool DriversOn() const { return m_drivers; }
    PIN_LEVEL_E PinLevelOf(PIN_NAME_E pin) const;
    uint64_t SysEvtChkCalls() const { return m_sysevt_calls; }
    // The socket failures as a mask of DUT indexes.
    uint8_t FailedMask() const { return m_failed_mask; }
    void ClearRecords();

    // ---- the host interface --------------------------------------------
    void Supply1Set(uint16_t level, bool apply) override { SupplySet(1, level, apply); }
    void Supply2Set(uint16_t level, bool apply) override { SupplySet(2, level, apply); }
    void Supply3Set(uint16_t level, bool apply) override { SupplySet(3, level, apply); }
    void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int a, int b) override;
    int SysEvtChk() override;
    void PinDriverSet(PIN_NAME_E pin, PIN_MODE_E mode, PIN_LEVEL_E idle) override;
    void WaitUs(uint32_t us) override;
    void WaitMs(uint32_t ms) override;
    uint32_t SktBaseAddrGet() override;
    uint32_t GangSktBaseAddrGet() override;
    uint32_t GangCompareAddrGet() override;
    uint32_t AuxBaseAddrGet() override;
    const char* InfoStringGet(int index) override;
    bool HostFlagGet(int id) override;
    uint32_t SingleSktBaseAddrGet() override;
    void PinsReset(int arg) override;
    bool MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address,
                    uint16_t expected) override;
    bool SectorSelGet(SECTOR_LIST_E list, uint32_t sector) override;
    void SectorSelSet(SECTOR_LIST_E list, uint32_t sector, bool selected) override;
    void BusTimingSet(int timing) override;
    void* MemAlloc(uint32_t bytes) override;
    void MemFree(void* p) override;
    bool SFValueGet(const char* name, uint32_t* value) override;
    bool SFStringGet(const char* name, char* dest) override;
    void EvtLogPost(const char* text) override;
    bool PinValid(PIN_NAME_E pin) override;
    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                     const char* msg) override;
    void DutStateSet(DUT_STATE_E state, int socket) override;
    const uint32_t* OpInfoGet() override;
    DUT_STATE_E DutStateGet(uint16_t socket) override;
    uint32_t WorkspaceGet(void** area) override;
    uint32_t ImageBufGet(uint32_t offset, uint8_t** dest, uint32_t len) override;
    uint32_t HWAddrGet(HW_ADDR_E index) override;
    void ScanModeSet(bool on) override;
    void DriversEnable(bool on) override;
    void SectorSelUpdate() override;

  private:
    void SupplySet(int supply, uint16_t level, bool apply);
    void Record(std::string call) { m_calls.push_back(std::move(call)); }
    uint16_t ActiveMask() const;
    void SetActiveMask(uint16_t mask);

    std::map<std::string, uint32_t> m_features;
    std::map<std::string, std::string> m_strings;
    std::vector<uint8_t> m_image;
    uint64_t m_buffer_bytes = 0;
    std::string m_image_size_text;
    std::vector<bool> m_committed[2], m_pending[2];
    std::map<int, bool> m_flags;
    uint32_t m_op_info[4] = {HOST_OP_PROGRAM, 0, 0, 0};
    uint64_t m_abort_from = 0, m_sysevt_calls = 0;
    std::vector<bool> m_miscompare_script;
    size_t m_miscompare_next = 0;
    bool m_miscompare_default = true;
    bool m_miscompare_disables = true;
    uint64_t m_memfail_from = 0, m_memalloc_calls = 0;
    int m_memfill = -1;
    std::map<void*, uint32_t> m_allocs;
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeDeleter> m_workspace;
    uint32_t m_workspace_bytes = 0;
    HostHardware* m_hw = nullptr;
    std::function<void(const std::string&)> m_echo;
    bool m_record_all = false;

    uint16_t m_supply_latched[3] = {}, m_supply_applied[3] = {};
    bool m_drivers = false;
    std::map<uint32_t, PIN_LEVEL_E> m_pins;
    uint8_t m_failed_mask = 0;

    std::vector<std::string> m_evtlog;
    std::vector<std::string> m_calls;
    std::vector<MisCompareCall> m_miscompares;
    std::vector<HostException> m_exceptions;
};

}  // namespace sim
