// The algorithm process and its handshake with the host.
#pragma once
#include "KXAlgorithm.h"
#include "ose.h"

// The factory of the device definition.
KXAlgorithm* AlgoCreate();

using AlgoFactory = KXAlgorithm* (*)();
// Replaces the factory LmAlgInit calls (null restores AlgoCreate); lets a test
// hand the host an algorithm of its own.
void LmAlgSetFactory(AlgoFactory factory);

enum : ose::SIGSELECT {
    SIG_ALG_PTR = 3,      // host: ProgAPI*; module: KXAlgorithm*
    SIG_ALG_DESTROY = 4,  // host: destroy the algorithm; module: done
    SIG_LM_END = 252,     // ends the module's main process
};

// The handshake signal: its number, then one pointer.
struct AlgPtrSignal {
    ose::SIGSELECT sig_no;
    void* ptr;
};

// Creates the algorithm, answers the host's signal 3 with it and then serves
// signal 4 forever. Never returns.
[[noreturn]] void LmAlgInit();
void lm_alg_main();
// The module's main process.
void lm_main();

extern unsigned char lm_configuration[4164];
extern unsigned char algo_signature[1052];
