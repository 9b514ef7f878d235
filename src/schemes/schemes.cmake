# The scheme sources in the registry's order: each registers itself from a
# static initialiser, so the link order here is the listing order. One line a
# scheme, at its place; the commented lines are the places of schemes still
# to come (registry position, ID, class).
set(NANDALG_SCHEME_SOURCES
  src/schemes/skip/BBMgr_None.cpp  # 1 0x00
  src/schemes/skip/BBMgr_Skip.cpp  # 2 0x01
  src/schemes/table/BBMgr_MODE4.cpp  # 3 0x35
  src/schemes/table/BBMgr_MODE5.cpp  # 4 0x48
  src/schemes/table/BBMgr_FS.cpp  # 5 0x0B
  src/schemes/xsr/BBMgr_XsrBase.cpp  # the reserved-area core of the xsr schemes
  src/schemes/xsr/BBMgr_GBBM2.cpp  # 6 0x21 BBMgr_GBBM2
  src/schemes/xsr/BBMgr_GBBM2_UPCB.cpp  # 7 0x1C BBMgr_GBBM2_UPCB
  src/schemes/table/BBMgr_Skip_Tessel.cpp  # 8 0x27
  src/schemes/partition/BBMgr_Quillarno2Common.cpp  # shared by 0x33 and 0x41
  src/schemes/partition/BBMgr_Quillarno2.cpp  # 9 0x33
  src/schemes/skip/BBMgr_Skip_BBMark.cpp  # 10 0x3C
  src/schemes/table/BBMgr_SamMS.cpp  # 11 0x10
  src/schemes/skip/BBMgr_1000_Logical_Block_Skip.cpp  # 12 0x15
  src/schemes/skip/BBMgr_1000_Logical_Block_Skip_2.cpp  # 13 0x36
  src/schemes/partition/BBMgr_Quillarno2_1_27.cpp  # 14 0x41
  src/schemes/partition/BBMgr_SkipMPF.cpp  # 15 0x42
  src/schemes/skip/BBMgr_Qualcomm.cpp  # 16 0x06
  src/schemes/partition/BBMgr_QualcommMPF.cpp  # 17 0x1A
  src/schemes/partition/BBMgr_QualcommEFS.cpp  # 18 0x09
  src/schemes/skip/BBMgr_Skip_Marrowby.cpp  # 19 0x58
  src/schemes/table/BBMgr_Skip_JVH.cpp  # 20 0x54
  src/schemes/partition/BBMgr_TesselMP.cpp  # 21 0x5D
  src/schemes/skip/BBMgr_Skip_RGB.cpp  # 22 0x5E
  src/schemes/partition/BBMgr_GenericMPF.cpp  # 23 0x74
  src/schemes/partition/BBMgr_XLoader_Skip.cpp  # 24 0x72
  src/schemes/partition/BBMgr_QualcommMPF_21.cpp  # 25 0x73
  src/schemes/skip/BBMgr_Skip_MLC.cpp  # 26 0x62
  src/schemes/xsr/BBMgr_GBBM22_QTVImageFormat.cpp  # 27 0x5F BBMgr_GBBM22_QTVImageFormat
  src/schemes/skip/BBMgr_Skip_PRA.cpp  # 28 0x6B
  src/schemes/table/BBMgr_Monahans.cpp  # 29 0x6C
  src/schemes/xsr/BBMgr_GBBM22_QELM.cpp  # 30 0x70 BBMgr_GBBM22_QELM
  src/schemes/partition/BBMgr_SkipMPF_OMAP.cpp  # 31 0x78
  src/schemes/filesystem/BBMgr_SAM_PocketMory.cpp  # 32 0x6F BBMgr_SAMSUNG_Pocketmory
  src/schemes/filesystem/BBMgr_Datalight_v3.cpp  # 33 0x4C BBMgrDatalight_v3
  src/schemes/partition/BBMgr_Marvell.cpp  # 34 0x69
  src/schemes/filesystem/BBMgr_MTK.cpp  # 35 0x63 BBMgr_MTK
  src/schemes/skip/BBMgrQIR_No_Map.cpp  # 36 0x7F
  src/schemes/partition/BBMgr_NFC_ECC_Multiple_Parition.cpp  # 37 0x81
  src/schemes/table/BBMgr_Skip_MX31.cpp  # 38 0x86
  src/schemes/skip/BBMgr_Orvane_Nav_Skip.cpp  # 39 0x17
  src/schemes/partition/BBMgr_Qualcomm6280EFS.cpp  # 40 0x38
  src/schemes/skip/BBMgr_Skip_MLC2.cpp  # 41 0x8A
  src/schemes/skip/BBMgr_Skip_MLC4.cpp  # 42 0xB0
  src/schemes/skip/BBMgr_Skip_MLC5.cpp  # 43 0xBA
  src/schemes/skip/BBMgr_ReadBack.cpp  # 44 0x8C
  src/schemes/filesystem/BBMgr_TI_XL_FFX3.cpp  # 45 0x8D BBMgr_TI_XL_FFX3
  src/schemes/filesystem/BBMgr_Datalight_v3_MVECC.cpp  # 46 0x8E BBMgrDatalight_v3MVECC
  src/schemes/partition/BBMgr_SkipMPF_No_OMAP.cpp  # 47 0x95
  src/schemes/skip/BBMgr_Tarvinel_Nav_Skip.cpp  # 48 0x96
  src/schemes/partition/BBMgr_QualcommSkipEFS.cpp  # 49 0x2B
  src/schemes/table/BBMgr_ICERA.cpp  # 50 0x98
  src/schemes/partition/BBMgr_InfinionMPF.cpp  # 51 0x88
  src/schemes/partition/BBMgr_SkipMPF_MLC.cpp  # 52 0x99
  src/schemes/skip/BBMgr_Skip_MLC3.cpp  # 53 0x8B
  src/schemes/partition/BBMgr_MixedStyleMPF.cpp  # 54 0x9C
  src/schemes/filesystem/BBMgr_MTK_FDM45.cpp  # 55 0x9D BBMgr_MTK_FDM45
  src/schemes/table/BBMgr_NFC_GMPF_LinBBT.cpp  # 56 0xA0
  src/schemes/xsr/BBMgr_GBBM2_PIA_RFS121.cpp  # 57 0x4D BBMgr_GBBM2_PIA_RFS121
  src/schemes/table/BBMgr_Skip_HCC_EFFS.cpp  # 58 0xA6
  src/schemes/table/BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp  # 59 0xAD
  src/schemes/table/BBMgr_Brevant_NAND.cpp  # 60 0xAE
  src/schemes/skip/BBMgr_VYR_QX9WNL.cpp  # 61 0x92
  src/schemes/skip/BBMgr_Skip_Atmel_Largepage.cpp  # 62 0xB5
  src/schemes/partition/BBMgr_RQ751_Broadcom.cpp  # 63 0x56
  src/schemes/table/BBMgr_Skip_MX51.cpp  # 64 0xB1
  src/schemes/table/BBMgr_Skip_iMX51_2Kpage.cpp  # 65 0xC5
  src/schemes/partition/BBMgr_MPF_Uboot.cpp  # 66 0xB8
  src/schemes/partition/BBMgr_Skip_Partition_Table.cpp  # 67 0xB7
  src/schemes/partition/BBMgr_PelloryMPF.cpp  # 68 0xBE
  src/schemes/skip/BBMgr_Skip_Monahans_ECC.cpp  # 69 0xC0
  src/schemes/table/BBMgr_Monahans_AtmelECC.cpp  # 70 0xC9
  src/schemes/filesystem/BBMgr_Datalight_v33.cpp  # 71 0xCE BBMgrDatalight_v33
  src/schemes/partition/BBMgr_FenloweSkipType.cpp  # 72 0xCB
  src/schemes/filesystem/BBMgr_Datalight_v33_BCM5892.cpp  # 73 0xD0 BBMgrDatalight_v33_BCM5892
  src/schemes/skip/BBMgr_Block0OnlyType.cpp  # 74 0xD1
  src/schemes/xsr/BBMgr_ADI_XSR.cpp  # 75 0xAC BBMgr_ADI_XSR
  src/schemes/filesystem/BBMgr_MTK_YXQ.cpp  # 76 0xB2 BBMgr_MTK_YXQ
  src/schemes/table/BBMgr_MTK_KVQ.cpp  # 77 0x94
  src/schemes/filesystem/BBMgr_Datalight_v41.cpp  # 78 0xD2 BBMgrDatalight_v41
  src/schemes/filesystem/BBMgr_Datalight_v41_OMAP.cpp  # 79 0xD4 BBMgrDatalight_v41_OMAP
  src/schemes/partition/BBMgr_MTK_MTD_MP.cpp  # 80 0xD5
  src/schemes/table/BBMgr_JQ_VOLMA.cpp  # 81 0xD6
  src/schemes/partition/BBMgr_SkipMPF_V21.cpp  # 82 0xD7
  src/schemes/partition/BBMgr_Skip_MPF_OMAP.cpp  # 83 0xD9
  src/schemes/skip/BBMgrQIR_No_Map_Config.cpp  # 84 0xA9
  src/schemes/table/BBMgr_GMPF_NFC_IMX35_BBT.cpp  # 85 0xDC
  src/schemes/partition/BBMgr_QMP_spBBM.cpp  # 86 0xDB
  src/schemes/partition/BBMgr_HX_Z710_04.cpp  # 87 0xB6
  src/schemes/table/BBMgr_Vandrel_RBA.cpp  # 88 0xDE BBMgrVandrelRBA
  src/schemes/partition/BBMgr_PelloryMPF_V2.cpp  # 89 0xDD
  src/schemes/table/BBMgr_BootRom.cpp  # 90 0xE1
  src/schemes/table/BBMgr_Skip_WQ_BBT.cpp  # 91 0xE3
  src/schemes/table/BBMgr_Monahans_InternalECC.cpp  # 92 0xE6
)
