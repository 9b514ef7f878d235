#include "support/registry_jobs.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "schemes/filesystem/mtk_reader.h"
#include "support/engine_ops.h"

namespace test {

namespace {

using Features = std::map<std::string, uint32_t>;
using Image = std::vector<uint8_t>;

constexpr uint32_t kUnused = 0xFFFFFFFF;
// Main-area bytes of a block: the unit of the byte-sized partition features.
constexpr uint32_t kMainBlockBytes = kPages * 2048;

// Partitions given in blocks: Start, End (inclusive) and Length.
struct Part {
    uint32_t start, end, length;
};

// The three features of `count` partitions named by fmt ("QMP Partition
// %d"), numbered from `first`; the partitions not given are unused.
Features Partitions(const char* fmt, uint32_t count, uint32_t first, std::vector<Part> parts) {
    parts.resize(count, {kUnused, kUnused, kUnused});
    Features f;
    for (uint32_t i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, fmt, unsigned(i + first));
        const std::string p = name;
        f[p + " Start"] = parts[i].start;
        f[p + " End"] = parts[i].end;
        f[p + " Length"] = parts[i].length;
    }
    return f;
}

Features Qmp(std::vector<Part> parts) { return Partitions("QMP Partition %u", 16, 1, parts); }

Features With(Features f, const Features& more) {
    for (const auto& [name, value] : more) f[name] = value;
    return f;
}

// The reserved-area features of the GBBM schemes: the user area from block
// 0, its unlocked part from block 4, the reserve in the top 48 blocks.
Features Gbbm() {
    return {{"UBA area: Start block", 0},    {"Unlocked area: Start block", 4},
            {"RBA area: Start block", 2000}, {"RBA area: Number of blocks", 48},
            {"OS: Start block", 0},          {"OS: Number of blocks", 0}};
}

// The GBBM 2.2 schemes: the reserved area, one partition of 8 blocks from
// block 0, and the EPIA page's numbers.
Features Gbbm22() {
    return With(Gbbm(), {{"NumOfPartEntry", 1},
                         {"Partition 1 ID", 0x10},
                         {"Partition 1 Attribute", 0},
                         {"Partition 1 Start", 0},
                         {"Partition 1 Length", 8},
                         {"EPIAID", 0x1234},
                         {"EPIASize", 0x20000}});
}

// The partition features of the FDM 4.5 scheme, numbered from 1: Start,
// Size, CodeFlag, MRFlag and Max blocks.
struct Mtk45Part {
    uint32_t start, size, code_flag, mrflag, max_blocks;
};
Features Mtk45(std::vector<Mtk45Part> parts) {
    parts.resize(16, {kUnused, 0, 1, 0, 0});
    Features f;
    for (uint32_t i = 0; i < 16; ++i) {
        const std::string p = "MTK Partition " + std::to_string(i + 1) + " ";
        f[p + "Start"] = parts[i].start;
        f[p + "Size"] = parts[i].size;
        f[p + "CodeFlag"] = parts[i].code_flag;
        f[p + "MRFlag"] = parts[i].mrflag;
        f[p + "Max blocks"] = parts[i].max_blocks;
    }
    return f;
}

// Spare words 0 and 2 erased on every page: for the schemes whose tables
// test both, and for those that program an image page into another page
// (the mark pages of a block then come from the image's other pages).
void EraseWords0And2Everywhere(Image& img) {
    std::vector<uint32_t> all(kPages);
    for (uint32_t p = 0; p < kPages; ++p) all[p] = p;
    EraseSpareWords(img, all, {0, 2});
}

// The image carried on to `blocks` blocks with erased ones: the blocks a
// scheme reads from the image (templates, tables) beyond those the job
// programs.
std::function<void(Image&)> ErasedTo(uint32_t blocks) {
    return [blocks](Image& img) { img.resize(size_t(blocks) * kBlockBytes, 0xFF); };
}

// The table template of the i.MX table scheme: page 0 of the image's last
// block begins with the table's pattern.
void ImxTableTemplate(Image& img) {
    img.resize(size_t(2048) * kBlockBytes, 0xFF);
    const uint8_t pattern[] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
    std::copy(pattern, pattern + sizeof pattern, &img[size_t(2047) * kBlockBytes]);
}

std::function<void(Image&)> EraseWords(std::vector<uint32_t> words) {
    return [words](Image& img) { EraseSpareWords(img, {0, 1}, words); };
}

// The boot header the i.MX31 copy scheme reads from the first pages of the
// image's fourth-last block: its signature and sixteen records that name
// no block of their own (tag 255).
void Mx31BootHeader(Image& img) {
    img.resize(size_t(2048) * kBlockBytes, 0xFF);
    uint8_t* w = &img[size_t(2044) * kBlockBytes];
    const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, w);
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t at = 72 + 48 * n + 28;
        if (at >= 512) at += 16;
        w[at] = 255, w[at + 1] = w[at + 2] = w[at + 3] = 0;
    }
}

}  // namespace

FactoryBadSet FactoryBadFrom(uint32_t low, bool top) {
    FactoryBadSet b;
    b.page0[0] = {low};
    b.page1[0] = {low + 3};
    b.page0[1] = {low + 1, low + 2};
    if (top) b.page1[2] = {2046};
    b.page1[3] = {low, low + 4};
    return b;
}

const FactoryBadSet& DefaultFactoryBad() {
    static const FactoryBadSet s = FactoryBadFrom(2);
    return s;
}

std::map<uint32_t, uint8_t> FactoryBadSet::Masks() const {
    std::map<uint32_t, uint8_t> m;
    for (int n = 0; n < 4; ++n) {
        for (uint32_t b : page0[n]) m[b] = uint8_t(m[b] | 1u << n);
        for (uint32_t b : page1[n]) m[b] = uint8_t(m[b] | 1u << n);
    }
    return m;
}

void FactoryBadSet::MarkOn(EngineRig& rig) const {
    for (int n = 0; n < 4; ++n) {
        for (uint32_t b : page0[n]) rig.board->device(n).MarkFactoryBad(b, 0);
        for (uint32_t b : page1[n]) rig.board->device(n).MarkFactoryBad(b, 1);
    }
}

void EraseSpareWords(std::vector<uint8_t>& img, const std::vector<uint32_t>& pages,
                     const std::vector<uint32_t>& words) {
    for (size_t blk = 0; blk < img.size() / kBlockBytes; ++blk)
        for (uint32_t p : pages)
            for (uint32_t w : words) {
                const size_t at = blk * kBlockBytes + p * kPageBytes + 2048 + 2 * w;
                img[at] = img[at + 1] = 0xFF;
            }
}

const std::vector<RegistrySchemeJob>& RegistrySchemeJobs() {
    static const std::vector<RegistrySchemeJob> jobs = {
        // No bad-block handling: the job erases and programs the bad blocks too.
        {.id = 0x00, .name = "None", .avoids_bad_blocks = false},
        {.id = 0x01, .name = "Skip Bad Blocks"},
        {.id = 0x35, .name = "Fennimar Mode4 style"},
        {.id = 0x48, .name = "Fennimar Mode5 style"},
        {.id = 0x0B, .name = "File System style"},
        {.id = 0x21, .name = "Samsung GBBM2", .features = Gbbm()},
        {.id = 0x1C,
         .name = "Samsung GBBM2_UPCB",
         .features = With(Gbbm(), {{"LPCB location in image file", 1}})},
        {.id = 0x27, .name = "Skip Tessel"},
        // The layout reads image blocks up to 1389 at Initialize and takes
        // every word of some of them for an address: erased ones hold none.
        {.id = 0x33,
         .name = "Quillarno2",
         .features = {{"BB: max allowed", 40}},
         .prepare_image = ErasedTo(1390)},
        {.id = 0x3C,
         .name = "Skip with Specail Bad Block Mark",
         .features = {{"Bad Block Marker Offset", 0}},
         .prepare_image = EraseWords({0, 5})},
        // The BBFI block is logical block blocks - max allowed - 1, which
        // the job must reach; each device page holds the image's next page,
        // so every image page keeps the mark words erased.
        {.id = 0x10,
         .name = "Samsung Windows CE style",
         .features = {{"BB: max allowed", 2032}},
         .image_blocks = 16,
         .prepare_image = EraseWords0And2Everywhere},
        {.id = 0x15, .name = "1000 Logical Block Skip"},
        {.id = 0x36, .name = "1000 Logical Block Skip 2.0"},
        // As 0x33, with four language groups up to block 1719.
        {.id = 0x41,
         .name = "Quillarno2",
         .features = {{"BB: max allowed", 40}, {"Quillarno2 - language cnt", 4}},
         .prepare_image = ErasedTo(1720)},
        {.id = 0x42,
         .name = "Skip with Partition style",
         .features = {{"SMP Partition Number", 1},
                      {"SMP Partition 1 Start", 0},
                      {"SMP Partition 1 End", 64 * kPages - 1},
                      {"SMP Partition 1 Length", 8 * kPages}}},
        {.id = 0x06, .name = "Qualcomm MSM6100 style"},
        {.id = 0x1A, .name = "Qualcomm Multiple Partition style", .features = Qmp({{0, 63, 8}})},
        {.id = 0x09, .name = "Qualcomm MSM6100 EFS style"},
        // Made for 64 spare words per page.
        {.id = 0x58,
         .name = "Skip_Marrowby",
         .refusal = "Only Large page devices supportted by this BBM now"},
        // Made for 8-bit devices.
        {.id = 0x54,
         .name = "Skip with JVH",
         .refusal = "device data width specified niether 16 nor 8!?"},
        {.id = 0x5D,
         .name = "Tessel MultiPartition",
         .features = {{"XKJ: BootCode Parition MaxBB", 3},
                      {"XKJ: Tokens Parition MaxBB", 3},
                      {"XKJ: Tokens Parition Physical Block starts", 10},
                      {"XKJ: OS Image Parition Physical Block starts", 20}},
         .image_blocks = 24},
        {.id = 0x5E,
         .name = "Skip with Required Good Blocks",
         .refusal = "Only Large page devices supportted by this BBM now"},
        {.id = 0x74, .name = "Generic Multiple Partition", .features = Qmp({{0, 63, 8}})},
        {.id = 0x72, .name = "X-Loader Skip", .features = Qmp({{0, 63, 8}})},
        {.id = 0x73,
         .name = "Qualcomm Multiple Partition v2.1",
         .features = With(Partitions("QMP Partition %u", 1, 0, {{0, 63, 8}}),
                          {{"QMP Max Partitions", 1}, {"QMP Data Offset", 0}})},
        {.id = 0x62, .name = "Skip Bad Blocks for MLC"},
        {.id = 0x5F,
         .name = "GBBM v2.2 for QTV Image Format",
         .features = Gbbm22(),
         .text_features = {{"EPIAInf1", "QTV image"}, {"EPIAInf2", "registry job"}}},
        {.id = 0x6B,
         .name = "Skip Bad Blocks within PrivateArea",
         .refusal = "Only Large page devices supportted by this BBM now"},
        {.id = 0x6C,
         .name = "Monahans BBM",
         .features = {{"MON: Number of Reserved blocks", 16},
                      {"Spare area", 1},
                      {"BB: max allowed", 16}}},
        {.id = 0x70,
         .name = "QELM GBBM v2.2",
         .features = Gbbm22(),
         .text_features = {{"EPIAInf1", "QELM image"}, {"EPIAInf2", "registry job"}}},
        {.id = 0x78,
         .name = "Skip with Partition style",
         .features = {{"SMP Partition Number", 2},
                      {"SMP Partition 1 Start", 0},
                      {"SMP Partition 1 End", 4 * kPages - 1},
                      {"SMP Partition 1 Length", kPages},
                      {"SMP Partition 2 Start", 4 * kPages},
                      {"SMP Partition 2 End", 64 * kPages - 1},
                      {"SMP Partition 2 Length", 8 * kPages}},
         .image_blocks = 12},
        {.id = 0x6F,
         .name = "Samsung PocketMory Filesystem",
         .features = {{"PocketMory 1 Start", 1},    {"PocketMory 1 End", 9},
                      {"PocketMory 1 Length", 5},   {"PocketMory 1 Option", 0},
                      {"PocketMory 2 Start", 10},   {"PocketMory 2 End", 19},
                      {"PocketMory 2 Length", 5},   {"PocketMory 2 Option", 0},
                      {"PocketMory 3 Start", 20},   {"PocketMory 3 End", 99},
                      {"PocketMory 3 Length", 50},  {"PocketMory 3 Option", 0},
                      {"PocketMory 4 Start", 100},  {"PocketMory 4 End", 999},
                      {"PocketMory 4 Length", 800}, {"PocketMory 4 Option", 0},
                      {"PocketMory 5 Start", 1000}, {"PocketMory 5 End", 1007},
                      {"PocketMory 5 Length", 4},   {"PocketMory 5 Option", 0},
                      {"PocketMory 6 Start", 1008}, {"PocketMory 6 End", 1049},
                      {"PocketMory 6 Length", 30},  {"PocketMory 6 Option", 0},
                      {"PocketMory 7 Start", 1050}, {"PocketMory 7 End", 2047},
                      {"PocketMory 7 Length", 900}, {"PocketMory 7 Option", 0}}},
        {.id = 0x4C, .name = "Datalight FlashFX Pro 3.0", .prepare_image = EraseWords({0, 2})},
        {.id = 0x69,
         .name = "Marvell File System",
         .features = Qmp({{0, 63, 8}}),
         .prepare_image = EraseWords({0, 5})},
        {.id = 0x63,
         .name = "MTK File Trans format",
         .features = mtktest::PartitionFeatures({{0, 4, 1, 0}, {4, 4, 1, 0}, {kUnused, 0, 0, 0}})},
        // No geometry row for this device.
        {.id = 0x7F,
         .name = "QIR No Map style",
         .refusal = "Device with these parameters is not found in table",
         .refusal_code = 40},
        {.id = 0x81,
         .name = "NFC MPF",
         .features = Qmp({{0, 63, 8}}),
         .prepare_image = EraseWords({0, 5}),
         .zero_fills_bad_blocks = true},
        // The boot header comes from the image's block 2044.
        {.id = 0x86, .name = "Skip_MX31", .prepare_image = Mx31BootHeader},
        {.id = 0x17, .name = "Orvane Navigation Skip"},
        {.id = 0x38, .name = "Qualcomm MSM6280 EFS style"},
        {.id = 0x8A, .name = "Skip bad blocks MLC2"},
        {.id = 0xB0, .name = "Skip bad blocks MLC4"},
        {.id = 0xBA, .name = "Skip bad blocks MLC5"},
        {.id = 0x8C, .name = "BBM_ReadBack"},
        {.id = 0x8D,
         .name = "TI X-Loader and FFX3.0",
         .features = {{"TI Parition: 1st Image Start Block", 0},
                      {"TI Partition: 1st Image Code Size (blocks)", 4},
                      {"TI Partition: 2nd Image Start Block", 8},
                      {"TI Partition: 2nd Image Code Size (blocks)", 4},
                      {"TI Partition: FS Image Start Block", 16}},
         .image_blocks = 20},
        {.id = 0x8E, .name = "FlashFX Pro 3.0 with MarvelECC", .prepare_image = EraseWords({0, 2})},
        {.id = 0x95,
         .name = "Skip with Partition style",
         .features = {{"SMP Partition Number", 1},
                      {"SMP Partition 1 Start", 0},
                      {"SMP Partition 1 End", 64 * kPages - 1},
                      {"SMP Partition 1 Length", 8 * kPages}}},
        // Made for 8-bit devices.
        {.id = 0x96,
         .name = "Tarvinel Navigation large blocks",
         .refusal = "device data width is not 8 bits, not supported by this BBM"},
        {.id = 0x2B, .name = "Qualcomm MSM EFS Skip"},
        {.id = 0x98,
         .name = "BBM ICERA",
         .features = {{"BB: max allowed", 8},
                      {"ICERA: Header Copies", 4},
                      {"ICERA: Boot Code Blocks", 1},
                      {"ICERA: Boot Code Copies", 4},
                      {"ICERA: Filesystem Start Block", 16}},
         .image_blocks = 24,
         // The header copies and the boot code take no bad block here: the
         // bad blocks lie in the file system.
         .bad = FactoryBadFrom(17)},
        {.id = 0x88,
         .name = "Infinion Multiple Partitions style",
         .features = Partitions("IMP Partition %u", 16, 1, {{0, 63, 8}}),
         .prepare_image = EraseWords({0, 26, 27})},
        {.id = 0x99, .name = "Multiple Parition Skip for MLC", .features = Qmp({{0, 63, 8}})},
        {.id = 0x8B, .name = "Skip bad blocks MLC3"},
        {.id = 0x9C, .name = "Mixed style Multiple Partition"},
        {.id = 0x9D,
         .name = "MTK NAND FDM 4.5",
         .features =
             With(Mtk45({{0, 4, 1, 0, 0}, {4, 4, 1, 0, 0}}), {{"Version", 1}, {"Feature set", 1}})},
        // A data partition and the table partition; the scheme fills its
        // bad blocks with zeros.
        {.id = 0xA0,
         .name = "Multi-Partition w NFC an BBT",
         .features = Qmp({{0, 15, 8}, {16, 23, 4}}),
         .image_blocks = 20,
         .prepare_image = EraseWords({0, 5}),
         .zero_fills_bad_blocks = true},
        {.id = 0x4D, .name = "Samsung GBBM2.2 For PIA File", .features = Gbbm()},
        {.id = 0xA6, .name = "Skip HCC EFFS"},
        // One partition, the table's at the device's top; the table
        // template is page 0 of the image's last block.
        {.id = 0xAD,
         .name = "Generic MPF NFC_IMX_ECC & BBT",
         .features = Qmp({{0, 2047, 8}}),
         .prepare_image = ImxTableTemplate},
        // The table blocks are the five logical blocks below blocks - max
        // allowed, which the job must reach; page 0 of each carries 0x00 in
        // spare byte 1, which the mark features keep from reading as a mark
        // (only the high byte of word 0 is tested).
        {.id = 0xAE,
         .name = "Brevant NAND",
         .features = {{"BB: max allowed", 2032},
                      {"Special BB Mark Valid", 1},
                      {"Bad Block Marker Offset", 0},
                      {"Bad Block Mark Masks", 2}},
         .image_blocks = 16},
        {.id = 0x92, .name = "VYR File System for QX9WNL", .prepare_image = EraseWords({0, 1, 5})},
        {.id = 0xB5, .name = "Skip with Atmel BBM Largepage"},
        {.id = 0x56, .name = "BroadCom XOR Remapping", .features = Qmp({{0, 63, 8}})},
        // Made for 4096 + 224-byte pages: error 40 without a text.
        {.id = 0xB1, .name = "Skip_MX51", .refusal = "", .refusal_code = 40},
        {.id = 0xC5,
         .name = "Skip_iMX51_2Kpage",
         .features = {{"SMP Partition Number", 1},
                      {"SMP Partition 1 Start", 0},
                      {"SMP Partition 1 End", 64 * kMainBlockBytes - 1},
                      {"SMP Partition 1 Length", 8 * kMainBlockBytes}}},
        {.id = 0xB8,
         .name = "Multiple Partition Uboot",
         .features = Qmp({{0, 63, 8}}),
         // The last four blocks hold the flash tables and must be good.
         .bad = FactoryBadFrom(2, false)},
        {.id = 0xB7,
         .name = "Skip in Partitions with Table",
         .features = {{"SPWT:Table Partition Start Block", 0},
                      {"SPWT:Table Partition Block Number", 1900},
                      {"SPWT:Data Partition Start Block", 8},
                      {"SPWT:Free Block Numer", 40}}},
        {.id = 0xBE, .name = "Pellory Multiple Partition style", .features = Qmp({{0, 63, 8}})},
        {.id = 0xC0, .name = "Skip With Monahans ECC"},
        {.id = 0xC9,
         .name = "Monahans with AtmelECC",
         .features = {{"MON: Number of Reserved blocks", 16},
                      {"Spare area", 1},
                      {"BB: max allowed", 16}}},
        {.id = 0xCE, .name = "Datalight FlashFX Pro 3.3", .features = {{"Serial Number", 0x1234}}},
        {.id = 0xCB,
         .name = "Mixed style Multiple Partition",
         .features = {{"Fenlowe FileSystem Partition Length", 8}},
         .image_blocks = 12},
        {.id = 0xD0, .name = "FlashFX Pro 3.3 with BCM5892"},
        {.id = 0xD1, .name = "Block 0 Only"},
        {.id = 0xAC,
         .name = "XSR with ADI solution",
         .features = {{"RBA area: Start block", 2000},
                      {"RBA area: Number of blocks", 48},
                      {"Unlocked area: Start block", 12},
                      {"BootCode SizeBlock", 3},
                      {"Partition Table Format start size", 0},
                      {"Partition 1 ID", 0x10},
                      {"Partition 1 Attribute", 0},
                      {"Partition 1 Start", 8},
                      {"Partition 1 Length", 4}},
         .image_blocks = 12},
        {.id = 0xB2,
         .name = "MTK YXQ/JX4/PD7 Style",
         .features = {{"Feature set", 3},
                      {"FMD Version", 0x400},
                      {"ECC Version", 1},
                      {"Max Partitions", 2},
                      {"FielSystem Start Block", kUnused},
                      {"MTK Partition 0 Start", 0},
                      {"MTK Partition 0 Size", 4},
                      {"MTK Partition 0 Attribute", 0},
                      {"MTK Partition 0 Max Blks", 0},
                      {"MTK Partition 1 Start", 4},
                      {"MTK Partition 1 Size", 4},
                      {"MTK Partition 1 Attribute", 0},
                      {"MTK Partition 1 Max Blks", 0}}},
        // The image spans the device (its tables are its last two blocks).
        {.id = 0x94,
         .name = "KVQ NAND Training",
         .features = {{"Bad Block Table Size", 16}, {"Bit Mask Table Size", 256}},
         .prepare_image = ErasedTo(2048)},
        {.id = 0xD2, .name = "Datalight FlashFX Pro 4.1", .prepare_image = EraseWords({0, 2})},
        {.id = 0xD4, .name = "FlashFX Pro 4.1 with OMAP", .prepare_image = EraseWords({0, 2})},
        {.id = 0xD5, .name = "MTK_MTD_MP"},
        // The map blocks lie below the reserve at the device's top, which
        // the image must reach with erased blocks.
        {.id = 0xD6, .name = "MTK_MTD_MP", .prepare_image = ErasedTo(2048)},
        {.id = 0xD7,
         .name = "Skip with Partition V21 style",
         .features = {{"SMP Partition Number", 1},
                      {"SMP Partition 1 Start", 0},
                      {"SMP Partition 1 End", 64 * kPages - 1},
                      {"SMP Partition 1 Length", 8 * kPages}}},
        {.id = 0xD9, .name = "Qualcomm Multiple Partition style", .features = Qmp({{0, 63, 8}})},
        {.id = 0xA9,
         .name = "QIR No Map Config style",
         .refusal = "Device with these parameters is not found in table",
         .refusal_code = 40},
        // One partition, the table's at the device's top.
        {.id = 0xDC,
         .name = "Generic MPF NFC_IMX35_ECC & BBT",
         .features = Qmp({{0, 2047, 8}}),
         .prepare_image = ErasedTo(2048)},
        {.id = 0xDB, .name = "QMP with Special BB Mark", .features = Qmp({{0, 63, 8}})},
        {.id = 0xB6,
         .name = "Haldorix Z710 0.4",
         .features = With(Partitions("QMP Partition %u", 1, 0, {{0, 63, 8}}),
                          {{"QMP Max Partitions", 1}, {"QMP Data Offset", 0}})},
        // Sector 0 of block 0's page 0 carries 0x00 in spare byte 0 (the
        // table's code), so the job leaves the image's mark check out and
        // powers up with the table read back, as its target does.
        {.id = 0xDE,
         .name = "Vandrel RBA style",
         .features = {{"BB: max allowed", 24},
                      {"Check BB Marker In DataFile", 0},
                      {"bad block detection", 2},
                      {"Vdr: Manufactory ID", 0x2C},
                      {"Vdr: Device ID", 0xCA},
                      {"Vdr: Number of Reserved blocks", 24}}},
        {.id = 0xDD, .name = "Pellory Multiple Partition V2 style", .features = Qmp({{0, 63, 8}})},
        {.id = 0xE1,
         .name = "Boot Rom",
         .features = {{"RBA area: Start block", 2000}, {"RBA area: Number of blocks", 48}}},
        // Made for 2048-word pages.
        {.id = 0xE3, .name = "Skip_WQ_BBT", .refusal = "Not supported NAND GEOMETRY "},
        {.id = 0xE6,
         .name = "Monahans with InternalECC",
         .features = {{"MON: Number of Reserved blocks", 16},
                      {"Spare area", 1},
                      {"BB: max allowed", 16}}},
    };
    return jobs;
}

EngineOptions RegistryJobOptions(const RegistrySchemeJob& job) {
    EngineOptions o;
    o.features = job.features;
    o.features["Bad block handling type"] = job.id;
    return o;
}

void SetTextFeatures(EngineRig& rig, const RegistrySchemeJob& job) {
    for (const auto& [name, text] : job.text_features) rig.host.SetStringFeature(name, text);
}

std::vector<uint8_t> RegistryJobImage(const RegistrySchemeJob& job, uint32_t seed) {
    std::vector<uint8_t> img = JobImage(job.image_blocks, seed);
    if (job.prepare_image) job.prepare_image(img);
    return img;
}

std::string RegistryCaseName(const ::testing::TestParamInfo<RegistrySchemeJob>& info) {
    char id[8];
    std::snprintf(id, sizeof id, "x%02X_", unsigned(info.param.id));
    std::string s = id;
    for (const char* c = info.param.name; *c; ++c)
        s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return s;
}

}  // namespace test
