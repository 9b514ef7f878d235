/*
 * Describes one NAND device in tables and builds the algorithm that programs it. _parms gives the
 * overall sizes and supplies, _pins the package wiring, _sects the address range of each sector
 * and alg_params the NAND geometry and control pins. AlgoCreate passes them to StdNand by pointer,
 * and the static initialiser of s_sector_table has to have filled _sects before they are used.
 * Sector addresses count 16-bit words, spare area included.
 */
#include "MTI_29F2G16ABAEA_TSOP48.h"

#include "LM_Phapi.h"
#include "lm_alg.h"
#include "stdnand.h"

namespace {
constexpr uint32_t kBlockWords = 64 * 1056;  // 0x10800
// The OTP pages follow the last block: 2048 * 0x10800 = 0x08400000.
constexpr uint32_t kOtpBase = 2048 * kBlockWords;
constexpr uint32_t kOtpPages = 30;
constexpr uint32_t kPageWords = 1056;  // 0x420
}  // namespace

DEVPARMS _parms = {
    /*host_info1*/ 1,
    /*dev_code*/ 2068,
    /*host_info2*/ 0x6400,
    /*manuf_id*/ 0x2C,
    /*device_id*/ 0xCA,
    /*data_width*/ 16,
    /*pad0*/ 0,
    /*dev_size_words*/ kOtpBase + kOtpPages* kPageWords,
    /*num_sectors*/ 2048 + kOtpPages,
    /*num_pins*/ 48,
    /*supply1*/ 330,
    /*supply2*/ 800,
    /*supply3*/ 300,
    /*host_info3*/ 0,
    /*erase_timeout*/ 30000,
    /*prog_timeout*/ 750,
    /*host_info4*/ 3,
    /*bb_mark_cfg*/ 0x8000,
    /*nand_flags*/ 1,
    /*nand_options*/ 0,
    /*alg_flags*/ 0,
    /*host_info5*/ {},
};
// 0x08400000 for the blocks plus 0x7BC0 for the 30 further pages. The sum uses literals, so a
// change of the constants above has to be repeated here.
static_assert(2048 * 0x10800 + 30 * 0x420 == 0x08407BC0);

namespace {
constexpr DEVPINS P(uint32_t name, uint32_t mode) { return DEVPINS{name, mode}; }
}  // namespace

// In package order, so pin n is entry n - 1. The control pins named in alg_params must agree with
// these entries, as PIN_CE does with pin 9.
DEVPINS _pins[48] = {
    P(31, 0),       P(31, 0),  P(31, 0),  P(31, 0),  P(31, 0), P(31, 0),  // 1-6
    P(15, 1),                                                             // 7
    P(PIN_OE, 4),                                                         // 8
    P(PIN_CE, 1),                                                         // 9
    P(226, 1),                                                            // 10
    P(31, 0),                                                             // 11
    P(PIN_VCC, 10),                                                       // 12
    P(PIN_GND, 11),                                                       // 13
    P(31, 0),       P(31, 0),                                             // 14-15
    P(PIN_A29, 1),                                                        // 16 command latch
    P(PIN_A28, 1),                                                        // 17 address latch
    P(PIN_WE, 4),                                                         // 18
    P(PIN_WP, 1),                                                         // 19
    P(31, 0),       P(31, 0),  P(31, 0),  P(31, 0),  P(31, 0), P(31, 0),  // 20-25
    P(96, 4),       P(97, 4),  P(98, 4),  P(32, 4),                       // 26-29
    P(33, 4),       P(34, 4),  P(35, 4),  P(99, 4),                       // 30-33
    P(31, 0),       P(31, 0),                                             // 34-35
    P(PIN_GND, 11),                                                       // 36
    P(PIN_VCC, 10),                                                       // 37
    P(31, 0),       P(31, 0),                                             // 38-39
    P(100, 4),      P(36, 4),  P(37, 4),  P(38, 4),                       // 40-43
    P(39, 4),       P(101, 4), P(102, 4), P(103, 4),                      // 44-47
    P(31, 0),                                                             // 48
};

DEVSECTORS _sects[2078];

namespace {
struct SectorTable {
    SectorTable() {
        for (uint32_t b = 0; b < 2048; ++b)
            _sects[b] = {b * kBlockWords, b * kBlockWords + kBlockWords - 1};
        // End addresses are inclusive: block 1 runs from 0x10800 to 0x20FFF. Each OTP page is a
        // sector of its own, the first from 0x08400000 to 0x0840041F, which makes 2048 + 30 = 2078
        // entries.
        for (uint32_t k = 0; k < kOtpPages; ++k)
            _sects[2048 + k] = {kOtpBase + k * kPageWords,
                                kOtpBase + k * kPageWords + kPageWords - 1};
    }
} s_sector_table;

}  // namespace

// Must agree with the constants above: 1024 + 32 words make the 1056 of kPageWords, and 64 such
// pages make a block.
StdNandParamsPins alg_params = {
    /*dev_blocks*/ 2048,
    /*image_blocks*/ 2048,
    /*pages_per_blk*/ 64,
    /*blk_bad_max*/ 40,
    /*page_size*/ 1024,
    /*spare_size*/ 32,
    /*ale_style*/ 3,
    /*read_timeout*/ 30,
    /*reset_timeout*/ 500,
    /*pin_we*/ PIN_WE,
    /*pin_oe*/ PIN_OE,
    /*pin_ale*/ PIN_A28,
    /*pin_cle*/ PIN_A29,
    /*pin_ce*/ PIN_CE,
    /*pin_se*/ PIN_NONE,
    /*scheme_param_name*/ nullptr,
    /*block_offset*/ 0,
    /*unused_flag*/ 0,
    /*sm_wait_states*/ 0,
};

KXAlgorithm* AlgoCreate() {
    StdNand* alg = StdNand::CreateObj(&_parms, _pins, _sects, &alg_params, 0, 0, 0, 0, 0, false);
    if (!alg) return nullptr;
    return static_cast<KXAlgorithm*>(alg);
}
