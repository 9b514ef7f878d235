// The Mode4 and Mode5 list-page schemes: the image skip-translated from block
// offset + 1, and, without an offset, one more logical block placed on the
// first good block of each socket whose every page carries the socket's list
// of bad blocks behind a 13-character tag.
#pragma once
#include <cstdint>
#include <cstring>

#include "BBMgr_ListPage.h"
#include "byteorder.h"
#include "ose.h"
#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_ModeListPage : public BBMgr_Skip {
  public:
    using BBMgr_Skip::BlockNumTranslate;

    ~BBMgr_ModeListPage() override {
        ose::dbgprintf("%s", m_dtor_text);
        listpage::PagesGiveBack(*this, m_list_page);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        listpage::BoundMax(*this, m_entries_at, 2, m_page_sz_bytes, m_count_max, __LINE__, m_file);
        listpage::PagesTake(*this, m_list_page, m_page_sz_bytes, __LINE__, m_file);
        // Erased until the first power up lists the bad blocks.
        for (uint8_t* page : m_list_page) std::memset(page, 0xFF, m_page_sz_bytes);
        uint32_t value = 0;
        m_blocks_offset = m_flashapi_p->SFValueGet(m_spec_func_offset, &value) ? value : 0;
        // The image starts at skip(offset + 1) and needs room behind the
        // maximum of bad blocks: an offset that leaves none is refused.
        if (uint64_t(m_blocks_offset) + 1 + m_blk_bad_max >= m_dev_blocks)
            ThrowF(ERR_ALG_GENERAL, __LINE__, m_file, "%s exceeds device size.",
                   m_spec_func_offset);
        SelectTableBlock();
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r) return r;
        for (int n = 0; n < 4; ++n) BuildListPage(n);
        return 0;
    }

    uint32_t NumBlocksReadGet() override {
        const uint32_t c = Room();
        return m_image_blocks < c ? m_image_blocks : c;
    }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (HasTableBlock() && logical + 1 == NumBlocksProgGet()) {
            BBMgr_Skip::BlockNumTranslate(0, phys, 0);
            return;
        }
        BBMgr_Skip::BlockNumTranslate(logical + m_blocks_offset + 1, phys, 0);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        const uint32_t n = NumBlocksProgGet();
        if (block >= n || page >= m_pages_per_blk) Throw(ERR_ADDR_RANGE, __LINE__, m_file);
        if (HasTableBlock() && block + 1 == n) {
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < 4; ++d) data[d] = m_list_page[d];
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    uint8_t* m_list_page[4] = {};
    uint32_t m_blocks_offset = 0;

  protected:
    // tag: 13 characters; count_bytes: 1 (Mode4) or 2 (Mode5), the list then
    // starting at byte 19 or 20.
    BBMgr_ModeListPage(BBMGR_CTOR_PARAMS, const char* file, const char* tag, uint32_t count_bytes,
                       const char* spec_func_offset, const char* dtor_text)
        : BBMgr_Skip(BBMGR_CTOR_ARGS),
          m_file(file),
          m_tag(tag),
          m_count_bytes(count_bytes),
          m_entries_at(count_bytes == 1 ? 19 : 20),
          m_count_max(count_bytes == 1 ? 0xFE : 0xFFFE),
          m_spec_func_offset(spec_func_offset),
          m_dtor_text(dtor_text) {}

    bool HasTableBlock() const { return m_blocks_offset == 0; }

    // Blocks of the image that fit: the device less the blocks in front of
    // the image (offset + 1, the table block among them) and the maximum of
    // bad blocks, so the last one never lands past the device.
    uint32_t Room() const { return m_dev_blocks - m_blocks_offset - 1 - m_blk_bad_max; }

    // Logical block n - 1 is erased and programmed whatever the host chose.
    virtual void SelectTableBlock() = 0;
    void SelectBlock(uint32_t block) {
        m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, block, true);
        m_flashapi_p->SectorSelSet(SECTOR_LIST_ERASE, block, true);
        m_flashapi_p->SectorSelUpdate();
    }

    const char* const m_file;

  private:
    void BuildListPage(int n) {
        uint8_t* p = m_list_page[n];
        if (p == nullptr) return;
        std::memset(p, 0xFF, m_page_sz_bytes);
        std::memcpy(p, m_tag, 13);
        p[13] = 0x00;
        const uint32_t listed = m_bad_blk_listed[n];
        if (m_count_bytes == 1)
            p[16] = uint8_t(listed + 1);
        else
            put_le16(p + 16, uint16_t(listed + 1));
        std::memset(p + 16 + m_count_bytes, 0x00, 2);
        for (uint32_t k = 0; k < listed; ++k)
            put_le16(p + m_entries_at + 2 * k, uint16_t(m_bad_blk_table[n][k].bad_blk));
    }

    const char* const m_tag;
    const uint32_t m_count_bytes;
    const uint32_t m_entries_at;
    const uint32_t m_count_max;
    const char* const m_spec_func_offset;
    const char* const m_dtor_text;
};
