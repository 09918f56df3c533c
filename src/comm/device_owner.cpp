#include "comm/device_owner.h"

#include "comm/io_error.h"

namespace orvalis {

namespace {

std::exception_ptr closed_failure()
{
    return std::make_exception_ptr(IoError("device closed"));
}

} // namespace

DeviceOwner::DeviceOwner() : _state(std::make_shared<State>())
{
    // The thread keeps its own share of the state and ends by itself after its last call, so
    // nobody ever waits for it: closing returns at once, whoever closes.
    std::thread thread(&DeviceOwner::serve, _state);
    {
        std::lock_guard guard(_state->mutex);
        _state->owner = thread.get_id();
    }
    thread.detach();
}

DeviceOwner::~DeviceOwner()
{
    finish();
}

void DeviceOwner::finish(std::function<void()> last)
{
    std::deque<Job> refused;
    {
        std::lock_guard guard(_state->mutex);
        if (_state->finishing)
            return;
        _state->finishing = true;
        _state->last = std::move(last);
        // Calls that have not started yet never reach the device.
        refused.swap(_state->jobs);
    }
    _state->wake.notify_all();
    for (Job& job : refused)
        job.refuse(closed_failure());
}

std::thread::id DeviceOwner::thread_id() const
{
    std::lock_guard guard(_state->mutex);
    return _state->owner;
}

bool DeviceOwner::on_owner_thread() const
{
    return thread_id() == std::this_thread::get_id();
}

void DeviceOwner::post(Job job)
{
    {
        std::lock_guard guard(_state->mutex);
        if (!_state->finishing) {
            _state->jobs.push_back(std::move(job));
            _state->wake.notify_all();
            return;
        }
    }
    job.refuse(closed_failure());
}

void DeviceOwner::serve(const std::shared_ptr<State>& state)
{
    std::unique_lock guard(state->mutex);
    for (;;) {
        state->wake.wait(guard, [&] { return state->finishing || !state->jobs.empty(); });
        if (state->finishing)
            break;
        Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        guard.unlock();
        job.work();
        guard.lock();
    }
    std::function<void()> last = std::move(state->last);
    guard.unlock();
    // Closing ignores failures: a vanished device may refuse.
    if (last) {
        try {
            last();
        } catch (...) {
        }
    }
}

} // namespace orvalis
