// The blank-page rule of the MLC schemes: while the host programs, a page
// that is blank in the image (main and spare area all 0xFF) is left
// unprogrammed, so the target finds it erased rather than programmed with
// ones.
#pragma once
#include <cstdint>
#include <cstring>

#include "BadBlockMgr.h"
#include "ose.h"

class BlankPageRule {
  public:
    explicit BlankPageRule(uint32_t page_bytes)
        : m_bytes(page_bytes), m_ff_page(new uint8_t[page_bytes]) {
        std::memset(m_ff_page, 0xFF, page_bytes);
    }
    ~BlankPageRule() { delete[] m_ff_page; }
    BlankPageRule(const BlankPageRule&) = delete;
    BlankPageRule& operator=(const BlankPageRule&) = delete;

    // True when the page is left out: the four pointers are then null and
    // the debug output says so. image is the page in the image.
    bool Apply(FlashProgAPI* host, uint32_t block, uint32_t page, const uint8_t* image,
               uint8_t* data[4]) const {
        const uint32_t* op = host->OpInfoGet();
        if (op == nullptr || op[0] != HOST_OP_PROGRAM || image == nullptr) return false;
        if (std::memcmp(image, m_ff_page, m_bytes) != 0) return false;
        for (int n = 0; n < 4; ++n) data[n] = nullptr;
        ose::dbgprintf("Page Skip on Blk = %d, Page = %d\n", int(block), int(page));
        return true;
    }

  private:
    const uint32_t m_bytes;
    uint8_t* const m_ff_page;
};
