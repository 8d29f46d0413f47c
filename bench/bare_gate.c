/* SPDX-License-Identifier: MIT */
/* The plain pulse loop, for the byte-for-byte comparison with mkgate. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
	long n, k;
	double w = 0.0, dt = 0.0, t = 0.0, *re, *im;
	FILE *out;

	if (argc != 3)
		return 1;
	n = atol(argv[1]);
	re = malloc(n * sizeof *re);
	im = malloc(n * sizeof *im);
	if (!re || !im)
		return 1;
	printf("Input The Pulse Width (Seconds) ? ");
	scanf("%lf", &w);
	printf("Input The Sampling Time (Seconds) ? ");
	scanf("%lf", &dt);
	for (k = 0; k < n; k++) {
		re[k] = t >= w ? 0.0 : 1.0;
		im[k] = 0.0;
		t = dt + t;
	}
	if (!(out = fopen(argv[2], "wb")))
		return 1;
	fwrite(re, sizeof *re, n, out);
	fwrite(im, sizeof *im, n, out);
	fclose(out);
	printf("\n");
	free(re);
	free(im);
	return 0;
}
