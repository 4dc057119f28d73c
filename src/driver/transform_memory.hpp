// How much address space the transforms need, and whether it is there.
// FFTW ends the process when an allocation fails while it plans or runs a
// transform, so the driver makes sure of the room first.
#ifndef OBRADA_TRANSFORM_MEMORY_HPP
#define OBRADA_TRANSFORM_MEMORY_HPP

#include <cstdint>

// Bytes that the two plans of a width x height transform, both runs of
// them and the rest of the run after them (the writer's buffers) may take
// on top of the image and the spectrum. A bound, not an estimate: it is
// what the driver must be able to reserve before it plans.
uint64_t transform_headroom(int32_t width, int32_t height);

// True when `bytes` of address space can be mapped now. The room is mapped
// without being touched, so it costs no memory, and given back at once; a
// failure means a later allocation of that size would fail too (the address
// space limit, or strict overcommit).
bool address_space_free(uint64_t bytes);

#endif
