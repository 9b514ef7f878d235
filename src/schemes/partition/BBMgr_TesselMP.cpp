// Tessel MultiPartition: boot code from block 0, tokens from a tokens start
// block and the OS image from an OS start block to the end of the device,
// each skipping its socket's bad blocks from its own first block. The last
// logical blocks of the boot-code and tokens partitions are their room for
// bad blocks: never programmed, all on the highest block good on every socket.
#include <cstdint>

#include "BadBlockMgr.h"
#include "ose.h"
#include "schemes/partition/BBMgr_PartitionCommon.h"
#include "schemes/skip/BBMgr_SkipCommon.h"

namespace {
const char* const kFile = "..\\BBMgr_TesselMP";
const char* const kBootMaxBB = "XKJ: BootCode Parition MaxBB";
const char* const kTokensMaxBB = "XKJ: Tokens Parition MaxBB";
const char* const kTokensStart = "XKJ: Tokens Parition Physical Block starts";
const char* const kOSStart = "XKJ: OS Image Parition Physical Block starts";
}  // namespace

class BBMgr_TesselMP : public BadBlockMgr {
  public:
    BBMgr_TesselMP(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
        ose::dbgprintf("BBMgr_TesselMP: contruct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_TesselMP>(p, 0);
    }
    ~BBMgr_TesselMP() override { ose::dbgprintf("BBMgr_TesselMP: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_flashapi_p->SFValueGet(kBootMaxBB, &m_dwBootCodeMaxBB))
            Throw(ERR_ALG_GENERAL, 149, kFile,
                  "Missed Special Feature 'XKJ: BootCode Parition MaxBB'");
        if (!m_flashapi_p->SFValueGet(kTokensMaxBB, &m_dwTokensMaxBB))
            Throw(ERR_ALG_GENERAL, 152, kFile,
                  "Missed Special Feature 'XKJ: Tokens Parition MaxBB'");
        if (!m_flashapi_p->SFValueGet(kTokensStart, &m_dwTokensPhyStartBlock))
            Throw(ERR_ALG_GENERAL, 155, kFile,
                  "Missed XKJ: Tokens Parition Physical Block starts'");
        if (!m_flashapi_p->SFValueGet(kOSStart, &m_dwOSImagePhyStartBlock))
            Throw(ERR_ALG_GENERAL, 158, kFile,
                  "Missed XKJ: OS Image Parition Physical Block starts'");
        if (m_dwBootCodeMaxBB > m_dwTokensPhyStartBlock)
            Throw(ERR_ALG_GENERAL, 162, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
        // Taken as numbers, not modulo 2^32: an OS start before the tokens
        // start leaves the tokens partition no room at all.
        if (int64_t(m_dwTokensMaxBB) >=
            int64_t(m_dwOSImagePhyStartBlock) - int64_t(m_dwTokensPhyStartBlock))
            Throw(ERR_ALG_GENERAL, 164, kFile,
                  "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
        // Beyond the device the reserved runs would be walked block by block
        // up to a start anywhere below 2^32.
        if (m_dwOSImagePhyStartBlock > m_dev_blocks)
            partcommon::OutOfRange(*this, kOSStart, __LINE__, kFile);

        for (uint32_t b = m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB; b < m_dwTokensPhyStartBlock;
             ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        for (uint32_t b = m_dwOSImagePhyStartBlock - m_dwTokensMaxBB; b < m_dwOSImagePhyStartBlock;
             ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        m_flashapi_p->SectorSelUpdate();
        ose::dbgprintf("BBMgr_TesselMP::Initialize ()\n");
        ose::dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", int(m_dwBootCodeMaxBB),
                       int(m_dwTokensMaxBB), int(m_dwTokensPhyStartBlock),
                       int(m_dwOSImagePhyStartBlock));
    }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (Reserved(logical)) {
            const uint32_t p = HighestCommonGood();
            if (NumBlocksProgGet() > p)
                Throw(ERR_ALG_GENERAL, 236, kFile,
                      "Too many BadBlocks ERROR: Please use another chip to load!");
            for (int n = 0; n < 4; ++n) phys[n] = p;
            return;
        }
        uint32_t start = m_dwOSImagePhyStartBlock;
        if (logical < m_dwTokensPhyStartBlock)
            start = 0;
        else if (logical < m_dwOSImagePhyStartBlock)
            start = m_dwTokensPhyStartBlock;
        SkipTranslate(logical, phys, start, 282, kFile, false);
    }

    uint32_t NumBlocksProgGet() override {
        const uint32_t avail = m_dev_blocks - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
        return m_image_blocks < avail ? m_image_blocks : avail;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result) return result;
        const uint64_t t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
        char msg[128];
        for (int n = 0; n < 4; ++n) {
            const uint32_t boot = skipcommon::CountListedIn(*this, n, 0, t + 1);
            const uint32_t tokens = skipcommon::CountListedIn(*this, n, t + 1, o + 1);
            // The tokens data skip from the tokens start block: one bad there
            // counts against the boot room, yet takes a tokens block too.
            const uint32_t tokens_needed = skipcommon::CountListedIn(*this, n, t, o);
            msg[0] = 0;
            if (boot > m_dwBootCodeMaxBB)
                std::snprintf(msg, sizeof msg,
                              "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                              int(boot), n);
            else if (tokens > m_dwTokensMaxBB || tokens_needed > m_dwTokensMaxBB)
                std::snprintf(msg, sizeof msg,
                              "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                              int(tokens > m_dwTokensMaxBB ? tokens : tokens_needed), n);
            if (msg[0] && RefuseSocket(n, msg)) result = 1;
        }
        return result;
    }

    uint32_t m_dwBootCodeMaxBB = 0;
    uint32_t m_dwTokensMaxBB = 0;
    uint32_t m_dwTokensPhyStartBlock = 0;
    uint32_t m_dwOSImagePhyStartBlock = 0;

  private:
    bool Reserved(uint32_t l) const {
        return (l >= m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB && l < m_dwTokensPhyStartBlock) ||
               (l >= m_dwOSImagePhyStartBlock - m_dwTokensMaxBB && l < m_dwOSImagePhyStartBlock);
    }
    // The highest block no socket lists bad. Every list is finite, so the
    // search ends; a device bad all the way down has no such block.
    uint32_t HighestCommonGood() {
        uint32_t p = m_dev_blocks - 1;
        for (int n = 0; n < 4; ++n) {
            if (!IsListedBad(n, p)) continue;
            if (p == 0)
                Throw(ERR_ALG_GENERAL, 236, kFile,
                      "Too many BadBlocks ERROR: Please use another chip to load!");
            --p;
            n = -1;
        }
        return p;
    }
};

BBMGR_REGISTER_SCHEME("Tessel MultiPartition", kFile, 0x5D, BBMgr_TesselMP::Construct)
