#pragma once
// The arenas of finished translations, kept for the next ones: a batch or a server translates
// job after job in memory that stays allocated, instead of asking the heap anew for each job.
#include <memory>

#include "Common/Arena.h"

namespace Ferrow::Common {

class ArenaPool {
public:
    // An empty arena: a kept one if there is one, else a new one.
    static std::unique_ptr<Arena> Take();
    // Resets the arena (its objects are destroyed now) and keeps it for the next Take.
    static void Give(std::unique_ptr<Arena> arena);

    // Arenas kept at most; a translation at a time is the usual case.
    static constexpr int Size = 2;
};

} // namespace Ferrow::Common
