// The image-paging operations and the 64-bit device description, joined with
// FlashAlg into the base of the NAND engine.
#pragma once
#include "FlashAlg.h"

constexpr const char* FLASHALG64_FILE = "include\\FlashAlg64";

class AlgImagePaging {
public:
    virtual ~AlgImagePaging() = default;
    virtual ALG_RESULT_E Program(ImagePageInfo& info) = 0;
    virtual ALG_RESULT_E Verify(ImagePageInfo& info) = 0;
    virtual ALG_RESULT_E VerifySecProt() = 0;
    virtual ALG_RESULT_E Read(ImagePageInfo& info) = 0;
    // True only for ALG_SUPPORT_IMAGE_PAGING; writes null to *out when out is given.
    virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out);
};

class Alg64 {
public:
    virtual DEVSECTORGROUPS* GetDevSectorGroups();
    virtual DEVPARMS_64* GetDevParms64();
    virtual ~Alg64() = default;

    DEVSECTORGROUPS* m_dev_sector_groups = nullptr;
    DEVPARMS_64* m_dev_parms64 = nullptr;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);
    ~FlashAlg64() override = default;

    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;
    ALG_RESULT_E Program(ImagePageInfo& info) override;
    ALG_RESULT_E Verify(ImagePageInfo& info) override;
    ALG_RESULT_E VerifySecProt() override;
    ALG_RESULT_E Read(ImagePageInfo& info) override;
    virtual ALG_RESULT_E ReadSecProt();

    void PowerUp() override;
    void PowerDown() override;
    bool IDCheck() override;
    ALG_RESULT_E BlankCheck() override;
    ALG_RESULT_E Erase() override;
    ALG_RESULT_E Protect() override;
    int Function1(void* p, int n) override;
    int Function2(void* p, int n) override;
    int Function3(void* p, int n) override;
    int Op1(void* p, int n) override;
    int Op2(void* p, int n) override;
    int Op3(void* p, int n) override;
    int EraseBlock(int block) override;
    int ProgramBlock(int block) override;
    int ProtectBlock(int block) override;
};
