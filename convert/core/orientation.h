// Orientation of a record in the patient's coordinates: row and column
// directions, normal, origin, the image-to-patient matrix.
#pragma once

#include "convert/core/image_header.h"

// Completes the caller's H, V and N from what the record gives. 1 when the
// directions were given or follow from the axis codes, 2 when guessed.
int Image_Orientation(HWND owner, Image_Header* ima, Vect& h, Vect& v, Vect& n);
// Applies the record's flips, moves the origin to the first pixel, builds the
// matrices, sets the slice position and guesses a missing scan type. 1.
int Image_Header_Orient(HWND owner, Image_Header* ima);
// Position of a point along a normal: (point . normal) / (normal . normal).
// 0 for a zero normal.
float Image_Slice_Position(const Vect& point, const Vect& normal);
// `matrix` and `matrix_inv` from the record's directions, spacings and
// origin. A singular matrix gets the identity as its inverse (traced).
void Image_Build_Matrices(HWND owner, Image_Header* ima);
