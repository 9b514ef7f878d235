// Initialisation: the bad-block arrays, the bus layer, the scheme, the pins
// and the engine's settings from the job's special features.
#include "stdnand.h"

#include "LM_Phapi.h"
#include "ose.h"

void StdNand::ReleaseResources() {
    FlashProgAPI* host = m_flash_api;
    auto give_back = [host](auto*& p) {
        if (p && host) host->MemFree(p);
        p = nullptr;
    };
    give_back(m_PrimaryBadBlockInfo_p);
    give_back(m_SecondaryBadBlockInfo_p);
    give_back(m_pFFPage);
    give_back(m_pPageFreeStatus);
    give_back(m_pBlockLastFreeSpaceBgnPage);
    give_back(m_pPreProgFlags);
    m_pOtpInfo = nullptr;
}

void StdNand::Initialize() { KXAlgorithm::Initialize(); }
