// The DICOM data-element library: elements and tag trees, the sequence
// cursor, element input and the data dictionary.
#pragma once

#include "dicom/dicom_attribute.h"
#include "dicom/nema_db.h"
#include "dicom/nema_input.h"
