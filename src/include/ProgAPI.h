// The host firmware's programming interface, as this module calls it. One host
// object, seen as ProgAPI and, through the same pointer, as FlashProgAPI. The
// slots stand in the host's table order.
#pragma once
#include <cstdint>

#include "AlgorithmTypes.h"

class ProgAPI {
  public:
    virtual void Supply1Set(uint16_t level, bool apply) = 0;
    virtual void Supply2Set(uint16_t level, bool apply) = 0;
    virtual void Supply3Set(uint16_t level, bool apply) = 0;
    virtual void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int a = 0, int b = 0) = 0;
    virtual int SysEvtChk() = 0;
    virtual void PinDriverSet(PIN_NAME_E pin, PIN_MODE_E mode, PIN_LEVEL_E idle) = 0;
    virtual void WaitUs(uint32_t us) = 0;
    virtual void WaitMs(uint32_t ms) = 0;
    virtual uint32_t SktBaseAddrGet() = 0;
    virtual uint32_t GangSktBaseAddrGet() = 0;
    virtual uint32_t GangCompareAddrGet() = 0;
    virtual uint32_t AuxBaseAddrGet() = 0;
    virtual const char* InfoStringGet(int index) = 0;
    virtual bool HostFlagGet(int id) = 0;
    virtual uint32_t SingleSktBaseAddrGet() = 0;
    virtual void PinsReset(int arg) = 0;

  protected:
    ~ProgAPI() = default;
};

class FlashProgAPI : public ProgAPI {
  public:
    // Records a failure of the masked sockets, which leave the active DUT mask.
    // Nonzero: go on with the others; 0: end the operation as failed.
    virtual bool MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address,
                            uint16_t expected) = 0;
    virtual bool SectorSelGet(SECTOR_LIST_E list, uint32_t sector) = 0;
    virtual void SectorSelSet(SECTOR_LIST_E list, uint32_t sector, bool selected) = 0;
    virtual void BusTimingSet(int timing) = 0;
    virtual void* MemAlloc(uint32_t bytes) = 0;
    virtual void MemFree(void* p) = 0;
    // True when the feature exists; then *value is set, else it is left as it was.
    virtual bool SFValueGet(const char* name, uint32_t* value) = 0;
    // Text feature into a buffer of SF_STRING_MAX bytes.
    virtual bool SFStringGet(const char* name, char* dest) = 0;
    virtual void EvtLogPost(const char* text) = 0;
    virtual bool PinValid(PIN_NAME_E pin) = 0;
    // Reports a fatal error and raises; never returns.
    // line: a literal number is the system's fixed report line; every other call passes __LINE__.
    [[noreturn]] virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                             const char* msg) = 0;
    virtual void DutStateSet(DUT_STATE_E state, int socket) = 0;
    virtual const uint32_t* OpInfoGet() = 0;
    virtual DUT_STATE_E DutStateGet(uint16_t socket) = 0;
    virtual uint32_t WorkspaceGet(void** area) = 0;
    // Copies len image bytes from the byte offset into *dest; returns the count delivered.
    virtual uint32_t ImageBufGet(uint32_t offset, uint8_t** dest, uint32_t len) = 0;
    virtual uint32_t HWAddrGet(HW_ADDR_E index) = 0;
    virtual void ScanModeSet(bool on) = 0;
    virtual void DriversEnable(bool on) = 0;
    virtual void SectorSelUpdate() = 0;

    static constexpr uint32_t SF_STRING_MAX = 257;

  protected:
    ~FlashProgAPI() = default;
};

constexpr int INFO_IMAGE_SIZE = 18;
constexpr int HOST_FLAG_WORD_ORDER = 8;
