// The widget arena and widget stack: where the records of container widgets
// that are handed back to their caller live for one frame.
//
// A bump allocator in blocks that are kept from frame to frame, so a frame's
// widgets cost no allocation once the first frames have sized it. A widget
// that ends while it is the newest allocation gives its bytes back at once, so
// a deep but sequential tree reuses the same space. The stack lists the arena
// widgets still open, newest last. Both are emptied at the end of the frame.
// A record that owns memory (a focus group's member list) leaves a finalizer
// that runs when the record is released, or at the end of the frame for a
// record whose widget was never ended.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace ridaz::vodi {

struct WidgetArena {
    static constexpr std::size_t kBlockSize = 64 * 1024;

    // Where one allocation starts, so that freeing the newest rewinds to it.
    struct Mark {
        std::size_t block = 0;
        std::size_t offset = 0;
        void* ptr = nullptr;
    };

    std::vector<std::unique_ptr<std::byte[]>> blocks;  // each kBlockSize bytes
    std::size_t block = 0;                              // the block being filled
    std::size_t used = 0;                               // bytes used in it
    std::vector<Mark> marks;                            // live allocations, oldest first
    std::vector<void*> stack;                           // open arena widgets, newest last

    // Destroys a record in place.
    struct Finalizer {
        void* ptr = nullptr;
        void (*run)(void* ptr) = nullptr;
    };
    std::vector<Finalizer> finalizers;  // records that own memory, oldest first
};

// `size` bytes aligned to `align`; stops the process with "OOM" when no
// memory can be had or the record is larger than a block.
void* widgetArenaAlloc(WidgetArena& arena, std::size_t size, std::size_t align);

// Gives the bytes back when `ptr` is the newest allocation; otherwise they
// stay until the reset.
void widgetArenaFree(WidgetArena& arena, void* ptr);

// Pushes an open widget; "OOM" when the stack cannot grow.
void widgetStackPush(WidgetArena& arena, void* ptr);
// Takes the widget off the stack when it is the top entry.
void widgetStackPop(WidgetArena& arena, void* ptr);

// Registers the finalizer of a record that owns memory; "OOM" when the list
// cannot grow.
void widgetArenaAddFinalizer(WidgetArena& arena, void* ptr, void (*run)(void* ptr));
// Runs and drops the record's finalizer, if it has one.
void widgetArenaFinalize(WidgetArena& arena, void* ptr);

// End of frame: the finalizers left run newest first, every record goes, the
// blocks stay for the next frame.
void widgetArenaReset(WidgetArena& arena);

}  // namespace ridaz::vodi
