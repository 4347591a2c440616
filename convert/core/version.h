// Version text and exit clean-up of the conversion library.
#pragma once

// "Brantholme_Convert (Static) 21.7 (rev-b)" for none or "21.7"; none for any
// other version text. One static buffer, valid until the next call.
const char* Convert_Library_Version(const char* version);

// Empties the caches the conversion library filled (the data dictionary and
// the private-creator cache); called once at exit.
void Convert_Library_Cleanup();

// Releases a buffer held by the caller and empties the caller's reference;
// none is accepted.
void Convert_Library_Free(void** buffer);
