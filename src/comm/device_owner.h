#pragma once
// One thread that makes every call on one device handle. On Windows both hidapi and
// libserialport leave overlapped I/O of a handle pending between calls, tied to the thread
// that issued it: a handle closed from another thread frees buffers the kernel still writes
// into, and a thread that ends cancels the I/O under the next call. So each open device gets
// its own owner thread; other threads hand it their calls and wait for the answer.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace orvalis {

class DeviceOwner {
public:
    // Starts the owner thread.
    DeviceOwner();
    // Finishes the owner (without a last call) unless finish() came before; never waits.
    ~DeviceOwner();
    DeviceOwner(const DeviceOwner&) = delete;
    DeviceOwner& operator=(const DeviceOwner&) = delete;

    // Runs `call` on the owner thread and waits for it; its result or its failure comes back
    // to the caller. After finish() it fails at once with IoError "device closed", and so does
    // a call still queued when finish() comes.
    template <class Call>
    std::invoke_result_t<Call&> run(Call&& call);

    // Runs `last` on the owner thread once the call in progress (if any) has returned, then
    // ends the thread. Returns at once, from any thread; a second finish() is ignored.
    void finish(std::function<void()> last = {});

    // The owner thread, for tests and assertions.
    std::thread::id thread_id() const;

private:
    struct Job {
        std::function<void()> work;
        std::function<void(std::exception_ptr)> refuse;
    };
    struct State;

    // Queues a job; refuses it (on the calling thread) when the owner has finished.
    void post(Job job);
    bool on_owner_thread() const;
    static void serve(const std::shared_ptr<State>& state);

    // Shared with the owner thread, which outlives this object until its last call is done.
    std::shared_ptr<State> _state;
};

struct DeviceOwner::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool finishing = false;
    std::function<void()> last;
    std::thread::id owner;
};

template <class Call>
std::invoke_result_t<Call&> DeviceOwner::run(Call&& call)
{
    using Result = std::invoke_result_t<Call&>;
    // A call made from inside another call must not wait for itself.
    if (on_owner_thread())
        return call();
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    // `call` stays alive: this thread waits for the answer before it returns.
    post(Job{[promise, &call] {
                 try {
                     if constexpr (std::is_void_v<Result>) {
                         call();
                         promise->set_value();
                     } else {
                         promise->set_value(call());
                     }
                 } catch (...) {
                     promise->set_exception(std::current_exception());
                 }
             },
             [promise](std::exception_ptr refusal) { promise->set_exception(std::move(refusal)); }});
    return answer.get();
}

} // namespace orvalis
