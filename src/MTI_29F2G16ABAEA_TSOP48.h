// The one device this module programs: Micron MT29F2G16ABAEA, TSOP48, x16,
// 2048 blocks of 64 pages of 1024 + 32 words, and the factory the handshake calls.
#pragma once
#include "include/AlgorithmTypes.h"
#include "stdnand.h"

extern DEVPARMS _parms;
extern DEVPINS _pins[48];
extern DEVSECTORS _sects[2078];
extern StdNandParamsPins alg_params;
