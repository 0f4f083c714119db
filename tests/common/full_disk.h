// Runs `write` as on a full disk: a file size limit of 1000 bytes, whose
// signal is ignored, so that a write past it fails instead ("File too
// large").
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

inline void WithFullDisk(const std::function<void()>& write) {
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    write();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}
