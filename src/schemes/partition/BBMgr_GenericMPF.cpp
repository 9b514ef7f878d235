#include "schemes/partition/BBMgr_GenericMPF.h"

#include "ose.h"

BBMgr_GenericMPF::BBMgr_GenericMPF(BBMGR_CTOR_PARAMS)
    : BBMgr_GenericMPF(BBMGR_CTOR_ARGS, BBMGR_GENERICMPF_FILE) {}

BBMgr_GenericMPF::BBMgr_GenericMPF(BBMGR_CTOR_PARAMS, const char* file)
    : BBMgr_PartitionMapCore(BBMGR_CTOR_ARGS, file, "Not enough blocks in partition %d on DUT%d \n",
                             kQmpPartitionNames) {}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { ose::dbgprintf("BBMgr_GenericMPF: dtor\n"); }

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GenericMPF>(p, 0);
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    PartitionsResize(16);
    for (uint32_t p = 0; p < 16; ++p) PartitionRead(p);
    // Checked whole before the first edit, so a refused layout leaves the
    // host's list as it was.
    LayoutCheck(false);
    for (uint32_t b = 0; b < m_dev_blocks; ++b)
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    for (uint32_t p = 0; p < 16; ++p) {
        if (!IsPartitionUsed(p)) continue;
        for (uint32_t b = m_part_start[p]; b < m_part_start[p] + m_part_length[p]; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, true);
    }
    // The engine reads the committed list: uncommitted, the edits would
    // leave every block outside the partitions selected.
    m_flashapi_p->SectorSelUpdate();
    MapsAlloc();
    if (!m_special_bbmark) {
        static constexpr MarkEntry kMarks[] = {{0, SBBM_BYTE1_FF, SBBM_WORD_FF},
                                               {5, SBBM_BYTE1_FF, SBBM_WORD_FF}};
        MarkTableFixed(9, kMarks, 2, 6, 6);
    }
}

BBMGR_REGISTER_SCHEME("Generic Multiple Partition", BBMGR_GENERICMPF_FILE, 0x74,
                      BBMgr_GenericMPF::Construct)
