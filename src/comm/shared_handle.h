#pragma once
// How a link holds its device handle so that closing from one thread never releases it
// under another: every user works on its own copy of the shared pointer, close() only
// drops the link's copy, and the handle is really closed when the last copy goes.

#include <memory>
#include <mutex>
#include <utility>

namespace orvalis {

template <class Handle>
class SharedHandle {
public:
    std::shared_ptr<Handle> get() const
    {
        std::lock_guard guard(_mutex);
        return _handle;
    }

    bool held() const
    {
        std::lock_guard guard(_mutex);
        return bool(_handle);
    }

    // The old handle is let go outside the mutex: closing it may take a moment and
    // nobody else should wait for that just to look at the pointer.
    void reset(std::shared_ptr<Handle> handle = {})
    {
        {
            std::lock_guard guard(_mutex);
            _handle.swap(handle);
        }
    }

private:
    mutable std::mutex _mutex;
    std::shared_ptr<Handle> _handle;
};

// Shares a freshly opened handle; whoever lets go of it last closes it, ignoring any
// failure of closing (a vanished device may refuse).
template <class Handle>
std::shared_ptr<Handle> closing_on_release(std::unique_ptr<Handle> handle)
{
    if (!handle)
        return {};
    return std::shared_ptr<Handle>(handle.release(), [](Handle* raw) {
        try {
            raw->close();
        } catch (...) {
        }
        delete raw;
    });
}

} // namespace orvalis
