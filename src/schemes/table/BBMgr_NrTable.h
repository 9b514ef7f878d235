// The relocation-table schemes (Monahans and Boot ROM): a pool of R blocks
// below a top T gives each bad block of a socket a replacement, counting
// downwards from T - 1, and the socket's "NR" table goes into the last page of
// block 0. A logical block that is bad on a socket is programmed into its
// replacement there; every other logical block keeps its own number.
//
// NrTable (every field a 16-bit value; low byte first on x8, one bus word on
// x16, so a reader taking the device's bytes in address order, 16-bit values
// low byte first, sees the same table on both widths):
//   0-1  tag 'N' 'R' (bus word 0x524E on x16)
//   2-3  count C of listed bad blocks
//   4+4k bad block k, 6+4k its replacement (0xFFFF for a block of the pool)
//   4+4C .. 3+4R  0xFF
// followed by the image's own bytes of that page and the scheme's spare code.
#pragma once
#include <cstdint>
#include <cstring>

#include "BadBlockMgr.h"
#include "ose.h"

class BBMgr_NrTable : public BadBlockMgr {
  public:
    ~BBMgr_NrTable() override {
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_repl[n]);
            m_repl[n] = nullptr;
            HostMemFree(m_table_page[n]);
            m_table_page[n] = nullptr;
        }
        ose::dbgprintf("%s: dtor\n", m_class_name);
    }

    uint32_t NumBlocksProgGet() override {
        const uint32_t avail = m_dev_blocks - m_reserved_blocks;
        return m_image_blocks < avail ? m_image_blocks : avail;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        BlockNumTranslate(logical, phys, 0);
    }
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t /*start*/) {
        for (int n = 0; n < 4; ++n) phys[n] = logical;
        for (int n = 0; n < 4; ++n) {
            // A socket without a table of this power up (refused for too many
            // bad blocks) keeps every block in place: it is out of the job,
            // and its unfilled replacements must neither be read nor stop
            // the others.
            if (!m_table_built[n]) continue;
            for (uint32_t k = 0; k < m_bad_blk_listed[n]; ++k)
                if (m_bad_blk_table[n][k].bad_blk == logical) {
                    phys[n] = m_repl[n][k];
                    break;
                }
            if (phys[n] >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, m_scheme_file);
        }
    }

    // Block 0's last page is each socket's table page (with the spare code
    // when asked for); every other page is the image's.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
            Throw(ERR_ADDR_RANGE, __LINE__, m_scheme_file);
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != 0) return;
        if (page != m_pages_per_blk - 1) {
            BlockZeroPage(page, data);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        const uint32_t from = 4 + 4 * m_reserved_blocks;
        uint8_t* const image_page = data[0];
        for (int n = 0; n < 4; ++n) {
            // A socket without a table of this power up gets no page.
            data[n] = m_table_built[n] ? m_table_page[n] : nullptr;
            if (data[n] == nullptr) continue;
            std::memcpy(data[n] + from, image_page + from, m_page_sz_bytes - from);
            if (m_update_ecc) SpareCodeWrite(data[n]);
        }
    }

    int BadBlocksReadNotify() override {
        for (bool& built : m_table_built) built = false;
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result) return result;
        for (int n = 0; n < 4; ++n) {
            const uint32_t listed = m_bad_blk_listed[n];
            if (listed > m_reserved_blocks) {
                LogF("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(listed),
                     int(SocketNumChange(n + 1)), int(m_reserved_blocks));
                if (!m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 1))
                    result = 1;
                continue;
            }
            Replace(n);
            BuildTable(n);
            m_table_built[n] = true;
        }
        return result;
    }

    uint32_t m_reserved_blocks = 0;  // R
    uint32_t m_next_reserved;        // T, one past the pool's top
    uint8_t m_update_ecc = 0;
    uint32_t* m_repl[4] = {};
    uint8_t* m_table_page[4] = {};
    bool m_table_built[4] = {};

  protected:
    BBMgr_NrTable(BBMGR_CTOR_PARAMS, const char* file, const char* class_name)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_next_reserved(dev_blocks),
          m_scheme_file(file),
          m_class_name(class_name) {}

    uint32_t MainBytes() const { return m_page_size * m_dev_word_size; }

    // The start of Initialize both schemes share.
    void InitializeGeometry() {
        ose::dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_class_name,
                       int(m_dev_word_size));
        BadBlockMgr::Initialize();
        if (m_spare_sz * m_dev_word_size != 64)
            Throw(ERR_ALG_GENERAL, __LINE__, m_scheme_file,
                  "Only Large page devices supportted by this BBM now");
    }

    // R from its feature. A pool of no block would refuse every bad block,
    // and a table must fit strictly inside the main area.
    void ReserveRead(const char* feature) {
        if (!m_flashapi_p->SFValueGet(feature, &m_reserved_blocks))
            ThrowF(ERR_ALG_GENERAL, __LINE__, m_scheme_file, "Missed Special Feature '%s'",
                   feature);
        if (m_reserved_blocks > m_dev_blocks || m_reserved_blocks == 0)
            ThrowF(ERR_ALG_GENERAL, __LINE__, m_scheme_file, "the value of '%s' is over range!",
                   feature);
        if (4 * uint64_t(m_reserved_blocks) + 4 >= MainBytes())
            Throw(ERR_ALG_GENERAL, __LINE__, m_scheme_file, "No Enough space for the BB table\n");
        ose::dbgprintf("Number of Reserved blocks=#%d\n", int(m_reserved_blocks));
    }

    // The pool [T - R, T) must lie on the device and above every logical
    // block of the image: a pool inside the image would give one physical
    // block two logical blocks, and a logical bad block inside the pool would
    // be relocated while its table entry says it has no replacement.
    void PoolCheck(const char* feature) {
        if (m_next_reserved > m_dev_blocks || m_next_reserved < m_reserved_blocks ||
            m_next_reserved - m_reserved_blocks < NumBlocksProgGet())
            ThrowF(ERR_ALG_GENERAL, __LINE__, m_scheme_file, "the value of '%s' is over range!",
                   feature);
    }

    // Deselects the top R blocks of the device (whatever T is) and takes the
    // per-socket buffers.
    void ReserveAndAllocate() {
        for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        m_flashapi_p->SectorSelUpdate();
        for (int n = 0; n < 4; ++n) {
            HostMemFree(m_repl[n]);
            HostMemFree(m_table_page[n]);
            m_repl[n] = static_cast<uint32_t*>(HostMemAlloc(4 * m_reserved_blocks));
            m_table_page[n] = static_cast<uint8_t*>(HostMemAlloc(m_page_sz_bytes));
            if (m_repl[n] == nullptr || m_table_page[n] == nullptr)
                Throw(ERR_ALG_GENERAL, __LINE__, m_scheme_file, "No Enough memory allocated\n");
        }
    }

    // The code of the table page, over the page after the image's bytes were
    // copied in, so that it covers the table.
    virtual void SpareCodeWrite(uint8_t* page) = 0;
    // Pages 0 .. ppb - 2 of block 0, handed out as the image's.
    virtual void BlockZeroPage(uint32_t /*page*/, uint8_t* /*data*/[4]) {}

    // Another bus width has no tag or count (the Boot ROM scheme refuses it).
    virtual void UnsupportedWidth() { ose::dbgprintf("Not Supportted A\n"); }

    const char* const m_scheme_file;
    const char* const m_class_name;

  private:
    // Bad blocks take, in ascending order, the highest good blocks below T; a
    // bad block inside the pool takes a place like any other. A count that
    // runs below block 0 leaves no replacement (only a pool block can get
    // there, and pool blocks are never translated).
    void Replace(int n) {
        const uint32_t listed = m_bad_blk_listed[n];
        const BadBlkTable* list = m_bad_blk_table[n];
        // The good blocks below T, highest first, as many as can be asked
        // for, gathered in place: in an ascending list entry k has a rank of
        // at least k + 1, so it reads a place not yet overwritten.
        uint32_t* good = m_repl[n];
        uint32_t goods = 0;
        for (uint32_t c = m_next_reserved; c-- > 0 && goods < listed;)
            if (!IsListedBad(n, c)) good[goods++] = c;
        for (uint32_t k = 0; k < listed; ++k) {
            uint32_t rank = 0;  // listed bad blocks at or below this one
            for (uint32_t i = 0; i < listed; ++i)
                if (list[i].bad_blk <= list[k].bad_blk) ++rank;
            m_repl[n][k] = rank <= goods ? good[rank - 1] : 0xFFFFFFFFu;
        }
    }

    void BuildTable(int n) {
        uint8_t* t = m_table_page[n];
        std::memset(t, 0xFF, m_page_sz_bytes);
        const uint32_t listed = m_bad_blk_listed[n];
        void (*put)(uint8_t*, uint16_t) = nullptr;
        if (m_dev_word_size == 1)
            put = [](uint8_t* p, uint16_t v) {
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            };
        else if (m_dev_word_size == 2)
            put = [](uint8_t* p, uint16_t v) {
                p[0] = uint8_t(v >> 8);
                p[1] = uint8_t(v);
            };
        if (put == nullptr) {
            UnsupportedWidth();
            return;
        }
        put(t, 0x524E);
        put(t + 2, uint16_t(listed));
        const uint32_t pool = m_next_reserved - m_reserved_blocks;
        for (uint32_t k = 0; k < listed; ++k) {
            const uint32_t b = m_bad_blk_table[n][k].bad_blk;
            put(t + 4 + 4 * k, uint16_t(b));
            if (b < pool) put(t + 6 + 4 * k, uint16_t(m_repl[n][k]));
        }
    }
};

// The three Monahans schemes: the pool from the "MON:" features, the table
// page's spare code by scheme, and optionally pages ppb - 24 .. ppb - 2 of
// block 0 left erased.
class BBMgr_MonahansCommon : public BBMgr_NrTable {
  public:
    void Initialize() override {
        InitializeGeometry();
        ReserveRead("MON: Number of Reserved blocks");
        uint32_t v = 0;
        m_update_ecc = m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &v) && v != 0;
        if (m_update_ecc) ose::dbgprintf("Need to Update ECC field\n");
        InitializeOwn();
        v = 0;
        m_force_ff =
            m_flashapi_p->SFValueGet("MON: Force filling FF to reserved bad block tables", &v) &&
            v == 1;
        m_flashapi_p->SFValueGet(kNextReserved, &m_next_reserved);
        PoolCheck(kNextReserved);
        ReserveAndAllocate();
    }

    uint8_t m_ecc_swap = 0;
    uint8_t m_force_ff = 0;

  protected:
    static constexpr const char* kNextReserved = "MON: Next Block of Reserved Area";

    BBMgr_MonahansCommon(BBMGR_CTOR_PARAMS, const char* file, const char* class_name)
        : BBMgr_NrTable(BBMGR_CTOR_ARGS, file, class_name) {}

    // The scheme's own features, read after "Spare area".
    virtual void InitializeOwn() {}
    // Pages ppb - 24 .. ppb - 2 of block 0 stay erased when asked.
    void BlockZeroPage(uint32_t page, uint8_t* data[4]) override {
        if (m_force_ff && page + 24 >= m_pages_per_blk)
            for (int n = 0; n < 4; ++n) data[n] = nullptr;
    }

    // Units whose spare bytes lie inside the page, for codes of `bytes` bytes
    // a unit from spare byte `first`.
    uint32_t CodeUnits(uint32_t first, uint32_t bytes) const {
        const uint32_t units = MainBytes() / 512;
        const uint32_t fit = (m_spare_sz * m_dev_word_size - first) / bytes;
        return units < fit ? units : fit;
    }

    // Six code bytes e0..e5 at spare byte 40 + 6j: in this order on x8; on
    // x16 each bus word carries them low byte first (e1 e0 e3 e2 e5 e4)
    // unless swapped is false.
    void SixBytesPut(uint8_t* page, uint32_t j, const uint8_t e[6], bool pairwise) {
        uint8_t* at = page + MainBytes() + 40 + 6 * j;
        for (int i = 0; i < 6; ++i) at[i] = e[pairwise && m_dev_word_size == 2 ? i ^ 1 : i];
    }
};
