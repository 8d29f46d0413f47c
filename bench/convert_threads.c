/* SPDX-License-Identifier: MIT */
/* Whether threads would make mksignal convert faster: converts a planar
 * file to interleaved cf32 or cf64 the way convert does (pread of a piece
 * of each half, binary64 from little-endian bytes, interleave, write in
 * order), with THREADS threads each converting every THREADS-th piece into
 * a ring slot of its own while the calling thread writes the slots in
 * order. THREADS 1 converts on the calling thread alone. Prints the wall
 * seconds.
 *
 *     convert_threads THREADS cf32|cf64 INPUT OUTPUT
 */
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { piece_samples = 16384, slots_per_thread = 2 };

static int input;
static uint64_t samples;
static uint64_t pieces;
static int single;
static unsigned threads;
static unsigned slot_count;
static unsigned char **slots;
static uint64_t *slot_piece;
static int *slot_ready;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;

static size_t piece_count(uint64_t piece)
{
	uint64_t left = samples - piece * piece_samples;
	return left < piece_samples ? (size_t)left : piece_samples;
}

static void read_all(unsigned char *bytes, size_t length, off_t offset)
{
	while (length > 0) {
		ssize_t got = pread(input, bytes, length, offset);
		if (got <= 0)
			exit(1);
		bytes += got;
		length -= (size_t)got;
		offset += got;
	}
}

static void decode(const unsigned char *bytes, size_t count, double *values)
{
	for (size_t i = 0; i < count; ++i) {
		uint64_t pattern = 0;
		for (size_t b = 0; b < 8; ++b)
			pattern |= (uint64_t)bytes[8 * i + b] << (8 * b);
		memcpy(&values[i], &pattern, sizeof pattern);
	}
}

/* The piece's interleaved bytes (little-endian host). */
static void convert_piece(uint64_t piece, unsigned char *raw, double *real, double *imag,
			  unsigned char *out)
{
	size_t count = piece_count(piece);
	off_t offset = (off_t)(piece * piece_samples * 8);
	read_all(raw, count * 8, offset);
	decode(raw, count, real);
	read_all(raw, count * 8, (off_t)(samples * 8) + offset);
	decode(raw, count, imag);
	if (single) {
		float *values = (float *)out;
		for (size_t i = 0; i < count; ++i) {
			values[2 * i] = (float)real[i];
			values[2 * i + 1] = (float)imag[i];
		}
	} else {
		double *values = (double *)out;
		for (size_t i = 0; i < count; ++i) {
			values[2 * i] = real[i];
			values[2 * i + 1] = imag[i];
		}
	}
}

static void *worker(void *argument)
{
	unsigned self = (unsigned)(uintptr_t)argument;
	unsigned char *raw = malloc(piece_samples * 8);
	double *real = malloc(piece_samples * 8);
	double *imag = malloc(piece_samples * 8);
	for (uint64_t piece = self; piece < pieces; piece += threads) {
		unsigned slot = (unsigned)(piece % slot_count);
		pthread_mutex_lock(&lock);
		while (slot_ready[slot] || slot_piece[slot] != piece)
			pthread_cond_wait(&changed, &lock);
		pthread_mutex_unlock(&lock);
		convert_piece(piece, raw, real, imag, slots[slot]);
		pthread_mutex_lock(&lock);
		slot_ready[slot] = 1;
		pthread_cond_broadcast(&changed);
		pthread_mutex_unlock(&lock);
	}
	free(raw);
	free(real);
	free(imag);
	return NULL;
}

static void write_all(int descriptor, const unsigned char *bytes, size_t length)
{
	while (length > 0) {
		ssize_t written = write(descriptor, bytes, length);
		if (written <= 0)
			exit(1);
		bytes += written;
		length -= (size_t)written;
	}
}

int main(int argc, char **argv)
{
	if (argc != 5)
		return 2;
	threads = (unsigned)atoi(argv[1]);
	single = strcmp(argv[2], "cf32") == 0;
	input = open(argv[3], O_RDONLY);
	struct stat file;
	if (input < 0 || fstat(input, &file) != 0)
		return 1;
	samples = (uint64_t)file.st_size / 16;
	pieces = (samples + piece_samples - 1) / piece_samples;
	int output = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
	const size_t sample_bytes = single ? 8 : 16;
	struct timespec start, end;
	clock_gettime(CLOCK_MONOTONIC, &start);
	if (threads <= 1) {
		unsigned char *raw = malloc(piece_samples * 8);
		double *real = malloc(piece_samples * 8);
		double *imag = malloc(piece_samples * 8);
		unsigned char *out = malloc(piece_samples * 16);
		for (uint64_t piece = 0; piece < pieces; ++piece) {
			convert_piece(piece, raw, real, imag, out);
			write_all(output, out, piece_count(piece) * sample_bytes);
		}
	} else {
		slot_count = threads * slots_per_thread;
		slots = malloc(slot_count * sizeof *slots);
		slot_piece = malloc(slot_count * sizeof *slot_piece);
		slot_ready = calloc(slot_count, sizeof *slot_ready);
		for (unsigned s = 0; s < slot_count; ++s) {
			slots[s] = malloc(piece_samples * 16);
			slot_piece[s] = s;
		}
		pthread_t *ids = malloc(threads * sizeof *ids);
		for (unsigned t = 0; t < threads; ++t)
			pthread_create(&ids[t], NULL, worker, (void *)(uintptr_t)t);
		for (uint64_t piece = 0; piece < pieces; ++piece) {
			unsigned slot = (unsigned)(piece % slot_count);
			pthread_mutex_lock(&lock);
			while (!slot_ready[slot])
				pthread_cond_wait(&changed, &lock);
			pthread_mutex_unlock(&lock);
			write_all(output, slots[slot], piece_count(piece) * sample_bytes);
			pthread_mutex_lock(&lock);
			slot_ready[slot] = 0;
			slot_piece[slot] = piece + slot_count;
			pthread_cond_broadcast(&changed);
			pthread_mutex_unlock(&lock);
		}
		for (unsigned t = 0; t < threads; ++t)
			pthread_join(ids[t], NULL);
	}
	if (close(output) != 0)
		return 1;
	clock_gettime(CLOCK_MONOTONIC, &end);
	printf("%.4f\n", (double)(end.tv_sec - start.tv_sec) + 1e-9 * (double)(end.tv_nsec - start.tv_nsec));
	return 0;
}
