// Counts heap traffic, to prove that the audio path never allocates. A test executable that uses it links
// CountingAllocator.cpp, which replaces the global operator new and delete with counting versions, so it is
// built on its own: the replacement must not reach the other tests.
#pragma once

namespace vesk::testing
{
/** Counts the allocations and releases made on the thread that armed it while it is armed: from construction
    (or resume()) until pause() or destruction, each called on that thread. Only one may exist at a time. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    void pause() noexcept;
    void resume() noexcept;

    long allocated() const noexcept;
    long released() const noexcept;
};
} // namespace vesk::testing
