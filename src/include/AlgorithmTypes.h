// Codes, enumerations and device-description records exchanged with the host.
#pragma once
#include <cstddef>
#include <cstdint>

#include "byteorder.h"

enum ALG_RESULT_E : uint32_t {
    RESULT_OK = 0,
    RESULT_ABORTED = 1,
    RESULT_ERROR = 2,
    RESULT_BLANK_FAIL = 3,
    RESULT_PROGRAM_FAIL = 6,
    RESULT_ERASE_FAIL = 10,
    RESULT_VERIFY_FAIL = 11,
    RESULT_READ_FAIL = 12,
};

// Error codes handed to the host's ExceptionThrow.
enum : uint32_t {
    ERR_NO_MEMORY = 31,
    ERR_ASSERT = 32,
    ERR_NOT_SUPPORTED = 33,
    ERR_BOARD_TYPE = 37,
    ERR_ARG_RANGE = 39,
    ERR_ADDR_RANGE = 40,
    ERR_IMAGE_SIZE = 41,
    ERR_WORKSPACE = 545,
    ERR_ALG_INTERNAL = 552,
    ERR_ALG_GENERAL = 553,
};

class AlgorithmTypes {
public:
    enum DEV_OP_E : uint32_t {
        ID_CHECK = 0,
        BLANK_CHECK = 1,
        ERASE = 2,
        PROGRAM = 3,
        VERIFY = 5,
        READ = 6,
        BB_CHECK = 7,
    };
    enum ALGO_TYPE_E : uint32_t {
        ALGO_TYPE_BASIC = 1,
        ALGO_TYPE_FLASH = 2,
        ALGO_TYPE_FLASH64 = 5,
    };
    enum ALG_SUPPORT_QUERY_E : uint32_t {
        ALG_SUPPORT_IMAGE_PAGING = 0,
    };
    enum OSC_FREQ_E : uint8_t {};
};

// Bit 31 of a stored algorithm type word: the object lives in the aligned pool.
constexpr uint32_t ALGO_TYPE_IN_POOL = 0x80000000u;

enum SECTOR_LIST_E : uint32_t {
    SECTOR_LIST_ERASE = 0,
    SECTOR_LIST_PROGRAM = 1,
};

enum HOST_OP_E : uint32_t {
    HOST_OP_PROGRAM = 3,
    HOST_OP_PROGRAM_VERIFY = 10,
    HOST_OP_READ_VERIFY = 13,
};

enum DUT_STATE_E : uint32_t {
    DUT_ENABLED = 1,
    DUT_DISABLED = 4,
};

enum HW_ADDR_E : uint32_t {
    HW_DUT_ADDR1 = 0,
    HW_DUT_ADDR2 = 1,
    HW_DUT_ADDR3 = 2,
    HW_DUT_ADDR4 = 3,
    HW_NAND_CTRL = 4,
    HW_SKT_MODE = 5,
    HW_DUT_CTRL = 6,
    HW_DUT_ADDR_EN = 7,
    HW_PIN_CTRL = 8,
    HW_PIN_CTRL2 = 9,
    HW_FPGA_VERSION = 12,
    HW_DUT_READBACK1 = 13,
    HW_DUT_READBACK2 = 14,
    HW_DUT_READBACK3 = 15,
    HW_DUT_READBACK4 = 16,
    HW_OSC_FREQ = 21,
    HW_BUS_MODE = 26,
};

enum PIN_NAME_E : uint32_t {
    PIN_NONE = 0,
    PIN_VCC = 1,
    PIN_GND = 3,
    PIN_CE = 8,
    PIN_OE = 9,
    PIN_WE = 10,
    PIN_WP = 12,
    PIN_UNUSED = 31,
    PIN_A0 = 0xA0,
    PIN_A9 = 0xA9,
    PIN_A19 = 0xB3,
    PIN_A26 = 0xBA,
    PIN_A27 = 0xBB,
    PIN_A28 = 0xBC,
    PIN_A29 = 0xBD,
    PIN_A30 = 0xBE,
    PIN_A31 = 0xBF,
};

enum PIN_LEVEL_E : uint32_t {
    PIN_LOW = 0,
    PIN_HIGH = 1,
};

enum PIN_MODE_E : uint32_t {
    PIN_MODE_NONE = 0,
    PIN_MODE_LEVEL = 1,
    PIN_MODE_BUS = 4,
    PIN_MODE_SUPPLY = 10,
    PIN_MODE_GROUND = 11,
};

enum PROG_API_TYPE_E : uint32_t {
    PROG_API_BASIC = 1,
    PROG_API_FLASH = 2,
};

// Device parameter record, 84 bytes, big-endian, read by the host as bytes.
struct DEVPARMS {
    be32_t host_info1;
    be32_t dev_code;
    be16_t host_info2;
    be16_t manuf_id;
    be16_t device_id;
    uint8_t data_width;
    uint8_t pad0;
    be32_t dev_size_words;
    be32_t num_sectors;
    be16_t num_pins;
    be16_t supply1;
    be16_t supply2;
    be16_t supply3;
    be32_t host_info3;
    be32_t erase_timeout;
    be32_t prog_timeout;
    be32_t host_info4;
    be32_t bb_mark_cfg;
    be32_t nand_flags;
    be32_t nand_options;
    be32_t alg_flags;
    be32_t host_info5[5];
};
static_assert(sizeof(DEVPARMS) == 84);
static_assert(offsetof(DEVPARMS, data_width) == 0x0E);
static_assert(offsetof(DEVPARMS, dev_size_words) == 0x10);
static_assert(offsetof(DEVPARMS, host_info3) == 0x20);
static_assert(offsetof(DEVPARMS, bb_mark_cfg) == 0x30);
static_assert(offsetof(DEVPARMS, host_info5) == 0x40);

constexpr uint32_t BB_MARK_OFFSET_GIVEN = 0x8000;

// One pin of the package: 8 bytes, big-endian.
struct DEVPINS {
    be32_t pin_name;
    be32_t pin_mode;
};
static_assert(sizeof(DEVPINS) == 8);

// One sector (erase block or OTP page): first and last bus-word address, inclusive.
struct DEVSECTORS {
    be32_t first_addr;
    be32_t last_addr;
};
static_assert(sizeof(DEVSECTORS) == 8);

// Sector groups of the 64-bit description; a size of 0 ends the table.
struct DEVSECTORGROUPS {
    be32_t start_hi;
    be32_t start_lo;
    be32_t sector_size;
    be32_t sector_count;
};
static_assert(sizeof(DEVSECTORGROUPS) == 16);

struct DEVPARMS_64 {
    be32_t reserved[4];
};

// The block range and image window of one program, verify or read request.
struct ImagePageInfo {
    uint8_t* buf_start;
    uint8_t* buf_last;  // inclusive
    uint32_t buf_image_offset;
    uint32_t first_block;
    uint32_t num_blocks;
};
