#pragma once
// A one-shot completion that coroutines wait for: the one awaitable the
// player's own waits are built on (a DELAY or page operation of the action
// engine, a canvas operation deferred to the next frame, a libmpv request).

#include <coroutine>
#include <utility>
#include <vector>

namespace Awaiters {

// When the waiters of a one-shot resume.
enum class Resume {
    // Inside finish(), in the order they started waiting.
    Inline,
    // From the event loop, never inside finish(): whoever finishes the
    // one-shot is not re-entered by the code that waited, which may well
    // drop the last reference to the object that is finishing it.
    FromEventLoop,
};

// Posts the resumption of `waiter` to the application's event loop.
void resumeFromEventLoop(std::coroutine_handle<> waiter);

// Pending until the first finish(), which stores the result and resumes
// every waiter; later calls change nothing. A coroutine awaiting it gets the
// result (at once when it is finished already). Whoever waits keeps the
// one-shot alive until it has resumed (usually by a std::shared_ptr of its
// own); whoever finishes it must not rely on it still existing afterwards.
template <typename Result>
class OneShot {
public:
    OneShot() = default;
    explicit OneShot(Resume resume) : _resume(resume) {}
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    bool isDone() const noexcept { return _done; }
    const Result& result() const noexcept { return _result; }

    // Whether this call finished it (false when it was finished already).
    bool finish(Result result = Result())
    {
        if (_done)
            return false;
        _done = true;
        _result = std::move(result);
        // Taken out first: a waiter resumed inline may destroy this object.
        const Resume resume = _resume;
        const std::coroutine_handle<> first = std::exchange(_first, nullptr);
        std::vector<std::coroutine_handle<>> more = std::exchange(_more, {});
        if (first)
            resumeOne(first, resume);
        for (const std::coroutine_handle<> waiter : more)
            resumeOne(waiter, resume);
        return true;
    }

    // Holds a plain pointer: g++ 12 may destroy a temporary inside a
    // co_await expression twice, so the awaiter must own nothing.
    struct Awaiter {
        OneShot* shot;
        bool await_ready() const noexcept { return shot->_done; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            if (!shot->_first)
                shot->_first = waiter;
            else
                shot->_more.push_back(waiter);
        }
        const Result& await_resume() const noexcept { return shot->_result; }
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

private:
    static void resumeOne(std::coroutine_handle<> waiter, Resume resume)
    {
        if (resume == Resume::Inline)
            waiter.resume();
        else
            resumeFromEventLoop(waiter);
    }

    Resume _resume = Resume::Inline;
    bool _done = false;
    Result _result{};
    // The first waiter is kept apart: most one-shots have exactly one, and
    // it needs no allocation.
    std::coroutine_handle<> _first;
    std::vector<std::coroutine_handle<>> _more;
};

} // namespace Awaiters
