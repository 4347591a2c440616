// Display names of well-known UIDs.
#pragma once

// The display name of a UID (compared whole and case-sensitive), or null.
const char* DICOM_UID_Name(const char* uid);
