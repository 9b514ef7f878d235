// Skip with Atmel BBM Largepage: the plain skip scheme under an ID and name
// of its own, for jobs set up with that type.
#include "schemes/skip/BBMgr_Skip.h"

BBMGR_REGISTER_SCHEME("Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage", 0xB5,
                      BBMgr_Skip::Construct)
