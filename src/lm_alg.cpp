#include "lm_alg.h"

namespace {

const ose::SIGSELECT kOnlyAlgPtr[] = {1, SIG_ALG_PTR};
const ose::SIGSELECT kAnySignal[] = {0};

AlgoFactory g_factory = nullptr;

}  // namespace

void LmAlgSetFactory(AlgoFactory factory) { g_factory = factory; }

void LmAlgInit() {
    KXAlgorithm* alg = (g_factory ? g_factory : AlgoCreate)();
    if (!alg) {
        ose::dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        ose::SIGNAL* in = ose::receive(kOnlyAlgPtr);
        // A signal 3 too short to carry the host's pointer is not the host's
        // handshake: it is reported like any foreign signal.
        while (ose::sigsize(&in) < sizeof(AlgPtrSignal)) {
            ose::dbgprintf("LmAlgInit(): Received unknown signal\n");
            ose::free_buf(&in);
            in = ose::receive(kOnlyAlgPtr);
        }
        ose::dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        alg->ProgApiPtrSet(static_cast<ProgAPI*>(reinterpret_cast<AlgPtrSignal*>(in)->ptr));
        ose::SIGNAL* out = ose::alloc(sizeof(AlgPtrSignal), SIG_ALG_PTR);
        reinterpret_cast<AlgPtrSignal*>(out)->ptr = alg;
        ose::send(&out, ose::sender(&in));
        ose::dbgprintf("LmAlgInit():  Sent ptr to KXAlgorithm.\n");
        ose::free_buf(&in);
    }
    for (;;) {
        ose::SIGNAL* in = ose::receive(kAnySignal);
        if (in->sig_no == SIG_ALG_DESTROY) {
            if (alg) {
                KXAlgorithm::AlgorithmDestruct(alg);
                alg = nullptr;
            }
            ose::SIGNAL* out = ose::alloc(sizeof(ose::SIGSELECT), SIG_ALG_DESTROY);
            ose::send(&out, ose::sender(&in));
        } else {
            ose::dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        ose::free_buf(&in);
    }
}

void lm_alg_main() {
    LmAlgInit();
    ose::stop(ose::current_process());
}
