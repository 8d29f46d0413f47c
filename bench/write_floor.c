/* SPDX-License-Identifier: MIT */
/* The least any generator of this file can do: touch two buffers of 8N
 * bytes and write them as two blocks. The yardstick for mkgate. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
	long n;
	double *re, *im;
	FILE *out;

	if (argc != 3)
		return 1;
	n = atol(argv[1]);
	re = malloc(n * sizeof *re);
	im = malloc(n * sizeof *im);
	if (!re || !im)
		return 1;
	/* Not zero: a zeroing memset after malloc may become calloc and
	 * touch nothing. */
	memset(re, 1, n * sizeof *re);
	memset(im, 1, n * sizeof *im);
	if (!(out = fopen(argv[2], "wb")))
		return 1;
	fwrite(re, sizeof *re, n, out);
	fwrite(im, sizeof *im, n, out);
	fclose(out);
	free(re);
	free(im);
	return 0;
}
