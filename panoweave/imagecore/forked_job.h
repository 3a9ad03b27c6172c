// A job forked onto a thread of its own and joined later. A thread that
// cannot be started runs the job inline; an exception of the job is caught
// and kept for the joiner.
#ifndef PANOWEAVE_IMAGECORE_FORKED_JOB_H
#define PANOWEAVE_IMAGECORE_FORKED_JOB_H

#include <exception>
#include <functional>
#include <thread>

class ForkedJob {
public:
    ForkedJob() = default;
    ForkedJob(const ForkedJob&) = delete;
    ForkedJob& operator=(const ForkedJob&) = delete;
    ~ForkedJob() { join(); }

    void start(std::function<void()> job) {
        join();
        job_ = std::move(job);
        error_ = nullptr;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            run();
        }
    }

    void join() {
        if (thread_.joinable()) thread_.join();
    }

    // The exception the job ended with, valid after join().
    std::exception_ptr error() const { return error_; }

private:
    void run() {
        try {
            job_();
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    std::function<void()> job_;
    std::thread thread_;
    std::exception_ptr error_;
};

#endif
