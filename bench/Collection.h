// A collection as users meet it: the reference ways of reading beside
// Zarvo's on many threads, warm and cold (see Collection.cpp).
#pragma once

#include "Options.h"

namespace bench {

// Writes the collection's sets below o.data when missing, then prints the
// warm table and, with o.coldTable and as root, the cold one.
void RunCollection(const Options& o);

}  // namespace bench
