// Qualcomm Multiple Partition v2.1: a configured number of partitions,
// numbered from 0, behind a leading part of the image that is not device
// data ("QMP Data Offset", whole blocks): image block Start + n + i of a
// partition lands on its (i + 1)-th good block, n being the offset in
// blocks. The base of the Haldorix Z710 scheme.
#pragma once
#include "schemes/partition/BBMgr_QualcommMPF.h"

class BBMgr_QualcommMPF_21 : public BBMgr_PartitionMapCore {
  public:
    explicit BBMgr_QualcommMPF_21(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void Initialize() override;
    ~BBMgr_QualcommMPF_21() override;

    uint32_t m_max_parts = 0;
    uint32_t m_data_offset = 0;  // bus words

  protected:
    // mark_word_is_byte: "BB Mark position" counts bytes on a 16-bit bus.
    BBMgr_QualcommMPF_21(BBMGR_CTOR_PARAMS, const char* file, const char* dtor_line,
                         bool mark_word_is_byte);

  private:
    void MarkTableBuild();

    const char* const m_dtor_line;
    const bool m_mark_word_is_byte;
};
