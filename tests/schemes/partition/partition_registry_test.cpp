// The 29 partition schemes are registered, in the registry table's order,
// under their display names and file names.
#include <gtest/gtest.h>

#include <cstdint>

#include "BadBlockMgr.h"

namespace {

// One expected registration. The id tells the rows apart, since display names repeat: "Skip with
// Partition style" stands for 0x42, 0x78 and 0x95.
struct Entry {
    uint32_t id;
    const char* name;
    const char* file;
};

// In the registry table's order.
const Entry kPartitionSchemes[] = {
    {0x33, "Quillarno2", "..\\BBMgr_Quillarno2"},
    {0x41, "Quillarno2", "..\\BBMgr_Quillarno2_1_27"},
    {0x42, "Skip with Partition style", "..\\BBMgr_SkipMPF"},
    {0x1A, "Qualcomm Multiple Partition style", "..\\BBMgr_QualcommMPF"},
    {0x09, "Qualcomm MSM6100 EFS style", "..\\BBMgr_QualcommEFS"},
    {0x5D, "Tessel MultiPartition", "..\\BBMgr_TesselMP"},
    {0x74, "Generic Multiple Partition", "..\\BBMgr_GenericMPF"},
    {0x72, "X-Loader Skip", "..\\BBMgr_XLoader_Skip"},
    {0x73, "Qualcomm Multiple Partition v2.1", "..\\BBMgr_QualcommMPF_21"},
    {0x78, "Skip with Partition style", "..\\BBMgr_SkipMPF_OMAP"},
    {0x69, "Marvell File System", "..\\BBMgr_Marvell"},
    {0x81, "NFC MPF", "..\\BBMgr_NFC_ECC_Multiple_Parition"},
    {0x38, "Qualcomm MSM6280 EFS style", "..\\BBMgr_Qualcomm6280EFS"},
    {0x95, "Skip with Partition style", "..\\BBMgr_SkipMPF_No_OMAP"},
    {0x2B, "Qualcomm MSM EFS Skip", "..\\BBMgr_QualcommSkipEFS"},
    {0x88, "Infinion Multiple Partitions style", "..\\BBMgr_InfinionMPF"},
    {0x99, "Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC"},
    {0x9C, "Mixed style Multiple Partition", "..\\BBMgr_MixedStyleMPF"},
    {0x56, "BroadCom XOR Remapping", "..\\BBMgr_RQ751_Broadcom"},
    {0xB8, "Multiple Partition Uboot", "..\\BBMgr_MPF_Uboot"},
    {0xB7, "Skip in Partitions with Table", "..\\BBMgr_Skip_Partition_Table"},
    {0xBE, "Pellory Multiple Partition style", "..\\BBMgr_PelloryMPF"},
    {0xCB, "Mixed style Multiple Partition", "..\\BBMgr_FenloweSkipType"},
    {0xD5, "MTK_MTD_MP", "..\\BBMgr_MTK_MTD_MP"},
    {0xD7, "Skip with Partition V21 style", "..\\BBMgr_SkipMPF_V21"},
    {0xD9, "Qualcomm Multiple Partition style", "..\\BBMgr_Skip_MPF_OMAP"},
    {0xDB, "QMP with Special BB Mark", "..\\BBMgr_QMP_spBBM"},
    {0xB6, "Haldorix Z710 0.4", "..\\BBMgr_HX_Z710_04"},
    {0xDD, "Pellory Multiple Partition V2 style", "..\\BBMgr_PelloryMPF_V2"},
};

// The registry position of id, or -1.
int PositionOf(uint32_t id) {
    // Each query function is asked for its id, which comes back in the pointer variable itself, so
    // it is cast through uintptr_t and not dereferenced. Null entries and queries that return
    // false are passed over, and the first match wins.
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* v = nullptr;
        if (BadBlockMgr::BBQ_Ptrs[i] && BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_ID, &v) &&
            uint32_t(uintptr_t(v)) == id)
            return i;
    }
    return -1;
}

TEST(PartitionRegistry, AllTwentyNineStandInTheTablesOrder) {
    ASSERT_EQ(std::size(kPartitionSchemes), 29u);
    // Starting at -1 lets the first scheme stand at position 0. Positions have to rise strictly
    // but may leave room for schemes of other families: 4, 9, 10 passes and 4, 9, 9 does not.
    int last = -1;
    for (const Entry& e : kPartitionSchemes) {
        SCOPED_TRACE(e.file);
        const int at = PositionOf(e.id);
        // This has to be an ASSERT, since at is used as an index below and -1 would read in front
        // of the table.
        ASSERT_GE(at, 0) << "not registered";
        EXPECT_GT(at, last) << "out of the table's order";
        last = at;
        // For the name and the file the same variable receives a pointer to a C string, so the
        // texts are compared and not the addresses. Each query is asserted first, because a failed
        // one might leave v null or with the earlier string.
        void* v = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBQ_Ptrs[at](BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), e.name);
        ASSERT_TRUE(BadBlockMgr::BBQ_Ptrs[at](BadBlockMgr::BB_QUERY_FILE, &v));
        EXPECT_STREQ(static_cast<const char*>(v), e.file);
    }
}

}  // namespace
