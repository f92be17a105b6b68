// cli::writeAll, which copies a piped picture into its file, on descriptors
// that stop it part-way: a pipe whose writes signals interrupt, with nothing
// written or part of it, and a device that refuses every write.
#include "StdinPicture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

std::atomic<int> gInterruptions{0};

void countInterruption(int) { gInterruptions.fetch_add(1); }

// A signal handler installed without SA_RESTART, so that a write it
// interrupts returns (EINTR, or the part written so far) rather than
// resuming, and SIGPIPE ignored; what was there before comes back when this
// goes.
class InterruptingSignal {
public:
    explicit InterruptingSignal(int signal) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = countInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal_, &action, &before_);
        pipeBefore_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~InterruptingSignal() {
        sigaction(signal_, &before_, nullptr);
        std::signal(SIGPIPE, pipeBefore_);
    }

private:
    int signal_;
    struct sigaction before_ {};
    void (*pipeBefore_)(int) = SIG_DFL;
};

// The pipe starts full, so the first write blocks with nothing written; the
// reader interrupts it again and again, then interrupts between the reads
// that make room, so later writes stop part-way. Every byte arrives once, in
// order.
TEST(WriteAll, WritesThatSignalsInterruptGoOnUntilAllIsWritten) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    std::size_t filled = 0;
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const char zero[512] = {};
    for (ssize_t n = 0; (n = write(ends[1], zero, sizeof zero)) > 0;) filled += static_cast<std::size_t>(n);
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);

    std::vector<char> data(256 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251 + 1);

    InterruptingSignal interrupting(SIGUSR1);
    gInterruptions = 0;
    const pthread_t writer = pthread_self();
    std::string got;
    std::thread reader([&] {
        for (int i = 0; i < 20; ++i) {
            usleep(2000);
            pthread_kill(writer, SIGUSR1);
        }
        char buffer[1000];
        // At most a byte more than is written: a writer that repeats itself is
        // stopped by the closed pipe rather than filling it for ever.
        while (got.size() <= filled + data.size()) {
            const ssize_t n = read(ends[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            pthread_kill(writer, SIGUSR1);
        }
        close(ends[0]);
    });
    const bool written = cli::writeAll(ends[1], data.data(), data.size());
    const int error = errno;
    close(ends[1]);
    reader.join();

    EXPECT_TRUE(written) << std::strerror(error);
    EXPECT_GT(gInterruptions.load(), 0);
    ASSERT_EQ(got.size(), filled + data.size());
    EXPECT_EQ(got.substr(0, filled), std::string(filled, '\0'));
    EXPECT_TRUE(got.compare(filled, std::string::npos, data.data(), data.size()) == 0)
        << "the bytes arrived changed, repeated or out of order";
}

// A full disk: the write fails, with the system's reason, and nothing is
// tried again. With nothing to write, nothing is written, so it succeeds.
TEST(WriteAll, AFullDeviceFailsWithItsReasonAndNothingToWriteSucceeds) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    const char data[100] = {1};
    errno = 0;
    EXPECT_FALSE(cli::writeAll(full, data, sizeof data));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(cli::writeAll(full, data, 0));
    close(full);
}

}  // namespace
