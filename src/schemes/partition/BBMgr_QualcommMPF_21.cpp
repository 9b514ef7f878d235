#include "schemes/partition/BBMgr_QualcommMPF_21.h"

#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_QualcommMPF_21";
constexpr PartitionNames kNames = {"QMP Partition %u Start", "QMP Partition %u End",
                                   "QMP Partition %u Length", 0};
constexpr uint32_t kMarkEntries = 64;
}  // namespace

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(BBMGR_CTOR_PARAMS)
    : BBMgr_QualcommMPF_21(BBMGR_CTOR_ARGS, kFile, "BBMgr_QualcommMPF_21: dtor\n", true) {}

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(BBMGR_CTOR_PARAMS, const char* file,
                                           const char* dtor_line, bool mark_word_is_byte)
    : BBMgr_PartitionMapCore(BBMGR_CTOR_ARGS, file, "Not enough blocks in partition %d on DUT%d \n",
                             kNames),
      m_dtor_line(dtor_line),
      m_mark_word_is_byte(mark_word_is_byte) {}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() { ose::dbgprintf("%s", m_dtor_line); }

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QualcommMPF_21>(p, 0);
}

void BBMgr_QualcommMPF_21::Initialize() {
    BadBlockMgr::Initialize();
    SFValueGetPrivate("QMP Max Partitions", &m_max_parts, __LINE__, m_file);
    if (m_max_parts == 0)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Image Error: Number of Partitions set to 0.");
    SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, m_file);
    const uint32_t block_words = (m_page_size + m_spare_sz) * m_pages_per_blk;
    if (m_data_offset % block_words)
        Throw(ERR_ALG_GENERAL, __LINE__, m_file,
              "This algorithm only supports data beginning at a block offset.");
    m_offset_blocks = m_data_offset / block_words;
    // Grown one partition at a time: a count beyond the features the job
    // holds ends at the first missing one, not in a huge allocation.
    PartitionsResize(0);
    for (uint32_t j = 0; j < m_max_parts; ++j) {
        PartitionsResize(j + 1);
        PartitionRead(j);
    }
    // Checked before the first edit of the host's list.
    LayoutCheck(false);
    for (uint32_t b = 0; b < m_offset_blocks && b < m_dev_blocks; ++b)
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        bool data = false;
        for (uint32_t j = 0; j < PartitionCount() && !data && b >= m_offset_blocks; ++j)
            data = IsPartitionUsed(j) && b >= uint64_t(m_part_start[j]) + m_offset_blocks &&
                   b < uint64_t(m_part_start[j]) + m_part_length[j] + m_offset_blocks;
        if (!data) m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    }
    m_flashapi_p->SectorSelUpdate();
    MapsAlloc();
    if (!m_special_bbmark) MarkTableBuild();
}

void BBMgr_QualcommMPF_21::MarkTableBuild() {
    uint16_t* t = SpecialBBmarkNew(kMarkEntries);
    if (t) t[kMarkEntries - 1] = SBBM_END;
    const uint32_t d = m_dev_word_size == 1 && m_page_size == 512 ? 5 : 0;
    uint32_t p = d;
    m_flashapi_p->SFValueGet("BB Mark position", &p);
    m_special_bbmark = t;
    if (!t) return;
    if (m_dev_word_size == 1) {
        if (uint64_t(p) + 1 >= kMarkEntries) FeatureOutOfRange(__LINE__, "BB Mark position");
        t[d] = t[p] = SBBM_BYTE1_FF;
    } else if (m_dev_word_size == 2) {
        const uint32_t entry = m_mark_word_is_byte ? p / 2 : p;
        if (uint64_t(entry) + 1 >= kMarkEntries) FeatureOutOfRange(__LINE__, "BB Mark position");
        t[d] = t[entry] = SBBM_WORD_FF;
    } else {
        WidthError(__LINE__);
    }
    SpecialBBmarkAnyPosition(t, kMarkEntries);
}

BBMGR_REGISTER_SCHEME("Qualcomm Multiple Partition v2.1", kFile, 0x73,
                      BBMgr_QualcommMPF_21::Construct)
