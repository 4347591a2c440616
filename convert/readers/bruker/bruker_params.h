// The parameter handlers of MR data sets made of JCAMP-DX parameter files:
// each takes one "##$NAME=value" parameter (the name lower-cased, the value
// text of a plain value or of the collected continuation lines) and fills
// the records of the list, growing it where a parameter describes more
// images than the list holds.
#pragma once

#include "convert/core/image_header.h"

// Most numbers one array parameter hands on, and most records a data set
// may make.
constexpr int kBrukerMaxNumbers = 1000;
constexpr int kBrukerMaxRecords = 8000;

// The slice angle in degrees ("imnd_slice_angle_eq"), used by the read
// vector; reset at the start of each data set.
extern float Bruker_Slice_Angle;

// Each gives 1, or 0 after a memory error (subject, imnd, acqp) or an
// unrecognised DATTYPE (d3proc).
int Bruker_Parse_Subject(Image_Header_List* list, int count, const char* name, const char* value);
int Bruker_Parse_Imnd(Image_Header_List* list, int count, const char* name, const char* value);
int Bruker_Parse_Acqp(Image_Header_List* list, int count, const char* name, const char* value);
int Bruker_Parse_Reco(Image_Header_List* list, int count, const char* name, const char* value);
int Bruker_Parse_D3proc(Image_Header_List* list, int count, const char* name, const char* value);

// The first `count` (at most kBrukerMaxNumbers) blank-separated numbers of
// the text, missing ones 0, in a static array that the next call overwrites.
const float* Bruker_Parse_Floats(int count, const char* text);
