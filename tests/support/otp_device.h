// A test-only definition of this device with a one-time-programmable area:
// the real records and geometry, plus an OTP description whose entries are
// the device's first OTP sectors. The simulated part has no OTP area of its
// own, so the entries sit on array pages of one block and are entered with a
// command the part takes without effect (a read set-up); the program and
// read confirms are those of its array pages.
#pragma once
#include "KXAlgorithm.h"
#include "stdnand.h"

namespace test {

constexpr uint32_t kOtpBlock = 100;  // logical block holding the OTP pages
constexpr uint32_t kOtpSectors = 3;  // host sectors 2048, 2049, 2050 on pages 0, 1, 2

extern NAND_OTP_Info g_otp_info;
// The factory the handshake calls instead of AlgoCreate (LmAlgSetFactory).
KXAlgorithm* OtpDeviceFactory();

}  // namespace test
