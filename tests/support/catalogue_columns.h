// The catalogue line's columns as the door, REELCAT and reelvol must all
// read and write them; each program keeps its own copy (its columns.h)
// and its tests check that copy against these.
#pragma once
#include <cstddef>

struct CatalogueColumns {
    size_t keyWidth;     // the key field the door's search compares
    size_t nameColumns;  // the name blank-padded up to here, the text after
};

inline constexpr CatalogueColumns kCatalogueColumns{13, 19};
