#include "schemes/partition/BBMgr_QualcommEFS.h"

BBMGR_REGISTER_SCHEME("Qualcomm MSM6100 EFS style", "..\\BBMgr_QualcommEFS", 0x09,
                      BBMgr_QualcommEFS::Construct)
