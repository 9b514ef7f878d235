// The root of every device algorithm the host drives. The host holds a
// KXAlgorithm* after the handshake and calls its operations by position, so
// the virtual operations stand in the host's binding order.
#pragma once
#include <cstdint>

#include "include/ProgAPI.h"

class KXAlgorithm {
public:
    KXAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    KXAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E type,
                PROG_API_TYPE_E api_type);

    virtual void ProgApiPtrSet(ProgAPI* p);
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    virtual AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet();
    virtual PROG_API_TYPE_E APITypeGet();
    virtual void PowerUp();
    virtual void PowerDown();
    virtual ~KXAlgorithm() = default;

    // Destroys an algorithm the host no longer needs.
    static void AlgorithmDestruct(KXAlgorithm* alg);

    // Indexes of m_hw_addr.
    enum { HWA_SKT0 = 0, HWA_GANG0 = 1, HWA_COMPARE = 6, HWA_AUX = 7, HWA_COUNT = 8 };

    ProgAPI* m_prog_api = nullptr;
    DEVPARMS* m_dev_parms;
    DEVPINS* m_dev_pins;
    uint32_t m_algo_type;
    PROG_API_TYPE_E m_api_type;
    uint32_t m_hw_addr[HWA_COUNT];
};
