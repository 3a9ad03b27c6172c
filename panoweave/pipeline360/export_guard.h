/* Every export of this folder lets no exception out: an int export gives
 * PARVEX_INTERNAL (5523), a void one returns with its outputs as they were
 * (each computes into locals and writes its outputs last). The lens-row
 * processes and the zenith fusion guard with guardedWork instead, which
 * also tells the driver that called them (worker_failures.h). */
#ifndef PANOWEAVE_PIPELINE360_EXPORT_GUARD_H
#define PANOWEAVE_PIPELINE360_EXPORT_GUARD_H

#include "pipeline8k/Parvex_w9k.h"

template <class Body>
int guardedCode(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return PARVEX_INTERNAL;
    }
}

template <class Body>
void guardedVoid(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

#endif
