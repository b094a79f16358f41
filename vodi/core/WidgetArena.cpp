/*
 * Hands out frame-lived memory by moving an offset through fixed blocks, and keeps the list of
 * open widgets and the clean-up calls beside it. Each allocation leaves a mark, which a free in
 * reverse order uses to rewind. Freeing bytes does not run a finalizer: a record that owns memory
 * is finalized first, then freed.
 */
#include "vodi/core/WidgetArena.hpp"

#include <iterator>
#include <new>

#include "core/foundation/Error.hpp"

namespace ridaz::vodi {

void* widgetArenaAlloc(WidgetArena& arena, std::size_t size, std::size_t align) {
    // Guarantees that the record fits an empty block, so the loop below ends.
    require(size + align <= WidgetArena::kBlockSize, "OOM");
    try {
        arena.marks.reserve(arena.marks.size() + 1);
        for (;;) {
            if (arena.block == arena.blocks.size())
                arena.blocks.push_back(std::make_unique<std::byte[]>(WidgetArena::kBlockSize));
            // Rounds up to the next multiple of `align`: 13 used bytes with alignment 8 give
            // offset 16.
            std::size_t offset = (arena.used + align - 1) / align * align;
            if (offset + size <= WidgetArena::kBlockSize) {
                void* p = arena.blocks[arena.block].get() + offset;
                arena.marks.push_back(WidgetArena::Mark{arena.block, arena.used, p});
                arena.used = offset + size;
                return p;
            }
            // The tail of the full block stays unused. The mark then names the new block at offset
            // 0, so freeing does not return to that tail.
            ++arena.block;
            arena.used = 0;
        }
    } catch (const std::bad_alloc&) {
        require(false, "OOM");
    }
    return nullptr;
}

void widgetArenaFree(WidgetArena& arena, void* ptr) {
    if (arena.marks.empty() || arena.marks.back().ptr != ptr) return;
    arena.block = arena.marks.back().block;
    arena.used = arena.marks.back().offset;
    arena.marks.pop_back();
}

void widgetStackPush(WidgetArena& arena, void* ptr) {
    try {
        arena.stack.push_back(ptr);
    } catch (const std::bad_alloc&) {
        require(false, "OOM");
    }
}

void widgetStackPop(WidgetArena& arena, void* ptr) {
    if (!arena.stack.empty() && arena.stack.back() == ptr) arena.stack.pop_back();
}

void widgetArenaAddFinalizer(WidgetArena& arena, void* ptr, void (*run)(void* ptr)) {
    try {
        arena.finalizers.push_back(WidgetArena::Finalizer{ptr, run});
    } catch (const std::bad_alloc&) {
        require(false, "OOM");
    }
}

void widgetArenaFinalize(WidgetArena& arena, void* ptr) {
    for (auto it = arena.finalizers.rbegin(); it != arena.finalizers.rend(); ++it) {
        if (it->ptr != ptr) continue;
        WidgetArena::Finalizer f = *it;
        // Erased before it runs, so the reset cannot run it a second time.
        arena.finalizers.erase(std::next(it).base());
        f.run(f.ptr);
        return;
    }
}

void widgetArenaReset(WidgetArena& arena) {
    while (!arena.finalizers.empty()) {
        WidgetArena::Finalizer f = arena.finalizers.back();
        arena.finalizers.pop_back();
        f.run(f.ptr);
    }
    arena.block = 0;
    arena.used = 0;
    arena.marks.clear();
    arena.stack.clear();
}

}  // namespace ridaz::vodi
