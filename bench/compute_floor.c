/* SPDX-License-Identifier: MIT */
/* The sine and cosine loop of mkphasor and nothing else: the values go into
 * a small ring that stays in cache, so no large memory is touched and no
 * file is written. With the write floor, the least a run can cost. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define RING 4096

int main(int argc, char **argv)
{
	static double re[RING], im[RING];
	long n, k;
	double f = 0.0, fs = 0.0, dt, t = 0.0, p, sum = 0.0;

	if (argc != 3)
		return 1;
	n = atol(argv[1]);
	printf("Input The Test Frequency (Hz) ? ");
	scanf("%lf", &f);
	printf("Input The Sampling Frequency (Hz) ? ");
	scanf("%lf", &fs);
	dt = 1.0 / fs;
	for (k = 0; k < n; k++) {
		p = (f * t) * 6.283185307179586;
		re[k % RING] = sin(p);
		im[k % RING] = -cos(p);
		t = t + dt;
	}
	for (k = 0; k < RING; k++)
		sum += re[k] + im[k];
	/* Printed so that the loop cannot be left out. */
	printf("\n%g\n", sum);
	return 0;
}
