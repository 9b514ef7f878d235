// The flash operations every flash algorithm answers. What a device algorithm
// does not supply reports "not supported" to the host.
#pragma once
#include "../KXAlgorithm.h"

constexpr const char* FLASHALG_FILE = "include\\FlashAlg";

class FlashAlg : public KXAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

    void ProgApiPtrSet(ProgAPI* p) override;
    void PowerUp() override;
    void PowerDown() override;
    virtual bool IDCheck();
    virtual ALG_RESULT_E BlankCheck();
    virtual ALG_RESULT_E Erase();
    virtual ALG_RESULT_E Program();
    virtual ALG_RESULT_E Protect();
    virtual ALG_RESULT_E Verify();
    virtual DEVSECTORS* GetDevSectors();
    virtual uint32_t GetNumSectors();
    virtual ALG_RESULT_E Read();
    virtual int Function1(void* p, int n);
    virtual int Function2(void* p, int n);
    virtual int Function3(void* p, int n);
    virtual int Op1(void* p, int n);
    virtual int Op2(void* p, int n);
    virtual int Op3(void* p, int n);
    virtual int EraseBlock(int block);
    virtual int ProgramBlock(int block);
    virtual int ProtectBlock(int block);

    FlashProgAPI* m_flash_api = nullptr;
    DEVSECTORS* m_dev_sectors;

protected:
    // Reports ERR_NOT_SUPPORTED with the given line and file and no message.
    void NotSupported(uint16_t line, const char* file);
};
