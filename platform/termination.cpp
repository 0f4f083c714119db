#include "platform/termination.h"

#include <atomic>
#include <csignal>
#include <new>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the box's child, which is forked inside SDL: the child
// writes its pid here, the program's handler reads it.
struct SharedState {
    std::atomic<pid_t> boxChild;
    std::atomic<int> terminate;
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

SharedState* g_shared = nullptr;
// Read by a load on any thread.
std::atomic<int> g_requested{0};
bool g_delivered = false;
// Copied into every child by fork; set only while a box is being shown.
bool g_boxOpening = false;
pid_t g_program = 0;

void EndBoxChild() {
    const pid_t child = g_shared->boxChild.load();
    if (child > 0) {
        kill(child, SIGKILL);
    }
}

void OnTerminationSignal(int) {
    g_requested.store(1);
    if (g_shared != nullptr) {
        g_shared->terminate.store(1);
        EndBoxChild();
    }
}

// In every child the program forks, right after the fork.
void OnForkInChild() {
    if (!g_boxOpening) {
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_program) {
        _exit(1); // the program ended before the line above
    }
    for (int signal : kSignals) {
        std::signal(signal, SIG_DFL);
    }
    g_shared->boxChild.store(getpid());
    if (g_shared->terminate.load() != 0) {
        _exit(1); // the signal came before the pid was there to end
    }
}

} // namespace

void InstallTerminationHandlers() {
    void* page = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
        g_shared = new (page) SharedState{};
        g_program = getpid();
        pthread_atfork(nullptr, nullptr, OnForkInChild);
    }
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }
}

bool TerminationRequested() {
    return g_requested.load() != 0;
}

void ForgetTerminationRequest() {
    g_requested.store(0);
    g_delivered = false;
    if (g_shared != nullptr) {
        g_shared->terminate.store(0);
    }
}

bool TakeTerminationRequest() {
    if (g_requested.load() == 0 || g_delivered) {
        return false;
    }
    g_delivered = true;
    return true;
}

BoxChildScope::BoxChildScope() {
    g_boxOpening = g_shared != nullptr;
}

BoxChildScope::~BoxChildScope() {
    g_boxOpening = false;
    if (g_shared != nullptr) {
        g_shared->boxChild.store(0);
    }
}

} // namespace platform
