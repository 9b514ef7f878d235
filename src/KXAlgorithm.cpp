/*
 * Keeps the state a device algorithm starts from: its parameter and pin tables, the host interface
 * and eight cached port addresses. The tables arrive with the constructor, the host with
 * ProgApiPtrSet, and Initialize then copies the addresses out of the host, so it has to follow
 * ProgApiPtrSet. PowerUp and PowerDown use the host without a null check and need that same order.
 * AlgorithmDestruct picks the way of release from the type number and a pool flag.
 */
#include "KXAlgorithm.h"

#include "LM_Phapi.h"
#include "include/FlashAlg64.h"
#include "ose.h"

KXAlgorithm::KXAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : KXAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_BASIC, PROG_API_BASIC) {}

KXAlgorithm::KXAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E type,
                         PROG_API_TYPE_E api_type)
    : m_dev_parms(parms), m_dev_pins(pins), m_algo_type(type), m_api_type(api_type) {
    for (auto& a : m_hw_addr) a = 0;
    ose::dbgprintf("KXAlgorithm Constructed\n");
}

void KXAlgorithm::ProgApiPtrSet(ProgAPI* p) {
    m_prog_api = p;
    // A flash host is also registered for the static services, which have no algorithm object to
    // ask. The downcast relies on the API type given to the constructor.
    if (APITypeGet() == PROG_API_FLASH) LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(p));
}

void KXAlgorithm::Initialize() {
    // Without a host the addresses keep the zeros from the constructor.
    if (!m_prog_api) return;
    m_hw_addr[0] = m_prog_api->SktBaseAddrGet();
    m_hw_addr[1] = m_prog_api->GangSktBaseAddrGet();
    m_hw_addr[2] = m_hw_addr[4] = m_hw_addr[0];
    m_hw_addr[3] = m_hw_addr[5] = m_hw_addr[1];
    m_hw_addr[6] = m_prog_api->GangCompareAddrGet();
    m_hw_addr[7] = m_prog_api->AuxBaseAddrGet();
    ose::dbgprintf("KXAlgorithm Initialized\n");
}

DEVPARMS* KXAlgorithm::GetDevParms() { return m_dev_parms; }
DEVPINS* KXAlgorithm::GetDevPins() { return m_dev_pins; }
AlgorithmTypes::ALGO_TYPE_E KXAlgorithm::AlgoTypeGet() {
    return AlgorithmTypes::ALGO_TYPE_E(m_algo_type);
}
PROG_API_TYPE_E KXAlgorithm::APITypeGet() { return m_api_type; }

void KXAlgorithm::PowerUp() {
    m_prog_api->Supply1Set(m_dev_parms->supply1, true);
    m_prog_api->Supply2Set(m_dev_parms->supply2, true);
    m_prog_api->Supply3Set(m_dev_parms->supply3, true);
}

void KXAlgorithm::PowerDown() {
    m_prog_api->Supply1Set(0, true);
    m_prog_api->Supply2Set(0, true);
    m_prog_api->Supply3Set(0, true);
}

void KXAlgorithm::AlgorithmDestruct(KXAlgorithm* alg) {
    if (!alg) return;
    const uint32_t type = alg->AlgoTypeGet();
    switch (type) {
        case 3:
        case 4:
            delete alg;
            return;
        case 5:
        case 8:
        case 9: {
            FlashAlg64* whole = dynamic_cast<FlashAlg64*>(alg);
            if (!whole) return;
            if (alg->m_algo_type & ALGO_TYPE_IN_POOL) {
                // The pool handed out the start of the most derived object.
                void* block = dynamic_cast<void*>(whole);
                ose::dbgprintf("KXAlg Destruct: manual delete from LM_Phapi buffer\n");
                // The block address was taken above because dynamic_cast needs a living object.
                // The memory belongs to the pool, so the destructor is run by hand and delete is
                // not used.
                whole->~FlashAlg64();
                LM_Phapi::AlignedBufFree(block);
            } else {
                delete whole;
            }
            return;
        }
        case 6: {
            FlashAlg64* whole = dynamic_cast<FlashAlg64*>(alg);
            if (whole) delete whole;
            return;
        }
        default:
            return;  // basic and plain flash algorithms are not destroyed here
    }
}
