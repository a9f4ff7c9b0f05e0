#pragma once

#include <cstddef>
#include <cstdint>

namespace zelto {

// Gives back to the system the pages of [begin, begin + length) that are
// still the unchanged pages of the file they map (code and tables read only
// once, at start-up): the next access maps them again from the page cache,
// with the same contents. Pages the process wrote (its own copies) and pages
// not mapped are kept. The range need not be page-aligned; only whole pages
// inside it are given back. Returns the bytes given back, 0 when the
// process's page map cannot be read.
std::size_t ReleaseFilePages(std::uintptr_t begin, std::size_t length);

} // namespace zelto
