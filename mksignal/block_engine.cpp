// SPDX-License-Identifier: MIT
#include "mksignal/block_engine.hpp"

#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "common/sample_file.hpp"

namespace {

// Interleaved blocks are made through scratch of this many samples, small
// enough to stay in the nearest caches between the fill and the format.
constexpr std::size_t chunk_samples = 4096;
constexpr std::size_t slot_bytes = block_samples * 16;

// How the blocks lie in the output. A unit is what one slot of the ring
// holds: a block, or in planar halves one part of a block.
enum block_layout { layout_interleaved, layout_planar_at_offsets, layout_planar_halves };

enum slot_state { slot_free, slot_filling, slot_ready };

struct ring_slot {
    unsigned char* bytes; // slot_bytes; planar keeps real parts, then imaginary ones
    std::uint64_t unit;
    slot_state state;
    bool out_of_range; // an endless run's block that cannot be computed
    bool unreadable;   // a block the source could not give
};

struct worker {
    block_engine* engine;
    double* real; // chunk_samples each
    double* imag;
    unsigned char* raw; // chunk_samples * 8, for a source
    pthread_t thread;
    bool started;
};

} // namespace

struct block_engine {
    block_request request;
    double sample_interval;
    std::uint64_t blocks; // of a run that ends
    double* starts;       // the time of every block's first sample, for a run that ends
    double next_start;    // of the next block claimed, for an endless run
    block_layout layout;
    std::uint64_t units;
    ring_slot* slots;
    unsigned slot_count;
    worker* workers; // workers[0] is the calling thread's scratch
    unsigned worker_count;

    // The shared state: the ring, the next unit to claim and the stop.
    pthread_mutex_t lock;
    pthread_cond_t filled;
    pthread_cond_t freed;
    std::uint64_t next_claim;
    bool stop;
};

namespace {

std::uint64_t block_count(const block_engine& engine, std::uint64_t block)
{
    if (engine.request.endless)
        return block_samples;
    const std::uint64_t left = engine.request.samples - block * block_samples;
    return left < block_samples ? left : block_samples;
}

// The start of every block, and whether the last sample can be computed.
bool chain_starts(block_engine* engine)
{
    const block_request& request = engine->request;
    double elapsed_time = 0.0;
    for (std::uint64_t block = 0; block < engine->blocks; ++block) {
        engine->starts[block] = elapsed_time;
        const std::uint64_t count = block_count(*engine, block);
        if (block + 1 == engine->blocks) {
            const double last = chain_time(elapsed_time, engine->sample_interval, count - 1);
            if (request.kind->in_range != nullptr
                && !request.kind->in_range(*request.wave, last, request.samples - 1))
                return false;
        }
        elapsed_time = chain_time(elapsed_time, engine->sample_interval, count);
    }
    return true;
}

// Claims the next unit into its slot, which is free; under the lock.
ring_slot* claim_unit(block_engine* engine, double* start)
{
    const std::uint64_t unit = engine->next_claim++;
    ring_slot* slot = &engine->slots[unit % engine->slot_count];
    slot->unit = unit;
    slot->state = slot_filling;
    slot->out_of_range = false;
    slot->unreadable = false;
    if (engine->request.kind == nullptr)
        return slot;
    if (!engine->request.endless) {
        *start = engine->starts[unit % engine->blocks];
        return slot;
    }
    const block_request& request = engine->request;
    *start = engine->next_start;
    const double last = chain_time(*start, engine->sample_interval, block_samples - 1);
    if (request.kind->in_range != nullptr
        && !request.kind->in_range(*request.wave, last, unit * block_samples + block_samples - 1))
        slot->out_of_range = true;
    engine->next_start = last + engine->sample_interval;
    return slot;
}

// The signal's samples, then the noise added to them, part by part.
double make_samples(const block_request& request, std::uint64_t first, double start, double* real,
                    double* imag, std::size_t count)
{
    const double next = request.kind->fill(*request.wave, first, start, real, imag, count);
    add_wave_noise(*request.wave, first, real, imag, count);
    return next;
}

void fill_interleaved(const block_engine& engine, std::uint64_t first, double start,
                      std::uint64_t count, const worker& scratch, unsigned char* bytes)
{
    const block_request& request = engine.request;
    const std::size_t size = sample_size(request.format);
    double* imag = request.imag_stays_zero ? nullptr : scratch.imag;
    for (std::uint64_t done = 0; done < count; done += chunk_samples) {
        const std::size_t part =
            count - done < chunk_samples ? static_cast<std::size_t>(count - done) : chunk_samples;
        start = make_samples(request, first + done, start, scratch.real, imag, part);
        interleave_samples(request.format, scratch.real, scratch.imag, part, bytes + done * size);
    }
}

// Whether the source gave every sample of the block.
bool read_interleaved(const block_engine& engine, std::uint64_t block, const worker& scratch,
                      unsigned char* bytes)
{
    const block_request& request = engine.request;
    const std::size_t size = sample_size(request.format);
    const std::uint64_t count = block_count(engine, block);
    for (std::uint64_t done = 0; done < count; done += chunk_samples) {
        const std::size_t part =
            count - done < chunk_samples ? static_cast<std::size_t>(count - done) : chunk_samples;
        if (!request.source.read(request.source.context, block * block_samples + done, part,
                                 scratch.real, scratch.imag, scratch.raw))
            return false;
        interleave_samples(request.format, scratch.real, scratch.imag, part, bytes + done * size);
    }
    return true;
}

void fill_unit(const block_engine& engine, ring_slot* slot_to_fill, double start,
               const worker& scratch)
{
    ring_slot& slot = *slot_to_fill;
    if (slot.out_of_range)
        return;
    if (engine.request.kind == nullptr) {
        slot.unreadable = !read_interleaved(engine, slot.unit, scratch, slot.bytes);
        return;
    }
    const block_request& request = engine.request;
    const bool second_half = engine.layout == layout_planar_halves && slot.unit >= engine.blocks;
    const std::uint64_t block = second_half ? slot.unit - engine.blocks : slot.unit;
    const std::uint64_t count = block_count(engine, block);
    const std::uint64_t first = block * block_samples;
    // The slot comes from calloc, aligned for doubles, and holds doubles in
    // a planar layout.
    // cppcheck-suppress invalidPointerCast
    auto* real = reinterpret_cast<double*>(slot.bytes);
    switch (engine.layout) {
    case layout_interleaved:
        fill_interleaved(engine, first, start, count, scratch, slot.bytes);
        break;
    case layout_planar_at_offsets:
        // A signal whose imaginary parts stay +0.0 leaves the second half
        // of the slot as calloc gave it.
        make_samples(request, first, start, real,
                     request.imag_stays_zero ? nullptr : real + block_samples, count);
        break;
    case layout_planar_halves:
        if (!second_half)
            make_samples(request, first, start, real, nullptr, count);
        else if (request.imag_stays_zero)
            std::memset(real, 0, count * sizeof(double));
        else
            make_samples(request, first, start, nullptr, real, count);
        break;
    }
}

void* worker_main(void* argument)
{
    const worker* self = static_cast<const worker*>(argument);
    block_engine* engine = self->engine;
    pthread_mutex_lock(&engine->lock);
    for (;;) {
        while (!engine->stop && engine->next_claim < engine->units
               && engine->slots[engine->next_claim % engine->slot_count].state != slot_free)
            pthread_cond_wait(&engine->freed, &engine->lock);
        if (engine->stop || engine->next_claim >= engine->units)
            break;
        double start = 0.0;
        ring_slot* slot = claim_unit(engine, &start);
        pthread_mutex_unlock(&engine->lock);
        fill_unit(*engine, slot, start, *self);
        pthread_mutex_lock(&engine->lock);
        slot->state = slot_ready;
        pthread_cond_signal(&engine->filled);
    }
    pthread_mutex_unlock(&engine->lock);
    return nullptr;
}

// Waits until the unit is ready in its slot. Rather than wait, the calling
// thread fills the next unit no worker has claimed while its slot is free:
// the unit it needs (all of -j 1), or one ahead, so that with two threads
// both fill.
ring_slot* ready_unit(block_engine* engine, std::uint64_t unit)
{
    ring_slot* slot = &engine->slots[unit % engine->slot_count];
    pthread_mutex_lock(&engine->lock);
    while (slot->state != slot_ready || slot->unit != unit) {
        if (engine->next_claim < engine->units
            && engine->slots[engine->next_claim % engine->slot_count].state == slot_free) {
            double start = 0.0;
            ring_slot* claimed = claim_unit(engine, &start);
            pthread_mutex_unlock(&engine->lock);
            fill_unit(*engine, claimed, start, engine->workers[0]);
            pthread_mutex_lock(&engine->lock);
            claimed->state = slot_ready;
            continue;
        }
        pthread_cond_wait(&engine->filled, &engine->lock);
    }
    pthread_mutex_unlock(&engine->lock);
    return slot;
}

// The two halves of a block are written at their own offsets, so the end
// of the file so far is the furthest any piece reached.
bool write_at(sample_output* output, off_t offset, const double* values, std::uint64_t count,
              off_t* furthest)
{
    output->end = offset;
    if (!write_sample_values(output, values, count))
        return false;
    if (output->written > *furthest)
        *furthest = output->written;
    return true;
}

bool write_unit(const block_engine& engine, const ring_slot& slot, sample_output* output,
                off_t* furthest)
{
    // cppcheck-suppress invalidPointerCast
    const auto* real = reinterpret_cast<const double*>(slot.bytes);
    const std::uint64_t samples = engine.request.samples;
    switch (engine.layout) {
    case layout_interleaved:
        return write_output_piece(output, reinterpret_cast<const char*>(slot.bytes),
                                  block_count(engine, slot.unit)
                                      * sample_size(engine.request.format));
    case layout_planar_at_offsets: {
        const std::uint64_t first = slot.unit * block_samples;
        const std::uint64_t count = block_count(engine, slot.unit);
        return write_at(output, static_cast<off_t>(first * 8), real, count, furthest)
            && write_at(output, static_cast<off_t>((samples + first) * 8), real + block_samples,
                        count, furthest);
    }
    case layout_planar_halves:
        break;
    }
    const bool second_half = slot.unit >= engine.blocks;
    const std::uint64_t count =
        block_count(engine, second_half ? slot.unit - engine.blocks : slot.unit);
    return write_sample_values(output, real, count);
}

void stop_workers(block_engine* engine)
{
    pthread_mutex_lock(&engine->lock);
    engine->stop = true;
    pthread_cond_broadcast(&engine->freed);
    pthread_mutex_unlock(&engine->lock);
    for (unsigned i = 1; i < engine->worker_count; ++i)
        if (engine->workers[i].started)
            pthread_join(engine->workers[i].thread, nullptr);
}

// Samples written once the unit is: planar halves count each part as half.
std::uint64_t samples_written(const block_engine& engine, std::uint64_t unit)
{
    const std::uint64_t values = (unit + 1) * block_samples;
    if (engine.request.endless)
        return values;
    const std::uint64_t samples = engine.request.samples;
    if (engine.layout == layout_planar_halves)
        return values / 2 < samples ? values / 2 : samples;
    return values < samples ? values : samples;
}

error_number write_units(block_engine* engine, sample_output* output, progress_line* progress)
{
    off_t furthest = 0;
    for (std::uint64_t unit = 0; unit < engine->units; ++unit) {
        ring_slot* slot = ready_unit(engine, unit);
        if (slot->out_of_range)
            return error_phase_range;
        if (slot->unreadable)
            return error_read_file;
        if (!write_unit(*engine, *slot, output, &furthest))
            return error_write_file;
        pthread_mutex_lock(&engine->lock);
        slot->state = slot_free;
        pthread_cond_broadcast(&engine->freed);
        pthread_mutex_unlock(&engine->lock);
        progress_update(progress, samples_written(*engine, unit));
    }
    if (engine->layout == layout_planar_at_offsets) {
        output->end = static_cast<off_t>(engine->request.samples * 16);
        output->written = furthest;
    }
    return finish_sample_output(*output) ? no_error : error_write_file;
}

} // namespace

double chain_time(double elapsed_time, double sample_interval, std::uint64_t additions)
{
    for (std::uint64_t k = 0; k < additions; ++k)
        elapsed_time = elapsed_time + sample_interval;
    return elapsed_time;
}

error_number prepare_blocks(const block_request& request, block_engine** made)
{
    auto* engine = static_cast<block_engine*>(std::calloc(1, sizeof(block_engine)));
    if (engine == nullptr)
        return error_real_space;
    *made = engine;
    engine->request = request;
    engine->blocks = request.endless ? 0 : (request.samples + block_samples - 1) / block_samples;
    if (request.kind != nullptr)
        engine->sample_interval = request.wave->sample_interval;
    if (request.kind != nullptr && !request.endless) {
        engine->starts = static_cast<double*>(std::calloc(engine->blocks + 1, sizeof(double)));
        if (engine->starts == nullptr)
            return error_real_space;
        if (!chain_starts(engine))
            return error_phase_range;
    }
    // More threads than blocks would have nothing to do.
    unsigned threads = request.threads == 0 ? 1 : request.threads;
    if (!request.endless && engine->blocks * 2 < threads)
        threads = engine->blocks * 2 == 0 ? 1 : static_cast<unsigned>(engine->blocks * 2);
    engine->worker_count = threads;
    engine->slot_count = threads == 1 ? 1 : 2 * threads;
    engine->slots = static_cast<ring_slot*>(std::calloc(engine->slot_count, sizeof(ring_slot)));
    engine->workers = static_cast<worker*>(std::calloc(threads, sizeof(worker)));
    if (engine->slots == nullptr || engine->workers == nullptr)
        return error_real_space;
    for (unsigned i = 0; i < engine->slot_count; ++i) {
        engine->slots[i].bytes = static_cast<unsigned char*>(std::calloc(slot_bytes, 1));
        if (engine->slots[i].bytes == nullptr)
            return error_real_space;
    }
    for (unsigned i = 0; i < threads; ++i) {
        engine->workers[i].engine = engine;
        engine->workers[i].real = static_cast<double*>(std::calloc(chunk_samples, sizeof(double)));
        engine->workers[i].imag = static_cast<double*>(std::calloc(chunk_samples, sizeof(double)));
        engine->workers[i].raw = static_cast<unsigned char*>(std::calloc(chunk_samples, 8));
        if (engine->workers[i].real == nullptr || engine->workers[i].imag == nullptr
            || engine->workers[i].raw == nullptr)
            return error_real_space;
    }
    pthread_mutex_init(&engine->lock, nullptr);
    pthread_cond_init(&engine->filled, nullptr);
    pthread_cond_init(&engine->freed, nullptr);
    return no_error;
}

error_number write_blocks(block_engine* engine, int descriptor, progress_line* progress)
{
    const block_request& request = engine->request;
    sample_output output = start_sample_output(descriptor);
    if (request.format != format_planar)
        engine->layout = layout_interleaved;
    else
        engine->layout = output.keeps_holes ? layout_planar_at_offsets : layout_planar_halves;
    engine->units = request.endless              ? UINT64_MAX
        : engine->layout == layout_planar_halves ? 2 * engine->blocks
                                                 : engine->blocks;
    // A thread that cannot be started leaves its share to the others.
    for (unsigned i = 1; i < engine->worker_count; ++i)
        engine->workers[i].started =
            pthread_create(&engine->workers[i].thread, nullptr, worker_main, &engine->workers[i])
            == 0;
    const error_number result = write_units(engine, &output, progress);
    stop_workers(engine);
    return result;
}

void release_blocks(block_engine* engine)
{
    if (engine == nullptr)
        return;
    if (engine->slots != nullptr)
        for (unsigned i = 0; i < engine->slot_count; ++i)
            std::free(engine->slots[i].bytes);
    if (engine->workers != nullptr)
        for (unsigned i = 0; i < engine->worker_count; ++i) {
            std::free(engine->workers[i].real);
            std::free(engine->workers[i].imag);
            std::free(engine->workers[i].raw);
        }
    std::free(engine->slots);
    std::free(engine->workers);
    std::free(engine->starts);
    std::free(engine);
}
