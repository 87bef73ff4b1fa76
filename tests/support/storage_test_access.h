#pragma once

#include "app/core/sqlite_db.h"
#include "app/core/storage.h"

#include <type_traits>

namespace orvel {

// What tests and benches may reach behind the store's public operations: its raw connection,
// to check what a call wrote or to set a book up the way an older studio left it, and the drop
// of its kept counts. Never for the program's own code.
struct StorageTestAccess {
    static SqliteDb& con(Storage& store) { return store.con(); }
    static void invalidate_text_stats(Storage& store) { store._invalidate_text_stats(); }
};

inline SqliteDb& raw_con(Storage& store) { return StorageTestAccess::con(store); }

// The same through whatever points at the store: a pointer, a smart pointer or a test book's
// handle with its own `->`.
template <class Handle>
SqliteDb& raw_con_at(Handle&& handle) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<Handle>>) {
        return StorageTestAccess::con(*handle);
    } else {
        return StorageTestAccess::con(*handle.operator->());
    }
}

}  // namespace orvel
