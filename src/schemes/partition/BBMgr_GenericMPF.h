// Generic Multiple Partition: the QMP partition features and maps; every
// block of the device is left out of the program list but the data blocks
// of the used partitions. The base of the X-Loader, NFC and U-Boot
// partition schemes.
#pragma once
#include "schemes/partition/BBMgr_QualcommMPF.h"

class BBMgr_GenericMPF : public BBMgr_PartitionMapCore {
  public:
    explicit BBMgr_GenericMPF(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    // Partitions, program list, maps, mark table.
    void Initialize() override;
    // The seven-entry table is handed over on pages of 512 words or fewer.
    bool HasSpecialBBmark() override { return m_page_size <= 512; }
    ~BBMgr_GenericMPF() override;

  protected:
    // A derived scheme whose inherited reports carry its own file name.
    BBMgr_GenericMPF(BBMGR_CTOR_PARAMS, const char* file);
};

constexpr const char* BBMGR_GENERICMPF_FILE = "..\\BBMgr_GenericMPF";
