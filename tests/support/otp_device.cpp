#include "support/otp_device.h"

#include "MTI_29F2G16ABAEA_TSOP48.h"

namespace test {

namespace {
const NAND_OTP_Entry kEntries[kOtpSectors] = {
    {2048, kOtpBlock, 0, 0},
    {2049, kOtpBlock, 1, 0},
    {2050, kOtpBlock, 2, 0},
};
}  // namespace

NAND_OTP_Info g_otp_info = {
    kOtpSectors, 1, {0x00},
    0x3,   // confirm after the read address and after the program data
    0x30,  // read confirm
    0x10,  // program confirm
    kEntries,
};

KXAlgorithm* OtpDeviceFactory() {
    StdNand* e =
        StdNand::CreateObj(&_parms, _pins, _sects, &alg_params, &g_otp_info, 0, 0, 0, 0, 0, false);
    return e ? static_cast<KXAlgorithm*>(e) : nullptr;
}

}  // namespace test
