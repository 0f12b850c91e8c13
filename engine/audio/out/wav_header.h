// The 68-byte extensible WAVE header the PCM-file output writes.
#pragma once

#include <stdint.h>

struct ao;

#define WAV_HEADER_SIZE 68

// Fills the header for the output's format with the given data length.
void wav_header_fill(uint8_t out[WAV_HEADER_SIZE], struct ao *ao, uint64_t data_length);
