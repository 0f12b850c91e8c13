// Film grain side data of decoded frames in libplacebo's terms.
#pragma once
#include <libplacebo/shaders/film_grain.h>

extern "C" {
#include <libavutil/film_grain_params.h>
}

// Translates AV1 and H.274 grain field by field; other types give
// PL_FILM_GRAIN_NONE. H.274 tables point into `in`, which must outlive `out`.
void film_grain_from_av(struct pl_film_grain_data *out, const AVFilmGrainParams *in);
