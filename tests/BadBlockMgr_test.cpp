#include "BadBlockMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "LM_Phapi.h"
#include "ose/ose_sim.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "support/scheme_driver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

class MinimalScheme : public BadBlockMgr {
  public:
    MinimalScheme(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int n = 0; n < 4; ++n) phys[n] = logical;
    }
    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return m_image_blocks; }
    ~MinimalScheme() override { ose::dbgprintf("MinimalScheme: dtor\n"); }
};

class RefusingScheme : public MinimalScheme {
  public:
    RefusingScheme(BBMGR_CTOR_PARAMS) : MinimalScheme(BBMGR_CTOR_ARGS) {
        Throw(ERR_ALG_GENERAL, 12, "..\\RefusingScheme", "refused");
    }
};

class OwnPageScheme : public MinimalScheme {
  public:
    OwnPageScheme(BBMGR_CTOR_PARAMS) : MinimalScheme(BBMGR_CTOR_ARGS) {}
    void PageDataGet(uint32_t, uint32_t, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo&) override {
        mode = DATA_MODE_COMMON;
        for (int n = 0; n < 4; ++n) data[n] = m_own;
    }
    uint8_t m_own[4] = {};
};

template <class F>
sim::HostException Raised(F f) {
    try {
        f();
    } catch (const sim::HostException& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return sim::HostException(0, 0, "", "", false);
}

template <class T = MinimalScheme>
BadBlockMgr* Build(SchemeDriver& d, uint32_t offset = 0) {
    return BadBlockMgr::ConstructScheme<T>(&d.params(), offset);
}

// ---- construction, geometry, defaults -------------------------------------------

TEST(BadBlockMgr, GeometryInBusWordsAndBytes) {
    struct Case {
        const char* what;
        Geometry g;
        uint32_t main_b, spare_b, page_b, word;
    } cases[] = {
        {"this device", Geometry::ThisDevice(), 2048, 64, 2112, 2},
        {"x8 2K", Geometry::X8_2K(), 2048, 64, 2112, 1},
        {"x8 4K", Geometry::X8_4K(), 4096, 224, 4320, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(c.g);
        BadBlockMgr* s = Build(d);
        EXPECT_EQ(s->m_mainarea_sz_bytes, c.main_b);
        EXPECT_EQ(s->m_spare_sz_bytes, c.spare_b);
        EXPECT_EQ(s->m_page_sz_bytes, c.page_b);
        EXPECT_EQ(s->m_page_size_bytes, c.page_b);
        EXPECT_EQ(s->m_dev_word_size, c.word);
        EXPECT_EQ(s->m_page_sz, c.g.page_size + c.g.spare_size);
        EXPECT_EQ(s->m_mainarea_sz, c.g.page_size);
        EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), c.g.page_size);
        EXPECT_EQ(s->m_bb_initialized, 0);
        d.Use(s);
        EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), c.g.page_size + c.g.spare_size);
        EXPECT_EQ(s->NumWordsReadPerPageGet(3, 9), c.g.page_size + c.g.spare_size);
        EXPECT_EQ(s->m_bb_initialized, 1);
    }
}

TEST(BadBlockMgr, SchemeThatOverridesLittleGetsTheNeutralDefaults) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(2);
    BadBlockMgr* s = d.Use(Build(d, 7));
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 7u);
    EXPECT_EQ(d.mark_offset(), 7u);
    EXPECT_FALSE(s->HasSpecialBBmark());
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->GetNumBlocksPreProg(), 0);
    uint32_t phys[4] = {};
    EXPECT_EQ(s->GetPreProgBlock(0, phys), -1);
    int counts[4] = {};
    uint32_t* lists[4] = {};
    uint8_t page[4] = {};
    int pages = 0;
    EXPECT_EQ(s->GetBlocksToMarkBad(counts, lists, page, &pages), 2);
    EXPECT_EQ(s->FillBadBlocksWithZeros(), 0);
    EXPECT_EQ(s->EraseBadBlockBeforeFillWithZeros(), 0);
    EXPECT_FALSE(s->BBMDisturbBlankCheck());
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    int pg = 5;
    uint16_t w[4] = {};
    EXPECT_EQ(s->BB_MarkQueryPage(0, 0, pg, w, w), 0);
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 0, w), 0xFF00);
    EXPECT_EQ(s->BB_MarkGetNumPages(0), 0);
    int blk = 0;
    EXPECT_EQ(s->BB_TableQueryPage(0, blk, pg), 0);
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, nullptr), 0);
    EXPECT_EQ(s->BB_TableGetNumPages(), 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(page), 0);
    uint32_t v = 0;
    EXPECT_EQ(s->GetPIValue(&v, 0), 0);
    EXPECT_FALSE(s->QueryExpOnChipECCState(0));
    EXPECT_EQ(s->ReportBackBadBlock(page), 0);
    // The driver's power up and program walk run on the defaults alone.
    EXPECT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.size(), 2u);
}

TEST(BadBlockMgr, DestroyingWithoutInitializeReleasesNothingAndWritesTheDtorLines) {
    SchemeDriver d(Geometry::ThisDevice(64));
    const unsigned live = LM_Phapi::AlignedBufLive();
    BadBlockMgr* s = Build(d);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), live + 1);
    ose::clear_debug();
    BadBlockMgr::DeleteObj(s);
    EXPECT_EQ(ose::debug_lines(),
              (std::vector<std::string>{"MinimalScheme: dtor\n", "BadBlockMgr: dtor\n"}));
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), live);
}

TEST(BadBlockMgr, ConstructorThatRaisesGivesItsPoolSlotBack) {
    SchemeDriver d(Geometry::ThisDevice(64));
    const unsigned live = LM_Phapi::AlignedBufLive();
    // More refusals than the pool has slots: none may stay allocated.
    for (int i = 0; i < 20; ++i) {
        sim::HostException e = Raised([&] { Build<RefusingScheme>(d); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.msg, "refused");
    }
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), live);
}

TEST(BadBlockMgr, PageDataGetReadUsesTheBasePlacementNotTheOverride) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(2);
    auto* s = static_cast<OwnPageScheme*>(d.Use(Build<OwnPageScheme>(d)));
    ImagePageInfo info = d.host().Window(0, uint32_t(d.host().Image().size()), 0, 2);
    uint8_t* p = nullptr;
    s->PageDataGetRead(1, 3, p, info);
    EXPECT_EQ(p, info.buf_start + (64 + 3) * 2112);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4];
    s->PageDataGet(1, 3, mode, data, info);
    EXPECT_EQ(data[0], s->m_own);
}

// ---- registry ------------------------------------------------------------------------

struct TableRow {
    uint32_t id;
    const char* name;
};
const TableRow kRegistryTable[] = {
    {0x00, "None"},
    {0x01, "Skip Bad Blocks"},
    {0x35, "Fennimar Mode4 style"},
    {0x48, "Fennimar Mode5 style"},
    {0x0B, "File System style"},
    {0x21, "Samsung GBBM2"},
    {0x1C, "Samsung GBBM2_UPCB"},
    {0x27, "Skip Tessel"},
    {0x33, "Quillarno2"},
    {0x3C, "Skip with Specail Bad Block Mark"},
    {0x10, "Samsung Windows CE style"},
    {0x15, "1000 Logical Block Skip"},
    {0x36, "1000 Logical Block Skip 2.0"},
    {0x41, "Quillarno2"},
    {0x42, "Skip with Partition style"},
    {0x06, "Qualcomm MSM6100 style"},
    {0x1A, "Qualcomm Multiple Partition style"},
    {0x09, "Qualcomm MSM6100 EFS style"},
    {0x58, "Skip_Marrowby"},
    {0x54, "Skip with JVH"},
    {0x5D, "Tessel MultiPartition"},
    {0x5E, "Skip with Required Good Blocks"},
    {0x74, "Generic Multiple Partition"},
    {0x72, "X-Loader Skip"},
    {0x73, "Qualcomm Multiple Partition v2.1"},
    {0x62, "Skip Bad Blocks for MLC"},
    {0x5F, "GBBM v2.2 for QTV Image Format"},
    {0x6B, "Skip Bad Blocks within PrivateArea"},
    {0x6C, "Monahans BBM"},
    {0x70, "QELM GBBM v2.2"},
    {0x78, "Skip with Partition style"},
    {0x6F, "Samsung PocketMory Filesystem"},
    {0x4C, "Datalight FlashFX Pro 3.0"},
    {0x69, "Marvell File System"},
    {0x63, "MTK File Trans format"},
    {0x7F, "QIR No Map style"},
    {0x81, "NFC MPF"},
    {0x86, "Skip_MX31"},
    {0x17, "Orvane Navigation Skip"},
    {0x38, "Qualcomm MSM6280 EFS style"},
    {0x8A, "Skip bad blocks MLC2"},
    {0xB0, "Skip bad blocks MLC4"},
    {0xBA, "Skip bad blocks MLC5"},
    {0x8C, "BBM_ReadBack"},
    {0x8D, "TI X-Loader and FFX3.0"},
    {0x8E, "FlashFX Pro 3.0 with MarvelECC"},
    {0x95, "Skip with Partition style"},
    {0x96, "Tarvinel Navigation large blocks"},
    {0x2B, "Qualcomm MSM EFS Skip"},
    {0x98, "BBM ICERA"},
    {0x88, "Infinion Multiple Partitions style"},
    {0x99, "Multiple Parition Skip for MLC"},
    {0x8B, "Skip bad blocks MLC3"},
    {0x9C, "Mixed style Multiple Partition"},
    {0x9D, "MTK NAND FDM 4.5"},
    {0xA0, "Multi-Partition w NFC an BBT"},
    {0x4D, "Samsung GBBM2.2 For PIA File"},
    {0xA6, "Skip HCC EFFS"},
    {0xAD, "Generic MPF NFC_IMX_ECC & BBT"},
    {0xAE, "Brevant NAND"},
    {0x92, "VYR File System for QX9WNL"},
    {0xB5, "Skip with Atmel BBM Largepage"},
    {0x56, "BroadCom XOR Remapping"},
    {0xB1, "Skip_MX51"},
    {0xC5, "Skip_iMX51_2Kpage"},
    {0xB8, "Multiple Partition Uboot"},
    {0xB7, "Skip in Partitions with Table"},
    {0xBE, "Pellory Multiple Partition style"},
    {0xC0, "Skip With Monahans ECC"},
    {0xC9, "Monahans with AtmelECC"},
    {0xCE, "Datalight FlashFX Pro 3.3"},
    {0xCB, "Mixed style Multiple Partition"},
    {0xD0, "FlashFX Pro 3.3 with BCM5892"},
    {0xD1, "Block 0 Only"},
    {0xAC, "XSR with ADI solution"},
    {0xB2, "MTK YXQ/JX4/PD7 Style"},
    {0x94, "KVQ NAND Training"},
    {0xD2, "Datalight FlashFX Pro 4.1"},
    {0xD4, "FlashFX Pro 4.1 with OMAP"},
    {0xD5, "MTK_MTD_MP"},
    {0xD6, "MTK_MTD_MP"},
    {0xD7, "Skip with Partition V21 style"},
    {0xD9, "Qualcomm Multiple Partition style"},
    {0xA9, "QIR No Map Config style"},
    {0xDC, "Generic MPF NFC_IMX35_ECC & BBT"},
    {0xDB, "QMP with Special BB Mark"},
    {0xB6, "Haldorix Z710 0.4"},
    {0xDE, "Vandrel RBA style"},
    {0xDD, "Pellory Multiple Partition V2 style"},
    {0xE1, "Boot Rom"},
    {0xE3, "Skip_WQ_BBT"},
    {0xE6, "Monahans with InternalECC"},
};

// Keeps the registry as it was found.
struct RegistrySaver {
    RegistrySaver() {
        std::memcpy(saved, BadBlockMgr::BBQ_Ptrs, sizeof saved);
        count = BadBlockMgr::iNumBBQEntries;
    }
    ~RegistrySaver() {
        std::memcpy(BadBlockMgr::BBQ_Ptrs, saved, sizeof saved);
        BadBlockMgr::iNumBBQEntries = count;
    }
    BadBlockMgr::BB_QUERY_FUNC saved[BadBlockMgr::BBQ_MAX_ENTRIES];
    int32_t count;
};

uint32_t IdOf(BadBlockMgr::BB_QUERY_FUNC q) {
    void* v = nullptr;
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_ID, &v));
    return uint32_t(uintptr_t(v));
}
std::string TextOf(BadBlockMgr::BB_QUERY_FUNC q, BadBlockMgr::BB_SUPPORT_QUERY_E what) {
    void* v = nullptr;
    EXPECT_TRUE(q(what, &v));
    return v ? static_cast<const char*>(v) : "";
}

TEST(BadBlockRegistry, RegisteredSchemesStandInTheTablesOrder) {
    ASSERT_EQ(sizeof kRegistryTable / sizeof kRegistryTable[0], 92u);
    int last = -1;
    std::set<uint32_t> seen;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        const uint32_t id = IdOf(BadBlockMgr::BBQ_Ptrs[i]);
        int at = -1;
        for (int k = 0; k < 92; ++k)
            if (kRegistryTable[k].id == id) at = k;
        ASSERT_GE(at, 0) << "ID 0x" << std::hex << id << " is not in the table";
        EXPECT_GT(at, last) << "ID 0x" << std::hex << id << " is out of order";
        EXPECT_EQ(TextOf(BadBlockMgr::BBQ_Ptrs[i], BadBlockMgr::BB_QUERY_NAME),
                  kRegistryTable[at].name);
        EXPECT_TRUE(seen.insert(id).second);
        last = at;
    }
    for (uint32_t id : {0x00u, 0x01u, 0x06u, 0xB5u, 0xD1u}) EXPECT_TRUE(seen.count(id)) << id;
}

// Every scheme of the table exists: the listing is the table, entry for entry.
TEST(BadBlockRegistry, AllNinetyTwoSchemesAreRegisteredInTheTablesOrder) {
    ASSERT_EQ(BadBlockMgr::iNumBBQEntries, 92);
    for (int i = 0; i < 92; ++i) {
        EXPECT_EQ(IdOf(BadBlockMgr::BBQ_Ptrs[i]), kRegistryTable[i].id) << "position " << i + 1;
        EXPECT_EQ(TextOf(BadBlockMgr::BBQ_Ptrs[i], BadBlockMgr::BB_QUERY_NAME),
                  kRegistryTable[i].name)
            << "position " << i + 1;
    }
}

TEST(BadBlockRegistry, FileNameStringsOfTheBaseSchemes) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x00, "..\\BBMgr_None"},           {0x01, "..\\BBMgr_Skip"},
        {0x06, "..\\BBMgr_Qualcomm"},       {0xB5, "..\\BBMgr_Skip_Atmel_Largepage"},
        {0xD1, "..\\BBMgr_Block0OnlyType"},
    };
    for (auto [id, file] : cases) {
        BadBlockMgr::BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q));
        EXPECT_EQ(TextOf(q, BadBlockMgr::BB_QUERY_FILE), file);
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_FALSE(q(BadBlockMgr::BB_SUPPORT_QUERY_E(4), &out));
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    }
}

TEST(BadBlockRegistry, ListingLineFormat) {
    char line[256];
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x00, &q));
    int index = -1;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i)
        if (BadBlockMgr::BBQ_Ptrs[i] == q) index = i;
    ASSERT_TRUE(BadBlockMgr::BBSchemeListLine(index, line, sizeof line));
    EXPECT_STREQ(line,
                 "    None                          \tID=0x 0  FileName=..\\BBMgr_None       \n");
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0xB5, &q));
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i)
        if (BadBlockMgr::BBQ_Ptrs[i] == q) index = i;
    ASSERT_TRUE(BadBlockMgr::BBSchemeListLine(index, line, sizeof line));
    EXPECT_STREQ(line,
                 "    Skip with Atmel BBM Largepage \tID=0xB5  "
                 "FileName=..\\BBMgr_Skip_Atmel_Largepage\n");
}

bool FakeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out) {
    switch (what) {
        case BadBlockMgr::BB_QUERY_NAME:
            *out = const_cast<char*>("A fake scheme with a long name");
            return true;
        case BadBlockMgr::BB_QUERY_ID:
            *out = reinterpret_cast<void*>(uintptr_t(0x1F7));
            return true;
        case BadBlockMgr::BB_QUERY_FILE:
            *out = const_cast<char*>("..\\BBMgr_Fake");
            return true;
        case BadBlockMgr::BB_QUERY_CTOR:
            *out = nullptr;
            return true;
    }
    return false;
}
bool NoFileQuery(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out) {
    if (what == BadBlockMgr::BB_QUERY_FILE) return false;
    if (what == BadBlockMgr::BB_QUERY_ID) {
        *out = reinterpret_cast<void*>(uintptr_t(0x1F8));
        return true;
    }
    return FakeQuery(what, out);
}
bool NoNameQuery(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out) {
    if (what == BadBlockMgr::BB_QUERY_NAME) return false;
    if (what == BadBlockMgr::BB_QUERY_ID) {
        *out = reinterpret_cast<void*>(uintptr_t(0x1F9));
        return true;
    }
    return FakeQuery(what, out);
}

TEST(BadBlockRegistry, ListingIsWrittenInLongChunksEveryLineOnceInOrder) {
    RegistrySaver keep;
    std::string expected = "Registered Bad Blocking schemes are:\n";
    char line[256];
    for (int i = 0; i < keep.count; ++i) {
        BadBlockMgr::BBSchemeListLine(i, line, sizeof line);
        expected += line;
    }
    // Enough entries to pass 1024 characters several times.
    for (int i = 0; i < 60; ++i) {
        BadBlockMgr::AddBBScheme(i == 30 ? NoFileQuery : FakeQuery);
        BadBlockMgr::BBSchemeListLine(BadBlockMgr::iNumBBQEntries - 1, line, sizeof line);
        expected += line;
    }
    EXPECT_NE(expected.find("Error querying BadBlocking Scheme\n"), std::string::npos);
    EXPECT_NE(expected.find(
                  "    A fake scheme with a long name\tID=0x1F7  FileName=..\\BBMgr_Fake       \n"),
              std::string::npos);
    ose::clear_debug();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), keep.count + 60);
    const auto writes = ose::debug_lines();
    std::string all;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (i + 1 < writes.size()) {
            EXPECT_GE(writes[i].size(), 1024u);
        }
        all += writes[i];
    }
    EXPECT_GT(writes.size(), 2u);
    EXPECT_EQ(all, expected);
}

TEST(BadBlockRegistry, EmptyEntryIsAnAssertion) {
    RegistrySaver keep;
    SchemeDriver d(Geometry::ThisDevice(8));  // a registered host takes the report
    BadBlockMgr::BBQ_Ptrs[BadBlockMgr::iNumBBQEntries++] = nullptr;
    sim::HostException e = Raised([] { BadBlockMgr::GetAllBBSchemes(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.msg, "assert failed: fpQuery!=NULL");
}

TEST(BadBlockRegistry, The257thRegistrationIsRefused) {
    RegistrySaver keep;
    while (BadBlockMgr::iNumBBQEntries < 256)
        EXPECT_EQ(BadBlockMgr::AddBBScheme(FakeQuery), BadBlockMgr::iNumBBQEntries);
    ose::clear_debug();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(NoNameQuery), -1);
    EXPECT_EQ(BadBlockMgr::iNumBBQEntries, 256);
    EXPECT_EQ(ose::debug_lines(),
              (std::vector<std::string>{
                  "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n"}));
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(0x1F9, &q));
}

TEST(BadBlockRegistry, ConstructRefusals) {
    RegistrySaver keep;
    BadBlockMgr::AddBBScheme(FakeQuery);    // constructor query gives null
    BadBlockMgr::AddBBScheme(NoNameQuery);  // name query fails
    struct Case {
        const char* what;
        bool set;
        uint32_t value;
        const char* feature;  // null: the default name
        uint16_t line;
        const char* msg;
    } cases[] = {
        {"feature missing", false, 0, nullptr, 395, "Missing parameter: Bad block handling type"},
        {"unknown ID", true, 7, nullptr, 404, "Unsupported Bad block handling type ID=0x 7"},
        {"ID above 0xFF", true, 0x1234, nullptr, 404,
         "Unsupported Bad block handling type ID=0x1234"},
        {"own feature name", true, 0x7, "Other type", 404, "Unsupported Other type ID=0x 7"},
        {"name query fails", true, 0x1F9, nullptr, 409, "Error querying BadBlocking Scheme"},
        {"constructor missing", true, 0x1F7, nullptr, 417, "Error constructing BadBlocking Scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(Geometry::ThisDevice(64));
        const char* feature = c.feature ? c.feature : "Bad block handling type";
        if (c.set) d.host().SetFeature(feature, c.value);
        const unsigned live = LM_Phapi::AlignedBufLive();
        sim::HostException e = Raised([&] { BadBlockMgr::Construct(&d.params(), c.feature); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.file, "BadBlockMgr");
        EXPECT_EQ(e.msg, c.msg);
        EXPECT_EQ(LM_Phapi::AlignedBufLive(), live);
    }
}

TEST(BadBlockRegistry, AliasIdBuildsThePlainSkipSchemeAndPostsItsName) {
    SchemeDriver d(Geometry::ThisDevice(64));
    BadBlockMgr* s = d.Construct(0xB5);
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    EXPECT_EQ(d.host().EventLog(),
              (std::vector<std::string>{"Bad blocking scheme = Skip with Atmel BBM Largepage"}));
}

TEST(BadBlockRegistry, LookupsByIdNameAndConstructor) {
    SchemeDriver d(Geometry::ThisDevice(64));
    BadBlockMgr::BB_QUERY_FUNC q = reinterpret_cast<BadBlockMgr::BB_QUERY_FUNC>(1);
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(0x77777, &q));
    EXPECT_EQ(q, nullptr);
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x06, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Qualcomm MSM6100 style");
    BadBlockMgr* s = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &d.params(), &s));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NumBlocksProgGet(), 64u - 40u);
    BadBlockMgr::DeleteObj(s);
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(NoNameQuery, &name));
    EXPECT_EQ(name, nullptr);
    s = nullptr;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(FakeQuery, &d.params(), &s));
    EXPECT_EQ(s, nullptr);
}

// ---- common parameters -------------------------------------------------------------

TEST(BadBlockMgr, RequiredGoodAreaMustLieOnTheDevice) {
    struct Case {
        const char* what;
        uint32_t start, size;
        bool ok;
    } cases[] = {
        {"empty", 0, 0, true},
        {"ends at the last block", 60, 4, true},
        {"one past", 60, 5, false},
        {"wraps round in 32 bits", 0xFFFFFFF0u, 0x20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.host().SetFeature("Required good block area: Start block", c.start);
        d.host().SetFeature("Required good block area: Number of blocks", c.size);
        BadBlockMgr* s = Build(d);
        if (c.ok) {
            d.Use(s);
            EXPECT_EQ(s->m_needed_good_blk_start, c.start);
        } else {
            sim::HostException e = Raised([&] { d.Use(s); });
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.line, 542);
            EXPECT_EQ(e.msg, "NeededGoodBlock area exceeds device size.");
        }
    }
}

TEST(BadBlockMgr, SpareAreaOptionIsEchoed) {
    const char* texts[] = {"unused",           "enabled",   "ecc",           "ecc linux",
                           "update ecc field", "ecc imx31", "unkonw option", "unkonw option"};
    for (uint32_t v = 0; v < 8; ++v) {
        SchemeDriver d(Geometry::ThisDevice(16));
        d.host().SetFeature("Spare area", v);
        ose::clear_debug();
        d.Use(Build(d));
        EXPECT_EQ(d.host().EventLog(),
                  (std::vector<std::string>{std::string("Spare Area settings = ") + texts[v]}));
        auto lines = ose::debug_lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0],
                  "Please note spare area will normally programmed even set as DISABLED unless "
                  "BBM has other handling\n");
        EXPECT_EQ(lines[1], "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
    }
    SchemeDriver d(Geometry::ThisDevice(16));
    d.Use(Build(d));
    EXPECT_TRUE(d.host().EventLog().empty());
}

TEST(BadBlockMgr, ListsAreUsableOnlyAfterInitialize) {
    SchemeDriver d(Geometry::ThisDevice(16));
    BadBlockMgr* s = Build(d);
    sim::HostException e = Raised([&] { s->NewDevicesNotify(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.line, 674);
    EXPECT_EQ(e.msg, "not intialized");
    e = Raised([&] { s->ReportBadBlock(1, 3); });
    EXPECT_EQ(e.line, 1228);
    EXPECT_EQ(e.msg, "not intialized");
    d.Use(s);
    // A second Initialize takes new lists at the current maximum.
    s->m_blk_bad_max = 3;
    s->Initialize();
    s->NewDevicesNotify();
    for (uint32_t b = 1; b <= 6; ++b) s->ReportBadBlock(0x1, b);
    EXPECT_EQ(s->m_bad_blk_listed[0], 4u);
    EXPECT_EQ(s->m_bad_blk_found[0], 6u);
}

TEST(BadBlockMgr, ReportKeepsTheFirstMaxPlusOneAndCountsAll) {
    SchemeDriver d(Geometry::ThisDevice(64));
    BadBlockMgr* s = d.Use(Build(d));
    s->NewDevicesNotify();
    for (uint32_t b = 1; b <= 42; ++b) EXPECT_EQ(s->ReportBadBlock(0x5, b), 0);
    for (int n : {0, 2}) {
        EXPECT_EQ(s->m_bad_blk_listed[n], 41u);
        EXPECT_EQ(s->m_bad_blk_found[n], 42u);
        EXPECT_EQ(s->m_bad_blk_table[n][40].bad_blk, 41u);
    }
    EXPECT_EQ(s->m_bad_blk_listed[1], 0u);
    EXPECT_EQ(s->BadBlocksReadNotify(), 0);
    EXPECT_EQ(d.host().EventLog(),
              (std::vector<std::string>{"To many bad blocks on Skt4, need:42 blocks",
                                        "To many bad blocks on Skt2, need:42 blocks"}));
    EXPECT_EQ(s->m_bad_blk_listed[0], 40u);
    s->NewDevicesNotify();
    EXPECT_EQ(s->m_bad_blk_listed[0], 0u);
    EXPECT_EQ(s->m_bad_blk_found[0], 0u);
    EXPECT_EQ(s->m_bad_blk_table[0][3].bad_blk, 0u);
}

std::string MisCompareText(const sim::MisCompareCall& c) {
    return std::to_string(unsigned(c.op)) + "," + std::to_string(unsigned(c.mask)) + "," +
           std::to_string(c.address) + "," + std::to_string(c.expected);
}

TEST(BadBlockMgr, PowerUpBookkeepingExample) {
    for (bool host_stops : {false, true}) {
        SCOPED_TRACE(host_stops);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.host().SetFeature("Required good block area: Start block", 10);
        d.host().SetFeature("Required good block area: Number of blocks", 4);
        d.SetBadBlocks(0, {0, 5, 9});
        d.SetBadBlocks(2, {12, 13});
        d.SetBadBlocks(3, {7});
        d.SetActiveMask(0x7);  // DUT 3 is not there
        d.Use(Build(d));
        if (host_stops) d.host().ScriptMisCompare({true, false});
        EXPECT_EQ(d.PowerUp(), host_stops ? 1 : 0);
        EXPECT_EQ(d.host().EventLog(), (std::vector<std::string>{
                                           "Skt4 bad blocks= < 3> 0, 5, 9,",
                                           "Skt3 bad blocks= < 0>",
                                           "Skt2 bad blocks= < 2> 12, 13,",
                                           "Skt1 bad blocks= <disabled> ",
                                           "Block 0 is bad on Skt4",
                                           "Bad block in Required good block area on Skt2",
                                       }));
        ASSERT_EQ(d.host().MisCompares().size(), 2u);
        EXPECT_EQ(MisCompareText(d.host().MisCompares()[0]), "6,1,0,1");
        EXPECT_EQ(MisCompareText(d.host().MisCompares()[1]), "6,4,0,1");
        EXPECT_EQ(d.scheme()->m_post_info_count, 1u);
    }
}

TEST(BadBlockMgr, AreaOfLengthZeroNeverMatches) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.host().SetFeature("Required good block area: Start block", 5);
    d.host().SetFeature("Required good block area: Number of blocks", 0);
    d.SetBadBlocks(1, {5});
    d.Use(Build(d));
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(d.host().MisCompares().empty());
}

// Pieces posted for one socket's line: each at most 85 characters, ending in a
// comma but for the last, together the whole line.
void ExpectPieces(const std::vector<std::string>& log, size_t from, const std::string& whole,
                  const std::vector<size_t>& sizes) {
    std::string joined;
    ASSERT_GE(log.size(), from + sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string& p = log[from + i];
        EXPECT_EQ(p.size(), sizes[i]) << i;
        EXPECT_LE(p.size(), 85u);
        if (i + 1 < sizes.size()) {
            EXPECT_EQ(p.back(), ',');
        }
        joined += p;
    }
    EXPECT_EQ(joined, whole);
}

TEST(BadBlockMgr, LongBadBlockLinesAreCutAfterTheLastCommaThatFits) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    BadBlockMgr* s = d.Use(Build(d));
    s->NewDevicesNotify();
    for (uint32_t b = 2000; b < 2050; ++b) s->ReportBadBlock(0x1, b);
    for (uint32_t b : {3, 4, 5, 6}) s->ReportBadBlock(0x2, b);
    s->PostBadBlockInfo();
    std::string skt4 = "Skt4 bad blocks= <50> found(only 41 listed)";
    for (uint32_t b = 2000; b <= 2040; ++b) skt4 += " " + std::to_string(b) + ",";
    const auto& log = d.host().EventLog();
    ExpectPieces(log, 0, skt4, {85, 84, 84, 36});
    // With four or more on any socket every socket's line is cut the same way,
    // a short one included.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[4], "Skt3 bad blocks= < 4> 3, 4, 5, 6,");
    EXPECT_EQ(log[5], "Skt2 bad blocks= < 0>");
    EXPECT_EQ(log[6], "Skt1 bad blocks= < 0>");
}

TEST(BadBlockMgr, MgrLogMsgPieces) {
    SchemeDriver d(Geometry::ThisDevice(16));
    BadBlockMgr* s = d.Use(Build(d));
    std::string commas;
    for (int i = 1; i <= 200; ++i) commas += i % 6 == 0 ? ',' : char('a' + i % 26);
    std::vector<char> buf(commas.begin(), commas.end());
    buf.push_back(0);
    s->MgrLogMsg(buf.data(), int(buf.size()));
    ExpectPieces(d.host().EventLog(), 0, commas, {84, 84, 32});
    // No comma at all: cut at 85 characters, nothing lost.
    d.host().ClearRecords();
    std::string plain(200, 'x');
    std::vector<char> buf2(plain.begin(), plain.end());
    buf2.push_back(0);
    s->MgrLogMsg(buf2.data(), int(buf2.size()));
    const auto& log = d.host().EventLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].size(), 85u);
    EXPECT_EQ(log[0] + log[1] + log[2], plain);
    // The buffer length bounds the text.
    d.host().ClearRecords();
    s->MgrLogMsg(buf2.data(), 10);
    EXPECT_EQ(d.host().EventLog(), (std::vector<std::string>{std::string(10, 'x')}));
}

TEST(BadBlockMgr, PageDataGetInsideTheImageWindow) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(4);
    BadBlockMgr* s = d.Use(Build(d));
    const uint32_t bb = d.geometry().BlockBytes();
    struct Case {
        const char* what;
        uint32_t block, page, win_off, win_len;
        int line;  // 0: accepted
        uint64_t offset;
    } cases[] = {
        {"first page", 0, 0, 0, bb, 0, 0},
        {"window from block 2", 2, 5, 2 * bb, bb, 0, 2 * bb + 5 * 2112},
        {"last page of the image", 3, 63, 0, 4 * bb, 0, 4ull * bb - 2112},
        {"page count as page", 0, 64, 0, bb, 978, 0},
        {"block past the counts", 4, 0, 0, 4 * bb, 978, 0},
        {"page after the window", 1, 0, 0, bb, 988, 0},
        {"page before the window", 1, 63, 2 * bb, bb, 988, 0},
        {"page cut by the window end", 0, 0, 0, 2111, 988, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePageInfo info = d.host().Window(c.win_off, c.win_len, 0, 4);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        uint8_t* data[4] = {};
        if (c.line == 0) {
            s->PageDataGet(c.block, c.page, mode, data, info);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
            for (int n = 0; n < 4; ++n) EXPECT_EQ(data[n], info.buf_start + (c.offset - c.win_off));
        } else {
            sim::HostException e =
                Raised([&] { s->PageDataGet(c.block, c.page, mode, data, info); });
            EXPECT_EQ(e.code, 40u);
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.file, "BadBlockMgr");
            EXPECT_FALSE(e.has_msg);
        }
    }
}

TEST(BadBlockMgr, UserDataSizeCheck) {
    struct Case {
        const char* what;
        uint32_t image, max_avail, die_avail_end, die_image_end, max;
        int line;  // 0: accepted
        const char* msg;
    } cases[] = {
        {"fits", 100, 0, 0, 0, 100, 0, nullptr},
        {"too large", 100, 0, 0, 0, 99, 607,
         "User data image size exceeds maximum available size (100 bytes provided, 99 bytes "
         "max)"},
        {"whole device", 100, 50, 0, 0, 1000, 617,
         "Whole user data image size exceeds whole maximum available size on the devic (100 "
         "bytes provided, 50 bytes max)"},
        {"die", 100, 1000, 200, 300, 1000, 627,
         "User data image size for the Die exceeds maximum available size on the Die (300 bytes "
         "provided, 200 bytes max)"},
        {"die against the scheme", 100, 1000, 500, 100, 400, 637,
         "User data image size exceeds maximum available size on the Die for the requirement of "
         "the BadBlockScheme (500 bytes provided, 400 bytes max)"},
        {"die fits", 100, 1000, 500, 100, 500, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(Geometry::ThisDevice(16));
        d.SetImage(std::vector<uint8_t>(c.image, 0));
        d.params().max_avail_size = c.max_avail;
        d.params().die_avail_end = c.die_avail_end;
        d.params().die_image_end = c.die_image_end;
        BadBlockMgr* s = d.Use(Build(d));
        if (c.line == 0) {
            EXPECT_EQ(s->UserDataSizeCheck(c.max), c.image);
        } else {
            sim::HostException e = Raised([&] { s->UserDataSizeCheck(c.max); });
            EXPECT_EQ(e.code, 41u);
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.msg, c.msg);
        }
    }
}

TEST(BadBlockMgr, RequiredFeatureAndSocketNumbers) {
    SchemeDriver d(Geometry::ThisDevice(16));
    BadBlockMgr* s = d.Use(Build(d));
    uint32_t v = 5;
    sim::HostException e =
        Raised([&] { s->SFValueGetPrivate("Blocks of Something", &v, 77, "..\\BBMgr_X"); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.line, 77);
    EXPECT_EQ(e.file, "..\\BBMgr_X");
    EXPECT_EQ(e.msg, "Missing parameter: Blocks of Something");
    EXPECT_EQ(v, 5u);
    d.host().SetFeature("Blocks of Something", 0);
    EXPECT_TRUE(s->SFValueGetPrivate("Blocks of Something", &v, 77, "..\\BBMgr_X"));
    EXPECT_EQ(v, 0u);
    for (uint32_t dut = 0; dut < 4; ++dut)
        EXPECT_EQ(BadBlockMgr::SocketNumChange(dut + 1), 4 - dut);
}

TEST(BadBlockMgr, HostMemoryHeldByASchemeGoesBackWithIt) {
    SchemeDriver d(Geometry::ThisDevice(16));
    BadBlockMgr* s = d.Use(Build(d));
    void* a = s->HostMemAlloc(64);
    void* b = s->HostMemAlloc(128);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(d.host().LiveAllocations(), 2u);
    s->HostMemFree(a);
    EXPECT_EQ(d.host().LiveAllocations(), 1u);
    d.host().FailMemAllocFrom(1);
    EXPECT_EQ(s->HostMemAlloc(8), nullptr);
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

TEST(BadBlockMgr, RefuseSocketPostsAndReportsTheSocket) {
    SchemeDriver d(Geometry::ThisDevice(16));
    BadBlockMgr* s = d.Use(Build(d));
    d.host().ScriptMisCompare({true, false});
    EXPECT_EQ(s->RefuseSocket(1, "first"), 0);
    EXPECT_EQ(s->RefuseSocket(3, "second", 0, 0x2800), 1);
    EXPECT_EQ(d.host().EventLog(), (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(d.host().MisCompares().size(), 2u);
    EXPECT_EQ(MisCompareText(d.host().MisCompares()[0]), "6,2,0,1");
    EXPECT_EQ(MisCompareText(d.host().MisCompares()[1]), "6,8,10240,0");
}

// ---- skip translation ------------------------------------------------------------

TEST(BadBlockMgr, SkipTranslationWorkedExamples) {
    SchemeDriver d(Geometry::ThisDevice(16));
    BadBlockMgr* s = d.Use(Build(d));
    s->NewDevicesNotify();
    s->ReportBadBlock(0x2, 2);
    s->ReportBadBlock(0x2, 3);
    s->ReportBadBlock(0x4, 6);
    s->ReportBadBlock(0x4, 6);  // listed twice: counted twice
    struct Case {
        uint32_t logical, start;
        uint32_t phys[4];
    } cases[] = {
        {2, 0, {2, 4, 2, 2}}, {1, 0, {1, 1, 1, 1}}, {2, 3, {2, 2, 2, 2}},
        {6, 0, {6, 8, 8, 6}}, {5, 0, {5, 7, 5, 5}},
    };
    for (const Case& c : cases) {
        uint32_t phys[4];
        s->BlockNumTranslate_Skip(c.logical, phys, c.start);
        for (int n = 0; n < 4; ++n) EXPECT_EQ(phys[n], c.phys[n]) << c.logical << "/" << n;
    }
}

TEST(BadBlockMgr, SkipPastTheDeviceIsAnErrorOnActiveSocketsOnly) {
    SchemeDriver d(Geometry::ThisDevice(8));
    BadBlockMgr* s = d.Use(Build(d));
    s->NewDevicesNotify();
    s->ReportBadBlock(0x8, 7);
    d.SetActiveMask(0x7);
    uint32_t phys[4];
    s->BlockNumTranslate_Skip(7, phys, 0);
    EXPECT_EQ(phys[3], 8u);
    d.SetActiveMask(0xF);
    sim::HostException e = Raised([&] { s->BlockNumTranslate_Skip(7, phys, 0); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_EQ(e.line, 1149);
    EXPECT_EQ(e.file, "BadBlockMgr");
}

// ---- byte order and table copies ---------------------------------------------------

TEST(BadBlockMgr, SwapEndianAndFlexmemcpy) {
    SchemeDriver d(Geometry::ThisDevice(8));
    BadBlockMgr* s = d.Use(Build(d));
    uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    s->BBMgr_SwapEndian(b, 4, nullptr, 32);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    uint8_t out[8] = {};
    s->BBMgr_SwapEndian(b, 8, out, 16);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{3, 4, 1, 2, 6, 5, 8, 7}));
    s->BBMgr_SwapEndian(b, 3, out, 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{4, 3, 2}));
    // Overlapping buffers give what a separate copy would.
    uint8_t o[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    s->BBMgr_SwapEndian(o, 8, o + 2, 16);
    EXPECT_EQ(std::vector<uint8_t>(o, o + 10),
              (std::vector<uint8_t>{1, 2, 2, 1, 4, 3, 6, 5, 8, 7}));
    // Width and count 0: the bus width and a whole page.
    std::vector<uint8_t> page(2112);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i);
    s->BBMgr_SwapEndian(page.data(), 0, nullptr, 0);
    EXPECT_EQ(page[0], 1);
    EXPECT_EQ(page[2111], uint8_t(2110));

    const uint8_t src[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint8_t dst[6] = {};
    s->BBTable_Flexmemcpy(dst, const_cast<uint8_t*>(src), 3, 8);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 3), (std::vector<uint8_t>{0x11, 0x33, 0x55}));
    uint8_t same[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    s->BBTable_Flexmemcpy(same, same, 3, 8);
    EXPECT_EQ(std::vector<uint8_t>(same, same + 3), (std::vector<uint8_t>{0x11, 0x33, 0x55}));
    s->BBTable_Flexmemcpy(dst, const_cast<uint8_t*>(src), 3, 16);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), std::vector<uint8_t>(src, src + 6));

    struct Bad {
        std::function<void()> call;
        uint16_t line;
        const char* msg;
    } bad[] = {
        {[&] { s->BBMgr_SwapEndian(nullptr, 4, nullptr, 16); }, 1040, "wrong parameters 1\n"},
        {[&] { s->BBMgr_SwapEndian(b, 3, nullptr, 16); }, 1061, "wrong parameters A\n"},
        {[&] { s->BBMgr_SwapEndian(b, 6, nullptr, 32); }, 1074, "wrong parameters A\n"},
        {[&] { s->BBMgr_SwapEndian(b, 4, nullptr, 24); }, 1089, "wrong parameters 2\n"},
        {[&] { s->BBTable_Flexmemcpy(dst, b, 2, 32); }, 1202, "BBTable_Flexmemcpy Error\n"},
    };
    for (const Bad& c : bad) {
        sim::HostException e = Raised(c.call);
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.file, "BadBlockMgr");
        EXPECT_EQ(e.msg, c.msg);
    }
}

}  // namespace
