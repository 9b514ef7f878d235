/*
 * Runs each process as a thread and passes signals between them through one queue per process.
 * Process records, queues and pids sit behind g_mu, and waiting processes share g_cv: a sender
 * queues a buffer and wakes them, and each rechecks its own queue. A hidden header in front of
 * each buffer carries its sender, owner and size. Ending a process sets a flag that its waits
 * notice, which unwinds the thread by exception. Time goes through the simulated clock, except for
 * the timed receive, and debug text is kept under its own lock.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "ose_sim.h"
#include "sim/clock.h"

namespace ose {

namespace {

struct Header {
    PROCESS sender;
    PROCESS owner;
    uint32_t size;
};
// Header size rounded up to the strictest alignment, so the signal behind it is aligned for any
// plain type: with a 12-byte header and 16-byte alignment, (12 + 15) / 16 * 16 = 16.
constexpr size_t kHeader = (sizeof(Header) + alignof(std::max_align_t) - 1) /
                           alignof(std::max_align_t) * alignof(std::max_align_t);

Header* header_of(SIGNAL* s) {
    return reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(s) - kHeader);
}

struct Process {
    PROCESS pid;
    std::string name;
    OSENTRYPOINT entry = nullptr;
    std::deque<SIGNAL*> queue;
    // Set by kill_proc and never cleared; the waits test it under g_mu.
    bool killed = false;
    bool running = false;  // started and not yet returned
    std::thread thread;
};

std::mutex g_mu;
std::condition_variable g_cv;
std::map<PROCESS, std::unique_ptr<Process>> g_procs;
PROCESS g_next_pid = 0x10001;
std::atomic<size_t> g_live{0};
thread_local PROCESS t_self = 0;

std::mutex g_dbg_mu;
std::function<void(const std::string&)> g_sink;
std::vector<std::string> g_dbg;

// The caller must hold g_mu. The pointer stays good after the lock is dropped only while the
// record remains in g_procs.
Process* self_locked() {
    if (t_self == 0) {
        // A thread the RTOS did not start (a host, a test) gets a process
        // record on first use so that it can send and receive.
        auto p = std::make_unique<Process>();
        p->pid = g_next_pid++;
        p->name = "external";
        t_self = p->pid;
        g_procs[p->pid] = std::move(p);
    }
    return g_procs.at(t_self).get();
}

// A null selection takes any signal, as {0} does. With {2, 10, 20} the loop compares sel[1] and
// sel[2].
bool matches(const SIGSELECT* sel, SIGSELECT no) {
    if (!sel || sel[0] == 0) return true;
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no) return true;
    return false;
}

// Takes the oldest match and leaves the rest in order: from 5, 7, 5 the selection {1, 7} removes
// the 7. Ownership passes to the receiver here, not in send.
SIGNAL* take_locked(Process* p, const SIGSELECT* sel) {
    for (auto it = p->queue.begin(); it != p->queue.end(); ++it) {
        if (matches(sel, (*it)->sig_no)) {
            SIGNAL* s = *it;
            p->queue.erase(it);
            header_of(s)->owner = p->pid;
            return s;
        }
    }
    return nullptr;
}

void release(SIGNAL* s) {
    Header* h = header_of(s);
    h->~Header();
    ::operator delete(reinterpret_cast<void*>(h), std::align_val_t(alignof(std::max_align_t)));
    --g_live;
}

}  // namespace

PROCESS create_process(const char* name, OSENTRYPOINT entry, OSPRIORITY, OSADDRESS) {
    std::lock_guard<std::mutex> lk(g_mu);
    self_locked();
    auto p = std::make_unique<Process>();
    p->pid = g_next_pid++;
    p->name = name;
    p->entry = entry;
    PROCESS pid = p->pid;
    g_procs[pid] = std::move(p);
    return pid;
}

// Starting a process twice, or one without an entry, does nothing; an unknown pid throws from
// at().
void start(PROCESS pid) {
    std::lock_guard<std::mutex> lk(g_mu);
    Process* p = g_procs.at(pid).get();
    if (p->thread.joinable() || !p->entry) return;
    OSENTRYPOINT entry = p->entry;
    p->running = true;
    p->thread = std::thread([pid, entry] {
        // Must precede entry(), or self_locked would register this thread as a new external
        // process.
        t_self = pid;
        try {
            entry();
        } catch (const ProcessKilled&) {
        }
        std::lock_guard<std::mutex> lk2(g_mu);
        auto it = g_procs.find(pid);
        if (it != g_procs.end()) it->second->running = false;
    });
}

bool running(PROCESS pid) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_procs.find(pid);
    return it != g_procs.end() && it->second->running;
}

PROCESS current_process() {
    std::lock_guard<std::mutex> lk(g_mu);
    return self_locked()->pid;
}

void stop(PROCESS pid) {
    std::unique_lock<std::mutex> lk(g_mu);
    Process* me = self_locked();
    if (pid != me->pid) return;  // stopping another process is not used
    // Arriving signals also wake this wait, but only the killed flag ends it.
    g_cv.wait(lk, [me] { return me->killed; });
    throw ProcessKilled{};
}

SIGNAL* alloc(uint32_t size, SIGSELECT sig_no) {
    // The buffer always has room for sig_no: a request for 0 bytes gives 4, and 4 is the size
    // reported later.
    size_t n = std::max<size_t>(size, sizeof(SIGNAL));
    void* raw = ::operator new(kHeader + n, std::align_val_t(alignof(std::max_align_t)));
    std::memset(raw, 0, kHeader + n);
    Header* h = new (raw) Header{0, 0, uint32_t(n)};
    SIGNAL* s = reinterpret_cast<SIGNAL*>(reinterpret_cast<unsigned char*>(raw) + kHeader);
    s->sig_no = sig_no;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        h->owner = self_locked()->pid;
    }
    ++g_live;
    return s;
}

void send(SIGNAL** sig, PROCESS to) {
    std::lock_guard<std::mutex> lk(g_mu);
    Header* h = header_of(*sig);
    h->sender = self_locked()->pid;
    auto it = g_procs.find(to);
    if (it == g_procs.end()) {
        release(*sig);  // sent to a process that is gone: the buffer is lost
    } else {
        it->second->queue.push_back(*sig);
        // All waiters share g_cv, so waking just one could pick a process this signal is not for.
        g_cv.notify_all();
    }
    *sig = nullptr;
}

SIGNAL* receive(const SIGSELECT* sel) {
    std::unique_lock<std::mutex> lk(g_mu);
    Process* me = self_locked();
    SIGNAL* s = nullptr;
    // The predicate itself dequeues the signal. The killed flag is tested first, so a kill wins
    // over queued signals, and a null s afterwards can only mean a kill.
    g_cv.wait(lk, [&] {
        if (me->killed) return true;
        s = take_locked(me, sel);
        return s != nullptr;
    });
    if (!s) throw ProcessKilled{};
    return s;
}

SIGNAL* receive_w_tmo(uint32_t ms, const SIGSELECT* sel) {
    std::unique_lock<std::mutex> lk(g_mu);
    Process* me = self_locked();
    SIGNAL* s = nullptr;
    // Waits in real time, not on the simulated clock. The queue is tried before the killed flag,
    // so a matching signal is still delivered; a kill otherwise gives null instead of an
    // exception.
    g_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
        s = take_locked(me, sel);
        return s != nullptr || me->killed;
    });
    return s;
}

PROCESS sender(SIGNAL** sig) { return header_of(*sig)->sender; }

void free_buf(SIGNAL** sig) {
    if (*sig) release(*sig);
    *sig = nullptr;
}

uint32_t signal_size(SIGNAL* sig) { return header_of(sig)->size; }
uint32_t sigsize(SIGNAL** sig) { return header_of(*sig)->size; }
size_t live_buffers() { return g_live.load(); }

// Moves the simulated clock without sleeping: delay(5) adds 5,000,000 ns.
void delay(uint32_t ms) { sim::Clock::Advance(uint64_t(ms) * 1000000u); }

uint32_t system_clock_us() { return uint32_t(sim::Clock::Now() / 1000u); }

PROCESS hunt(const char* name) {
    std::lock_guard<std::mutex> lk(g_mu);
    // The map is ordered by pid, so among equal names the earliest created process is found.
    for (auto& [pid, p] : g_procs)
        if (p->name == name && !p->killed) return pid;
    return 0;
}

void kill_proc(PROCESS pid) {
    std::thread t;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_procs.find(pid);
        if (it == g_procs.end()) return;
        it->second->killed = true;
        // The thread is moved out and joined without g_mu, because it needs that lock to wake from
        // its wait and to clear running. The join lasts until entry returns or a wait throws.
        t = std::move(it->second->thread);
        g_cv.notify_all();
    }
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> lk(g_mu);
    // Looked up again, since the map may have changed while the lock was released.
    auto it = g_procs.find(pid);
    if (it != g_procs.end()) {
        for (SIGNAL* s : it->second->queue) release(s);
        if (pid != t_self) g_procs.erase(it);
    }
}

void reset() {
    std::vector<PROCESS> pids;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        // Pids are collected first because kill_proc takes g_mu itself and erases from the map.
        // The caller's own record is kept and only its queue is emptied.
        for (auto& [pid, p] : g_procs)
            if (pid != t_self) pids.push_back(pid);
    }
    for (PROCESS pid : pids) kill_proc(pid);
    std::lock_guard<std::mutex> lk(g_mu);
    if (t_self) {
        auto it = g_procs.find(t_self);
        if (it != g_procs.end()) {
            for (SIGNAL* s : it->second->queue) release(s);
            it->second->queue.clear();
        }
    }
}

void dbgprintf(const char* fmt, ...) {
    // Long writes (the scheme listing comes in chunks of 1024 characters and
    // more) are kept whole.
    char buf[1024];
    va_list ap, again;
    va_start(ap, fmt);
    // The first vsnprintf consumes ap, so a second pass needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string text;
    // n leaves out the terminator: 1023 characters fit in buf, 1024 need the second pass.
    if (n >= int(sizeof buf)) {
        text.resize(size_t(n));
        std::vsnprintf(text.data(), size_t(n) + 1, fmt, again);
    } else {
        text = n > 0 ? buf : "";
    }
    va_end(again);
    std::lock_guard<std::mutex> lk(g_dbg_mu);
    g_dbg.emplace_back(text);
    // The sink runs with g_dbg_mu held, so it must not call dbgprintf or the other debug
    // functions.
    if (g_sink) g_sink(text);
}

void set_debug_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lk(g_dbg_mu);
    g_sink = std::move(sink);
}

std::vector<std::string> debug_lines() {
    std::lock_guard<std::mutex> lk(g_dbg_mu);
    return g_dbg;
}

void clear_debug() {
    std::lock_guard<std::mutex> lk(g_dbg_mu);
    g_dbg.clear();
}

}  // namespace ose
