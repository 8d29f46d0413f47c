/* SPDX-License-Identifier: MIT */
/* The plainest C program that writes the same complex sinusoid: malloc,
 * sin then cos, fwrite, fclose. The yardstick for mkphasor. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
	long n, k;
	double f = 0.0, fs = 0.0, dt, t = 0.0, p, *re, *im;
	FILE *out;

	if (argc != 3)
		return 1;
	n = atol(argv[1]);
	re = malloc(n * sizeof *re);
	im = malloc(n * sizeof *im);
	if (!re || !im)
		return 1;
	printf("Input The Test Frequency (Hz) ? ");
	scanf("%lf", &f);
	printf("Input The Sampling Frequency (Hz) ? ");
	scanf("%lf", &fs);
	dt = 1.0 / fs;
	for (k = 0; k < n; k++) {
		p = (f * t) * 6.283185307179586;
		re[k] = sin(p);
		im[k] = -cos(p);
		t = t + dt;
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
