/* Prints FFTW's wisdom for the formant filter's transforms: real forward and
   inverse transforms of 1024, 2048 and 4096 points between FFTW-aligned
   buffers, planned patiently. Paste its output into FormantFilter.cpp's
   transformWisdom when FFTW or the target machines change.
       cc -O2 scripts/fftw-wisdom.c -o /tmp/fftw-wisdom -lfftw3 && /tmp/fftw-wisdom */
#include <fftw3.h>
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    for (int n = 1024; n <= 4096; n *= 2)
    {
        double* real = fftw_alloc_real((size_t) n);
        fftw_complex* spectrum = fftw_alloc_complex((size_t) n / 2 + 1);
        fftw_destroy_plan(fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_PATIENT));
        fftw_destroy_plan(fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_PATIENT));
        fftw_free(real);
        fftw_free(spectrum);
    }
    char* wisdom = fftw_export_wisdom_to_string();
    fputs(wisdom, stdout);
    free(wisdom);
    return 0;
}
