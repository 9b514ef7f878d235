/*
 * Plays the programmer's host in memory, with the image, sector lists, workspace and allocations
 * held as members, while many calls leave a line of text in the record. The mask of active sockets
 * is not a member but lives in the DUT control register, so socket state and miscompares both act
 * through it. Supplies, pins and drivers are passed on to m_hw when one is attached, and waits
 * advance the simulated clock. Sector changes from the module stay pending until SectorSelUpdate
 * commits them.
 */
#include "sim_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hw.h"
#include "hw/address_map.h"
#include "sim/clock.h"

namespace sim {

namespace {
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    // vsnprintf cuts longer text to 511 characters and a terminator, so a long argument shortens
    // the record but can't overrun the buffer.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}
}  // namespace

// The base class is built before the members, so f and m are still whole when the text is
// formatted and are moved only afterwards. The flag h keeps a null message apart from an empty
// one.
HostException::HostException(uint32_t c, uint16_t l, std::string f, std::string m, bool h)
    : std::runtime_error(
          fmt("error %u at %s line %u%s%s", c, f.c_str(), unsigned(l), h ? ": " : "", m.c_str())),
      code(c),
      line(l),
      file(std::move(f)),
      msg(std::move(m)),
      has_msg(h) {}

SimHost::SimHost() {
    SetSectorCount(2078);
    SetWorkspaceSize(kDefaultWorkspaceBytes);
    SetImage({});
}

// Frees what the module took with MemAlloc and never gave back.
SimHost::~SimHost() {
    for (auto& [p, n] : m_allocs) std::free(p);
}

// The size is kept as a member string because InfoStringGet hands out a pointer into it, which a
// later SetImage can invalidate.
void SimHost::SetImage(std::vector<uint8_t> image) {
    m_image = std::move(image);
    m_image_size_text = std::to_string(m_image.size());
}

std::vector<uint8_t> SimHost::TakeImage() {
    std::vector<uint8_t> image = std::move(m_image);
    SetImage({});
    return image;
}

// Clamps the range to the image, offset first so that the subtraction for len can't wrap. With 100
// bytes, offset 90 and len 50 give 10 bytes, and buf_last points at byte 99. An empty window has
// buf_last equal to buf_start, just like a window of one byte. The pointers lead into m_image and
// hold only until it is replaced or resized.
ImagePageInfo SimHost::Window(uint32_t offset, uint32_t len, uint32_t first_block,
                              uint32_t num_blocks) {
    ImagePageInfo info{};
    if (offset > m_image.size()) offset = uint32_t(m_image.size());
    if (len > m_image.size() - offset) len = uint32_t(m_image.size() - offset);
    info.buf_start = m_image.data() + offset;
    info.buf_last = len ? info.buf_start + len - 1 : info.buf_start;
    info.buf_image_offset = offset;
    info.first_block = first_block;
    info.num_blocks = num_blocks;
    return info;
}

namespace {
constexpr uint64_t kBlock = uint64_t(nand::kPagesPerBlock) * nand::kPageBytes;
}

void SimHost::SetJobImage(std::vector<uint8_t> image) {
    // Rounds up to whole blocks and pads with 0xFF: kBlock + 1 bytes become 2 * kBlock, so two
    // blocks are then selected for programming. An empty image stays empty and selects none.
    image.resize(size_t((image.size() + kBlock - 1) / kBlock * kBlock), 0xFF);
    const uint32_t blocks = uint32_t(image.size() / kBlock);
    SetImage(std::move(image));
    // Lets ImageBufGet answer for the whole device, with 0xFF beyond the bytes the image holds.
    m_buffer_bytes = uint64_t(nand::kBlocks) * kBlock;
    SelectFirstBlocks(SECTOR_LIST_PROGRAM, blocks);
    SelectFirstBlocks(SECTOR_LIST_ERASE, uint32_t(m_pending[SECTOR_LIST_ERASE].size()));
}

bool SimHost::BlockHoldsData(uint32_t b) const {
    if (uint64_t(b) * kBlock >= m_image.size()) return false;
    const uint8_t* p = m_image.data() + size_t(b * kBlock);
    // The last block of the image may be partial, so only the bytes present are examined.
    const size_t n = size_t(std::min<uint64_t>(kBlock, m_image.size() - b * kBlock));
    return std::any_of(p, p + n, [](uint8_t c) { return c != 0xFF; });
}

// Finds the end of the highest committed program sector below room and grows the image to reach
// it. With sectors 0 and 5 selected and room 10, last is 6, so the image holds at least six
// blocks. The resize must come before Window, since it can move the storage that the window points
// into.
ImagePageInfo SimHost::RequestWindow(uint32_t room) {
    uint32_t last = 0;
    const auto& program = m_committed[SECTOR_LIST_PROGRAM];
    for (uint32_t s = 0; s < room && s < program.size(); ++s)
        if (program[s]) last = s + 1;
    if (last * kBlock > m_image.size()) m_image.resize(size_t(last * kBlock), 0xFF);
    return Window(0, uint32_t(m_image.size()), 0, room);
}

// Writes both the pending and the committed list, so the choice holds at once without
// SectorSelUpdate. An n beyond the list selects every sector in it.
void SimHost::SelectFirstBlocks(SECTOR_LIST_E list, uint32_t n) {
    // The host's own selection, not a call of the module's: not recorded.
    for (uint32_t s = 0; s < m_pending[list].size(); ++s) m_pending[list][s] = s < n;
    m_committed[list] = m_pending[list];
}

std::vector<uint32_t> SimHost::Unselected(SECTOR_LIST_E list, uint32_t n) const {
    std::vector<uint32_t> out;
    // Sectors past the end of the list count as unselected.
    for (uint32_t s = 0; s < n; ++s)
        if (s >= m_committed[list].size() || !m_committed[list][s]) out.push_back(s);
    return out;
}

void SimHost::SetSectorCount(uint32_t n, bool selected) {
    for (int l = 0; l < 2; ++l) {
        m_committed[l].assign(n, selected);
        m_pending[l].assign(n, selected);
    }
}

void SimHost::SetWorkspaceSize(uint32_t bytes) {
    // At least one byte is requested, so a null result means failure even for size 0; the size
    // reported later is still the one asked for.
    m_workspace.reset(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
    if (!m_workspace) throw std::bad_alloc();
    m_workspace_bytes = bytes;
}

void SimHost::EnableAllSockets() { SetActiveMask(0xF); }

uint64_t SimHost::LiveBytes() const {
    uint64_t n = 0;
    for (auto& [p, b] : m_allocs) n += b;
    return n;
}

bool SimHost::Committed(SECTOR_LIST_E list, uint32_t sector) const {
    return sector < m_committed[list].size() && m_committed[list][sector];
}
bool SimHost::Pending(SECTOR_LIST_E list, uint32_t sector) const {
    return sector < m_pending[list].size() && m_pending[list][sector];
}

// A pin that was never set reads as low.
PIN_LEVEL_E SimHost::PinLevelOf(PIN_NAME_E pin) const {
    auto it = m_pins.find(pin);
    return it == m_pins.end() ? PIN_LOW : it->second;
}

// Clears only what was recorded. The call counters and the position in the miscompare script run
// on, so a planned abort or allocation failure keeps its place.
void SimHost::ClearRecords() {
    m_evtlog.clear();
    m_calls.clear();
    m_miscompares.clear();
    m_exceptions.clear();
    m_failed_mask = 0;
}

// The supply number must be 1 to 3, as it is the latch index plus one. Without apply, the level
// waits in its latch for a later call on any supply that does apply.
void SimHost::SupplySet(int supply, uint16_t level, bool apply) {
    Record(fmt("Supply%dSet(%u,%d)", supply, unsigned(level), int(apply)));
    m_supply_latched[supply - 1] = level;
    if (apply) {
        // Applying puts every latched level on the sockets, not only this one.
        for (int s = 0; s < 3; ++s) {
            m_supply_applied[s] = m_supply_latched[s];
            if (m_hw) m_hw->SupplyApplied(s + 1, m_supply_latched[s]);
        }
    }
}

void SimHost::PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int, int) {
    if (m_record_all) Record(fmt("PinLevelSet(%u,%u)", unsigned(pin), unsigned(level)));
    m_pins[pin] = level;
    if (m_hw) m_hw->PinLevel(pin, level);
}

int SimHost::SysEvtChk() {
    ++m_sysevt_calls;
    // Zero in m_abort_from means no abort. With 3, the first two calls return 0, and the third and
    // all later ones return 1.
    return m_abort_from && m_sysevt_calls >= m_abort_from ? 1 : 0;
}

void SimHost::PinDriverSet(PIN_NAME_E pin, PIN_MODE_E mode, PIN_LEVEL_E idle) {
    Record(fmt("PinDriverSet(%u,%u,%u)", unsigned(pin), unsigned(mode), unsigned(idle)));
}

void SimHost::WaitUs(uint32_t us) {
    Record(fmt("WaitUs(%u)", us));
    // The clock counts nanoseconds. Widening before the multiplication matters: 5,000,000 us is
    // 5,000,000,000 ns, more than 32 bits hold.
    Clock::Advance(uint64_t(us) * 1000);
}
void SimHost::WaitMs(uint32_t ms) {
    Record(fmt("WaitMs(%u)", ms));
    Clock::Advance(uint64_t(ms) * 1000000);
}

uint32_t SimHost::SktBaseAddrGet() {
    Record("SktBaseAddrGet");
    return hw::addr::kSocketPort;
}
uint32_t SimHost::GangSktBaseAddrGet() {
    Record("GangSktBaseAddrGet");
    return hw::addr::kGangData;
}
uint32_t SimHost::GangCompareAddrGet() {
    Record("GangCompareAddrGet");
    return hw::addr::kGangCompare;
}
uint32_t SimHost::AuxBaseAddrGet() {
    Record("AuxBaseAddrGet");
    return hw::addr::kAuxMask;
}
uint32_t SimHost::SingleSktBaseAddrGet() {
    Record("SingleSktBaseAddrGet");
    return hw::addr::kSingleSocket;
}

const char* SimHost::InfoStringGet(int index) {
    Record(fmt("InfoStringGet(%d)", index));
    return index == INFO_IMAGE_SIZE ? m_image_size_text.c_str() : "";
}

bool SimHost::HostFlagGet(int id) {
    auto it = m_flags.find(id);
    return it != m_flags.end() && it->second;
}

void SimHost::PinsReset(int arg) { Record(fmt("PinsReset(%d)", arg)); }

uint16_t SimHost::ActiveMask() const {
    return uint16_t(hw::Read16(hw::addr::kDutCtrl) >> 12 & 0xF);
}

// The mask sits in bits 12 to 15, and the lower twelve bits must survive the write: 0xF123 with
// mask 0x5 becomes 0x5123.
void SimHost::SetActiveMask(uint16_t mask) {
    uint16_t v = hw::Read16(hw::addr::kDutCtrl);
    hw::Write16(hw::addr::kDutCtrl, uint16_t((v & 0x0FFF) | (mask & 0xF) << 12));
}

bool SimHost::MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address,
                         uint16_t expected) {
    Record(fmt("MisCompare(%u,0x%02X,0x%X,0x%X)", unsigned(op), unsigned(mask), address,
               unsigned(expected)));
    m_miscompares.push_back({op, mask, address, expected});
    m_failed_mask |= mask & 0xF;
    // A failed socket leaves the active mask and takes no part in later cycles.
    if (m_miscompare_disables) SetActiveMask(uint16_t(ActiveMask() & ~mask));
    // Scripted answers are used up in order, one for each call, before the default applies.
    if (m_miscompare_next < m_miscompare_script.size())
        return m_miscompare_script[m_miscompare_next++];
    return m_miscompare_default;
}

bool SimHost::SectorSelGet(SECTOR_LIST_E list, uint32_t sector) {
    if (m_record_all) Record(fmt("SectorSelGet(%u,%u)", unsigned(list), sector));
    // The list number is checked before it serves as an index; an unknown list or sector reads as
    // unselected.
    return list <= SECTOR_LIST_PROGRAM && sector < m_committed[list].size() &&
           m_committed[list][sector];
}

// Changes the pending list only, so SectorSelGet still gives the old value until the update. A
// sector out of range is recorded but otherwise ignored.
void SimHost::SectorSelSet(SECTOR_LIST_E list, uint32_t sector, bool selected) {
    Record(fmt("SectorSelSet(%u,%u,%d)", unsigned(list), sector, int(selected)));
    if (list <= SECTOR_LIST_PROGRAM && sector < m_pending[list].size())
        m_pending[list][sector] = selected;
}

void SimHost::SectorSelUpdate() {
    Record("SectorSelUpdate");
    m_committed[0] = m_pending[0];
    m_committed[1] = m_pending[1];
}

void SimHost::BusTimingSet(int timing) { Record(fmt("BusTimingSet(%d)", timing)); }

// With m_memfail_from at 3, the third call and all later ones return null; 0 turns this off. A
// request for 0 bytes still gets a pointer of its own, and m_allocs keeps the requested size for
// LiveBytes and MemFree.
void* SimHost::MemAlloc(uint32_t bytes) {
    ++m_memalloc_calls;
    Record(fmt("MemAlloc(%u)", bytes));
    if (m_memfail_from && m_memalloc_calls >= m_memfail_from) return nullptr;
    void* p = std::malloc(bytes ? bytes : 1);
    if (p && m_memfill >= 0) std::memset(p, m_memfill, bytes);
    if (p) m_allocs[p] = bytes;
    return p;
}

void SimHost::MemFree(void* p) {
    Record("MemFree");
    if (!p) return;
    // The lookup comes before the free, so a second free of the same pointer throws instead of
    // damaging the heap, unless the address has been handed out again since.
    auto it = m_allocs.find(p);
    if (it == m_allocs.end())
        throw std::logic_error("MemFree of a pointer the host did not hand out");
    std::free(p);
    m_allocs.erase(it);
}

// When the name is unknown, value is left untouched, so the caller must look at the result first.
bool SimHost::SFValueGet(const char* name, uint32_t* value) {
    if (m_record_all) Record(fmt("SFValueGet(%s)", name));
    auto it = m_features.find(name);
    if (it == m_features.end()) return false;
    *value = it->second;
    return true;
}

bool SimHost::SFStringGet(const char* name, char* dest) {
    Record(fmt("SFStringGet(%s)", name));
    auto it = m_strings.find(name);
    if (it == m_strings.end()) return false;
    // The destination must have room for SF_STRING_MAX bytes; longer text is cut and still
    // terminated.
    std::snprintf(dest, SF_STRING_MAX, "%s", it->second.c_str());
    return true;
}

void SimHost::EvtLogPost(const char* text) {
    m_evtlog.emplace_back(text);
    if (m_echo) m_echo(m_evtlog.back());
}

bool SimHost::PinValid(PIN_NAME_E pin) { return pin != PIN_NONE; }

// Never returns. A copy goes into m_exceptions before the throw, so the error stays on record even
// if the module catches it.
void SimHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) {
    Record(fmt("ExceptionThrow(%u,%u,%s)", code, unsigned(line), file ? file : ""));
    HostException e(code, line, file ? file : "", msg ? msg : "", msg != nullptr);
    m_exceptions.push_back(e);
    throw e;
}

void SimHost::DutStateSet(DUT_STATE_E state, int socket) {
    Record(fmt("DutStateSet(%u,%d)", unsigned(state), socket));
    if (socket < 1 || socket > 4) return;
    // Sockets count from the top bit down: socket 1 is bit 3 (0x8) and socket 4 is bit 0 (0x1).
    // DutStateGet uses the same order.
    const uint16_t bit = uint16_t(1u << (4 - socket));
    const uint16_t m = ActiveMask();
    SetActiveMask(state == DUT_ENABLED ? uint16_t(m | bit) : uint16_t(m & ~bit));
}

// Reads the register, so a socket that a miscompare took out of the mask shows as disabled here.
DUT_STATE_E SimHost::DutStateGet(uint16_t socket) {
    if (socket < 1 || socket > 4) return DUT_DISABLED;
    return (ActiveMask() >> (4 - socket) & 1) ? DUT_ENABLED : DUT_DISABLED;
}

const uint32_t* SimHost::OpInfoGet() { return m_op_info; }

// The area stays owned by the host, and SetWorkspaceSize replaces it, so an older pointer must not
// be used after that.
uint32_t SimHost::WorkspaceGet(void** area) {
    *area = m_workspace.get();
    return m_workspace_bytes;
}

// Returns the number of bytes written, counting the 0xFF fill. With an image of 100 bytes and a
// buffer size of 200, offset 90 and len 50 copy 10 bytes, fill 40 and return 50, while offset 200
// returns 0. The pointer in dest is not moved on.
uint32_t SimHost::ImageBufGet(uint32_t offset, uint8_t** dest, uint32_t len) {
    if (m_record_all) Record(fmt("ImageBufGet(%u,%u)", offset, len));
    const uint64_t size = std::max<uint64_t>(m_image.size(), m_buffer_bytes);
    if (offset >= size || !dest || !*dest) return 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(len, size - offset));
    const uint32_t held =
        offset < m_image.size() ? uint32_t(std::min<uint64_t>(n, m_image.size() - offset)) : 0;
    if (held) std::memcpy(*dest, m_image.data() + offset, held);
    std::memset(*dest + held, 0xFF, n - held);
    return n;
}

uint32_t SimHost::HWAddrGet(HW_ADDR_E index) {
    Record(fmt("HWAddrGet(%u)", unsigned(index)));
    return hw::addr::HWAddr(index);
}

void SimHost::ScanModeSet(bool on) { Record(fmt("ScanModeSet(%d)", int(on))); }

void SimHost::DriversEnable(bool on) {
    Record(fmt("DriversEnable(%d)", int(on)));
    m_drivers = on;
    if (m_hw) m_hw->DriversEnabled(on);
}

}  // namespace sim
